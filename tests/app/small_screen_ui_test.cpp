// Every window the program opens, on the screen the test runs on (800 x 600
// by default; the build runs the suite again at 1024 x 600 and 1280 x 1024):
// wholly on the screen with its caption, no control below the size it asks
// for, no two controls over each other, and every button in view or in a
// scroll area that brings it there.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/login_ui.h"
#include "app/mainform_fixture.h"
#include "app/screen_ui.h"
#include "app/scriptor_ui.h"
#include "app/sysconfig_ui.h"
#include "base/system/appstate.h"
#include "base/widgets/picklists_ui.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/widgets/mbox_ui.h"
#include "events/eventforms_ui.h"
#include "events/eventsdlg_ui.h"
#include "events/evrecord.h"
#include "events/fheventsdlg_ui.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/monitor_ui.h"
#include "nodes/nodeconfig.h"
#include "nodes/nodeconfig_ui.h"
#include "nodes/nodetable.h"
#include "pages/charts/chartinfo_ui.h"
#include "pages/charts/logger_ui.h"
#include "pages/charts/tariff_ui.h"
#include "pages/controls/alarmpop_ui.h"
#include "pages/editors/lines_ui.h"
#include "pages/editors/nudge_ui.h"
#include "pages/editors/pagenames_ui.h"
#include "pages/editors/palette_ui.h"
#include "pages/editors/properties_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/lines.h"
#include "pages/pagetable.h"

namespace {

// All that the screen shows of a window: its frame and the drawn caption.
QRect OnScreen(const QWidget* w) {
  QRect r = w->frameGeometry();
  const QRect caption = CaptionRect(w);
  if (!caption.isEmpty()) r = r.united(caption.adjusted(-1, -1, 1, 0));
  return r;
}

// Forms placed by hand give their fields the heights the original forms
// had, which the style's hint may pass by a pixel or two; a squashed field
// is far below it.
constexpr int kHintSlack = 2;

// A control a user reads or works: not a container.
bool IsControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Where the window shows the widget, in the window's coordinates, cut by
// every parent on the way up.
QRect ShownPart(const QWidget* w) {
  const QWidget* window = w->window();
  QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
  return r & window->rect();
}

const QScrollArea* ScrollAreaOf(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<const QScrollArea*>(p)) return area;
  return nullptr;
}
bool InScrollArea(const QWidget* w) { return ScrollAreaOf(w) != nullptr; }

// Two controls over each other: where the window shows them, or where they
// stand in the scroll area that holds both.
bool Over(const QWidget* a, const QWidget* b) {
  if (ShownPart(a).intersects(ShownPart(b))) return true;
  const QScrollArea* area = ScrollAreaOf(a);
  if (!area || area != ScrollAreaOf(b)) return false;
  const QWidget* body = area->widget();
  return QRect(a->mapTo(body, QPoint(0, 0)), a->size()).intersects(QRect(b->mapTo(body, QPoint(0, 0)), b->size()));
}

// PNGs of the windows: QEL_SHOTS=folder keeps them, named with the screen's size.
void Keep(QWidget* w, const char* name) {
  const char* dir = std::getenv("QEL_SHOTS");
  if (!dir || !*dir || !name) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  const QSize screen = w->screen()->size();
  w->grab().save(
      QString("%1/%2-%3x%4.png").arg(QString::fromLocal8Bit(dir), name).arg(screen.width()).arg(screen.height()));
}

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

std::string Name(const QWidget* w) {
  return (w->metaObject()->className() + std::string(" ") + w->objectName().toStdString());
}

// The rule's faults in one window, one line each.
std::vector<std::string> Faults(QWidget* window) {
  std::vector<std::string> faults;
  const QRect screen = window->screen()->availableGeometry();
  if (!screen.contains(OnScreen(window)))
    faults.push_back("off the screen: " + Text(OnScreen(window)) + " on " + Text(screen));
  std::vector<QWidget*> controls;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->window() == window && w->isVisibleTo(window) && IsControl(w) && !IsControl(w->parentWidget()))
      controls.push_back(w);
  for (QWidget* w : controls) {
    // The LED bar's bank selector is as tall as the tool bar's items, as the
    // tool bar is as tall as it always was.
    if (w->objectName() == QLatin1String("LedBank")) continue;
    const QSize want = w->minimumSizeHint().expandedTo(w->minimumSize());
    if (w->height() < want.height() - kHintSlack || (!qobject_cast<QAbstractButton*>(w) && w->width() < 12))
      faults.push_back(Name(w) + " (in " + Name(w->parentWidget()) + ") squashed to " + std::to_string(w->width()) +
                       "x" + std::to_string(w->height()));
    const QRect shown = ShownPart(w);
    if (qobject_cast<QPushButton*>(w) && shown != QRect(w->mapTo(window, QPoint(0, 0)), w->size()) && !InScrollArea(w))
      faults.push_back(Name(w) + " out of reach");
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const QWidget* a = controls[i];
      const QWidget* b = controls[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      if (Over(a, b)) faults.push_back(Name(a) + " over " + Name(b));
    }
  }
  return faults;
}

class SmallScreen : public MainFormSuite {
 protected:
  static void SetUpTestSuite() {
    OpenForm("smallscreen");
    ASSERT_TRUE(AppStarted.load());
  }
  static void TearDownTestSuite() { CloseForm(); }
  void TearDown() override { CloseNewWindows(); }

