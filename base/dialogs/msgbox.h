// The program-wide message box, reachable from model code. The forms layer
// installs the real box; without one the call logs the text and returns the
// time-out result. While the program shuts down no box is shown and the
// style itself is returned.
#pragma once
#include <functional>
#include <string>

enum MsgStyle { kMbStyleOk = 0, kMbStyleOkcancel = 1, kMbStyleYesno = 4 };
enum MsgResult { kMbResultOk = 1, kMbResultTimeout = 3, kMbResultYes = 6, kMbResultNo = 7 };

using MessageBoxAnswer = std::function<void(int answer)>;

int ShowMessageBox(const std::string& text, int style);
// Writes the text to the system log (one line, a space where the box's
// lines break), then shows it; while shutting down it does neither.
int LogAndShowMessage(const std::string& text, int style);
// The same box for a caller that acts on the answer: onAnswer gets it, at
// once when the box can wait for the user here, later when it is queued.
void ShowMessageBoxThen(const std::string& text, int style, MessageBoxAnswer onAnswer);

// What the layers above give the box, filled in once at start-up; an empty
// member does without.
struct MessageBoxHooks {
  // The real box: shows the text and gives the answer.
  std::function<int(const std::string& text, int style)> show;
  // Runs before every box (the instruments end any drag: the box takes the
  // mouse, so the release would never come).
  std::function<void()> beforeShow;
  // Hands a call to the main thread's event loop, to run after the current
  // event. Without it boxes are never queued.
  std::function<void(std::function<void()> call)> post;
};
MessageBoxHooks& MessageBoxes();

// Nothing may wait for a user inside the run loop's tick: the plant would
// stand still. While a thread holds this (the run loop, for each tick), its
// boxes are queued: each shows once the tick has returned, in the order
// asked, one at a time, through the handler as any other box. A queued
// ShowMessageBox returns the time-out result at once (not confirmed);
// ShowMessageBoxThen hands on the real answer.
class QueueMessageBoxes {
 public:
  QueueMessageBoxes();
  ~QueueMessageBoxes();
  QueueMessageBoxes(const QueueMessageBoxes&) = delete;
  QueueMessageBoxes& operator=(const QueueMessageBoxes&) = delete;
};
// Boxes queued and not yet answered, the one on show included.
int QueuedMessageBoxes();
