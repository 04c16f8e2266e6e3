// The cause editor and the effect editors that the events editors open.
#pragma once

#include <functional>
#include <string>

class EVEFFECT;
class QWidget;

// Opens the cause editor for cause i of the edit copy; a second one is refused
// with a beep.
void OpenCauseForm(int cause, QWidget* owner);
// Closes an open cause editor without storing.
void CloseCauseForm();
// The effect editor of the effect's kind (modal).
void EditEffect(EVEFFECT& effect, QWidget* owner);

// The e-mail test of the system settings: the test message in the e-mail
// form; queued only when the user presses Send, and never to the placeholder
// recipient. Returns the number of e-mails queued.
int SendTestEmail(QWidget* owner);

// What the application gives the effect editors, filled in once at start-up.
struct EventFormHooks {
  // The script effect's editor (none: a file chooser in the scripts folder).
  std::function<bool(QWidget* owner, std::string& scriptFile)> pickScriptFile;
};
EventFormHooks& EventForms();