  // Opens windows with open() and checks each that is new.
  void Check(const std::string& what, const std::function<void()>& open, const char* shot = nullptr) {
    before_.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) before_.insert(w);
    open();
    QApplication::processEvents();
    int seen = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (before_.count(w) || !w->isVisible() || w->windowType() == Qt::ToolTip) continue;
      ++seen;
      Keep(w, shot);
      for (const std::string& f : Faults(w)) ADD_FAILURE() << what << ": " << Name(w) << ": " << f;
    }
    EXPECT_GT(seen, 0) << what << " opened no window";
    CloseNewWindows();
  }
  // Runs open(), which waits in a modal window; checks that window while it
  // waits, then closes it unanswered.
  static void CheckModal(const std::string& what, const std::function<void()>& open) {
    int seen = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&seen, &what] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible() || dlg->property("smallScreenSeen").toBool()) return;
      dlg->setProperty("smallScreenSeen", true);
      ++seen;
      for (const std::string& f : Faults(dlg)) ADD_FAILURE() << what << ": " << Name(dlg) << ": " << f;
      dlg->reject();
    });
    poll.start(10);
    open();
    EXPECT_GT(seen, 0) << what << " opened no modal window";
  }
  void CloseNewWindows() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!before_.empty() && !before_.count(w) && w->isVisible()) w->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static Gadget* OnPage(int kind) {
    Gadget* g = NewGadget(kind, CurrentPage, "");
    g->DoAction(gaApply);
    return g;
  }

  std::set<QWidget*> before_;
};

TEST_F(SmallScreen, EveryWindowOpensWhollyOnTheScreenAtItsSize) {
  SCOPED_TRACE("screen " + std::to_string(QGuiApplication::primaryScreen()->size().width()) + "x" +
               std::to_string(QGuiApplication::primaryScreen()->size().height()));
  LogOnLevel(9);
  for (const std::string& f : Faults(form_)) ADD_FAILURE() << "main window: " << f;
  Check(
      "System Config", [] { OpenSystemConfig(); }, "small-screen-sysconfig");
  Check("test e-mail", [] { (new TTestEmailDlg(DialogHomeWindow()))->show(); });
  Check("log on", [] { OpenLoginForm(); });
  Check("events", [] { OpenEventsDialog(nullptr); });
  Check("cause", [] { OpenCauseForm(0, DialogHomeWindow()); });
  Check("nodes", [] { OpenNodeConfigDialog(DialogHomeWindow()); });
  Check("comms monitor", [] { ShowCommsWindow(DialogHomeWindow(), 0, true); });
  Check("page names", [] { OpenPageNames(DialogHomeWindow()); });
  Check("palette", [] { OpenPalette(40, 40, false, nullptr); });
  const AlarmAnswer answer = std::make_shared<std::atomic<int>>(99);
  Check("alarm pop-up", [&answer] { OpenAlarmPop("Boiler too hot", answer, ""); });
  Check("annotate", [] { OpenAnnotateForm(nullptr, SystemLogFile()); });
  // The editor's height follows the kind's fields: every kind.
  for (int k = 0; k < kGadgetKinds; ++k) {
    Check(
        std::string("properties of ") + KindName(k), [k] { OpenProperties(OnPage(k)); },
        k == gkMeter270 ? "small-screen-properties-meter270" : nullptr);
    DeleteAllGadgets();
  }
  Check("nudge", [] { OpenNudge(OnPage(gkMeter270)); });
  Check("tariff", [] { OpenTariff(*OnPage(gkGraph)); });
  Check("logger", [] { OpenLogger(*OnPage(gkGraph)); });
  DeleteAllGadgets();
  Check("script runner", [] { RunScript(""); });
  CloseAllScriptors();
  auto* line = new QelLine(CurrentPage, 3, 0, 10, 10, 200, 10);
  Check("line properties", [line] { OpenLineProperties(DialogHomeWindow(), line); });
  delete line;
  CheckModal("timer", [] { TTimerForm(DialogHomeWindow()).exec(); });
  for (int kind = kEffectOutput; kind <= kEffectSms; ++kind) {
    CheckModal("effect " + std::to_string(kind), [kind] {
      EVEFFECT e;
      e.type = static_cast<uint8_t>(kind);
      EditEffect(e, DialogHomeWindow());
    });
  }
  CheckModal("message box", [] { ShowMessageBoxUi("Delete this page?", kMbStyleYesno); });
  CheckModal("open file", [] { BrowseForFile(DialogHomeWindow(), QDir::tempPath().toStdString(), "", "", ""); });
  CheckModal("save file", [] { BrowseForSaveFile(DialogHomeWindow(), "", "Text (*.txt)|*.TXT", "txt"); });
}

// The Fieldhub windows need a Fieldhub node.
TEST_F(SmallScreen, FieldhubWindowsOpenWhollyOnTheScreenAtTheirSize) {
  COMMS* node = CreateNode(1, 0, kProtocolFieldhub, nullptr);
  ASSERT_TRUE(node && node->fhNode);
  node->fhNode->Num_Inputs = 16;
  node->fhNode->Num_Outputs = 16;
  Check("Fieldhub events", [] { OpenFieldhubEventsDialog(DialogHomeWindow()); });
  CheckModal("conversions", [node] { (new TConversions(DialogHomeWindow(), *node->fhNode))->exec(); });
  for (int kind : {kEffectOutput, kEffectEmail, kEffectEndis, kEffectSerial, kEffectAlarm}) {
    CheckModal("Fieldhub effect " + std::to_string(kind), [kind] {
      EVEFFECT e;
      e.type = static_cast<uint8_t>(kind);
      EditFhEffect(DialogHomeWindow(), 1, e);
    });
  }
  RemoveNode(1);
}

}  // namespace
