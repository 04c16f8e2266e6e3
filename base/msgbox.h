// The program-wide message box, reachable from model code. The forms layer
// installs the real box; without one the call logs the text and returns the
// time-out result. While the program shuts down no box is shown and the
// style itself is returned.
#pragma once
#include <string>

enum MsgStyle { MB_STYLE_OK = 0, MB_STYLE_OKCANCEL = 1, MB_STYLE_YESNO = 4 };
enum MsgResult { MB_RESULT_OK = 1, MB_RESULT_TIMEOUT = 3, MB_RESULT_YES = 6, MB_RESULT_NO = 7 };

int ShowMessageBox(const std::string& text, int style);
// Writes the text to the system log, then shows it; while shutting down it
// does neither.
int LogAndShowMessage(const std::string& text, int style);
void SetMessageBoxHandler(int (*handler)(const std::string& text, int style));
// Runs before a box is shown: the pages install the cancel of an instrument
// drag, which must not go on under a modal box.
void SetMessageBoxOpening(void (*opening)());
