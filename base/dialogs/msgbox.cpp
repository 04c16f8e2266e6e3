#include "base/dialogs/msgbox.h"
#include "base/system/appstate.h"
#include "base/system/logs.h"
#include <deque>
#include <utility>
#include <vector>

namespace {
// The tick's own thread only: other threads never reach a box.
thread_local int t_queueing = 0;

struct QueuedBox {
  std::string text;
  int style = 0;
  MessageBoxAnswer onAnswer;
};
// Main thread only, like the boxes themselves.
std::deque<QueuedBox> g_queue;
bool g_posted = false;   // a ShowQueued call waits in the event loop
bool g_showing = false;  // a queued box is on show

// The notices on show on this thread, innermost last: a box waits in a loop
// of its own, where the tick goes on and may ask for the same notice again.
thread_local std::vector<std::pair<std::string, int>> t_onShow;

// More than this many boxes waiting means something asks every tick; the
// rest go to the log instead.
constexpr size_t kMostQueued = 20;

int Show(const std::string& text, int style) {
  if (const auto& before = MessageBoxes().beforeShow) before();
  // A copy: the box may install another handler while it waits.
  const auto handler = MessageBoxes().show;
  if (!handler) {
    LogSystem("Message: " + text);
    return kMbResultTimeout;
  }
  t_onShow.emplace_back(text, style);
  struct Shown {
    ~Shown() { t_onShow.pop_back(); }
  } shown;
  return handler(text, style);
}

void PostShowQueued();

void ShowQueued() {
  g_posted = false;
  if (g_showing || g_queue.empty()) return;
  QueuedBox box = std::move(g_queue.front());
  g_queue.pop_front();
  g_showing = true;
  const int answer = ShuttingDown.load() ? box.style : Show(box.text, box.style);
  g_showing = false;
  if (box.onAnswer) box.onAnswer(answer);
  if (!g_queue.empty()) PostShowQueued();
}

void PostShowQueued() {
  if (g_posted) return;
  if (const auto& post = MessageBoxes().post) {
    g_posted = true;
    post(ShowQueued);
  }
}

// False when the box cannot be queued here and must be shown at once.
bool Queue(const std::string& text, int style, MessageBoxAnswer& onAnswer) {
  if (t_queueing == 0 || !MessageBoxes().post) return false;
  // The same notice asked again while it waits or is on show (a click
  // repeated, a step failing each tick) is one box.
  if (!onAnswer) {
    for (const QueuedBox& q : g_queue)
      if (!q.onAnswer && q.text == text && q.style == style) return true;
    for (const auto& [shownText, shownStyle] : t_onShow)
      if (shownText == text && shownStyle == style) return true;
  }
  if (g_queue.size() >= kMostQueued) {
    LogSystem("Message not shown, too many waiting: " + text);
    if (onAnswer) onAnswer(kMbResultTimeout);
    return true;
  }
  g_queue.push_back(QueuedBox{text, style, std::move(onAnswer)});
  PostShowQueued();
  return true;
}
}  // namespace

MessageBoxHooks& MessageBoxes() {
  static MessageBoxHooks hooks;
  return hooks;
}

QueueMessageBoxes::QueueMessageBoxes() { ++t_queueing; }
QueueMessageBoxes::~QueueMessageBoxes() { --t_queueing; }

int QueuedMessageBoxes() { return int(g_queue.size()) + (g_showing ? 1 : 0); }

int ShowMessageBox(const std::string& text, int style) {
  if (ShuttingDown.load()) return style;
  MessageBoxAnswer none;
  if (Queue(text, style, none)) return kMbResultTimeout;
  return Show(text, style);
}

void ShowMessageBoxThen(const std::string& text, int style, MessageBoxAnswer onAnswer) {
  if (ShuttingDown.load()) {
    if (onAnswer) onAnswer(style);
    return;
  }
  if (Queue(text, style, onAnswer)) return;
  const int answer = Show(text, style);
  if (onAnswer) onAnswer(answer);
}

int LogAndShowMessage(const std::string& text, int style) {
  if (ShuttingDown.load()) return style;
  LogSystem(text);
  return ShowMessageBox(text, style);
}
