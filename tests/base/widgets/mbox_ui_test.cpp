/*
 * Drives the modal message box without a user. A zero timer set before the blocking call acts on
 * the box inside its own event loop, and the call's return value is then checked; layout tests
 * build the box directly and never show it. Other tests cover the countdown, the shutdown flag and
 * calls from another thread, and generated texts are measured against the label that holds them.
 * The hook in MessageBoxes() and the ShuttingDown flag are shared by the process, so the fixture
 * sets them before each test and resets them after.
 */
#include "base/widgets/mbox_ui.h"
#include "base/system/appstate.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class MBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemLogPath("");
    ShuttingDown = false;
    InstallMessageBox();
  }
  void TearDown() override {
    ShuttingDown = false;
    MessageBoxes().show = nullptr;
  }
  std::string LogText() const { return home.logs(); }
  TempHome home;
};

// Runs the action on the box once its modal loop is running.
void WhenShown(std::function<void(TMBoxDlg*)> action) {
  // The timer fires only once an event loop runs, so this has to be called before the blocking
  // ShowMessageBox. The action is copied into the timer because this function returns first; a
  // failed ASSERT leaves only the lambda, not the test.
  QTimer::singleShot(0, [action] {
    auto* box = qobject_cast<TMBoxDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    action(box);
  });
}

// Hidden top-level widgets are listed too, so zero means the box was destroyed and not merely
// closed.
int OpenBoxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TMBoxDlg*>(w)) ++n;
  return n;
}

TEST_F(MBoxTest, LayoutAndCaptions) {
  struct Case {
    int style;
    const char* ok;
    const char* cancel;
    bool cancelEnabled;
  } cases[] = {
      {kMbStyleOk, "OK", "CANCEL", false},
      {kMbStyleOkcancel, "OK", "CANCEL", true},
      {kMbStyleYesno, "YES", "NO", true},
      {5, "YES", "NO", true},
  };
  for (const Case& c : cases) {
    TMBoxDlg box("Line one\nLine <b>two</b>", c.style);
    EXPECT_EQ(box.OK->text().toStdString(), c.ok) << c.style;
    EXPECT_EQ(box.Cancel->text().toStdString(), c.cancel) << c.style;
    EXPECT_EQ(box.Cancel->isEnabled(), c.cancelEnabled) << c.style;
    // The trailing blank is there because the countdown puts its number after it, as in "QEL 19".
    EXPECT_EQ(box.windowTitle().toStdString(), "QEL ");
    EXPECT_EQ(box.size(), QSize(402, 159));
    EXPECT_EQ(box.OK->geometry(), QRect(76, 124, 75, 25));
    EXPECT_EQ(box.Cancel->geometry(), QRect(276, 124, 75, 25));
    EXPECT_EQ(box.Text->size(), QSize(385, 113));
    EXPECT_EQ(box.Text->font().pixelSize(), 16);
    EXPECT_TRUE(box.Text->font().bold());
    EXPECT_TRUE(box.Text->wordWrap());
    EXPECT_EQ(box.Text->textFormat(), Qt::PlainText);
    EXPECT_EQ(box.Text->text().toStdString(), "Line one\nLine <b>two</b>");
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(box.Timer->interval(), 1000);
    EXPECT_TRUE(box.Timer->isActive());
  }
}

TEST_F(MBoxTest, Answers) {
  struct Case {
    int style;
    bool second;
    int answer;
  } cases[] = {
      {kMbStyleOk, false, kMbResultOk},      {kMbStyleOkcancel, false, kMbResultOk},
      {kMbStyleOkcancel, true, kMbResultNo}, {kMbStyleYesno, false, kMbResultYes},
      {kMbStyleYesno, true, kMbResultNo},
  };
  for (const Case& c : cases) {
    WhenShown([c](TMBoxDlg* box) { (c.second ? box->Cancel : box->OK)->click(); });
    EXPECT_EQ(ShowMessageBox("Question?", c.style), c.answer) << c.style;
    EXPECT_EQ(OpenBoxes(), 0);
  }
}

TEST_F(MBoxTest, DisabledCancelGivesNoAnswer) {
  WhenShown([](TMBoxDlg* box) {
    box->Cancel->click();  // disabled: ignored
    EXPECT_TRUE(box->isVisible());
    box->OK->click();
  });
  EXPECT_EQ(ShowMessageBox("Note", kMbStyleOk), kMbResultOk);
}

TEST_F(MBoxTest, TimesOutAfterTwentyTicks) {
  std::vector<std::string> captions;
  bool openAfter19 = false;
  WhenShown([&](TMBoxDlg* box) {
    // Ticks are called by hand, so the test doesn't wait for the 1000 ms interval. The twentieth
    // call ends the box, and the one after it must leave the answer alone.
    for (int i = 0; i < 19; ++i) {
      box->TimerTimer();
      captions.push_back(box->windowTitle().toStdString());
    }
    openAfter19 = box->isVisible();
    box->TimerTimer();
    box->TimerTimer();  // nothing more once the time is up
  });
  EXPECT_EQ(ShowMessageBox("Proceed?", kMbStyleYesno), kMbResultTimeout);
  EXPECT_TRUE(openAfter19);
  ASSERT_EQ(captions.size(), 19u);
  // Tick i leaves 19 - i in the caption: the first shows QEL 19, the nineteenth QEL 1.
  for (int i = 0; i < 19; ++i) EXPECT_EQ(captions[i], "QEL " + std::to_string(19 - i));
}

TEST_F(MBoxTest, TitleBarEscapeAndAltF4DoNotCloseIt) {
  bool stillOpen = false;
  WhenShown([&](TMBoxDlg* box) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
    box->reject();
    box->close();  // what the title bar and Alt+F4 ask for
    // A QCloseEvent starts out accepted, so a false isAccepted() proves that the box itself
    // refused it.
    QCloseEvent close;
    QApplication::sendEvent(box, &close);
    EXPECT_FALSE(close.isAccepted());
    stillOpen = box->isVisible();
    box->OK->click();
  });
  EXPECT_EQ(ShowMessageBox("Stay", kMbStyleOkcancel), kMbResultOk);
  EXPECT_TRUE(stillOpen);
}

TEST_F(MBoxTest, ShutDownStartedWhileOpenClosesIt) {
  WhenShown([](TMBoxDlg* box) {
    ShuttingDown = true;
    // One tick is enough to notice the flag, so the box ends with the timeout answer long before
    // its twenty ticks are used up.
    box->TimerTimer();
  });
  EXPECT_EQ(ShowMessageBoxUi("Waiting", kMbStyleYesno), kMbResultTimeout);
}

TEST_F(MBoxTest, NothingShownWhileShuttingDown) {
  ShuttingDown = true;
  bool shown = false;
  // This would fire inside a modal loop if one opened; otherwise it fires in processEvents()
  // below, which must run before shown is read.
  QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
  // During shutdown the style argument itself comes back as the answer, from both functions called
  // here.
  EXPECT_EQ(ShowMessageBox("Save?", kMbStyleOkcancel), kMbStyleOkcancel);
  EXPECT_EQ(ShowMessageBox("Save?", kMbStyleYesno), kMbStyleYesno);
  EXPECT_EQ(LogAndShowMessage("Closing now", kMbStyleOkcancel), kMbStyleOkcancel);
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  EXPECT_EQ(OpenBoxes(), 0);
  EXPECT_EQ(LogText().find("Closing now"), std::string::npos);
}

TEST_F(MBoxTest, LogAndShowMessageLogsThenShows) {
  WhenShown([](TMBoxDlg* box) {
    EXPECT_EQ(box->Text->text().toStdString(), "Disk full\non C");
    box->OK->click();
  });
  EXPECT_EQ(LogAndShowMessage("Disk full\non C", kMbStyleOk), kMbResultOk);
  // The line break becomes a blank in the log, which keeps the entry on one line, while the box
  // keeps the break.
  EXPECT_NE(LogText().find(">  Disk full on C\r\n"), std::string::npos) << LogText();
}

TEST_F(MBoxTest, OtherThreadsOnlyLog) {
  int answer = 0;
  // join() comes before answer is read, so the worker's write is complete. Off the main thread no
  // box may open; the text goes to the log and the caller gets the timeout answer.
  std::thread([&] { answer = ShowMessageBox("From a worker", kMbStyleYesno); }).join();
  EXPECT_EQ(answer, kMbResultTimeout);
  EXPECT_EQ(OpenBoxes(), 0);
  EXPECT_NE(LogText().find(">  From a worker\r\n"), std::string::npos) << LogText();
}

}  // namespace

namespace {

// A message as the program makes them: words, numbers, paths without a
// blank (long ones too), file names, and anything from one to many lines.
std::string GeneratedMessage(std::mt19937& random) {
  static const char* const words[] = {"QEL",  "file", "is",   "damaged:", "cut",   "short",
                                      "Read", "the",  "kept", "as",       "Save",  "over",
                                      "it",   "with", "what", "was",      "read?", "instruments"};
  // One message in ten has 20 to 99 lines, the others 1 to 6.
  const int lines = random() % 10 == 0 ? 20 + int(random() % 80) : 1 + int(random() % 6);
  std::string text;
  for (int l = 0; l < lines; ++l) {
    if (l) text += '\n';
    const int items = int(random() % 12);
    for (int i = 0; i < items; ++i) {
      if (i) text += ' ';
      if (random() % 5 == 0) {
        std::string path = random() % 2 ? "/srv/plant" : "configs";
        // Up to 12 parts of a separator and 25 letters, plus a prefix of 10 and the 4 of .qel,
        // give a run of 326 characters without a blank.
        const int parts = 1 + int(random() % 12);
        for (int p = 0; p < parts; ++p)
          path += (random() % 2 ? "\\" : "/") + std::string(1 + random() % 25, char('a' + random() % 26));
        text += path + ".qel";
      } else {
        text += words[random() % (sizeof words / sizeof *words)];
      }
    }
  }
  return text;
}

// The box may add line breaks of its own, even inside a long path. Dropping blanks and breaks from
// both texts leaves a comparison that fails on a lost, added or changed character.
std::string WithoutBlanks(const QString& text) {
  std::string out;
  for (QChar c : text)
    if (c != ' ' && c != '\n') out += c.toLatin1();
  return out;
}

}  // namespace

// Generated messages, short and long, of long paths and of many lines: the
// box shows every character of each, on the screen, its buttons below.
TEST_F(MBoxTest, GeneratedTextsFitTheirBox) {
  // A fixed seed repeats the same messages on each run, so the case number in a failure label is
  // enough to find it again.
  constexpr unsigned kSeed = 5306;
  constexpr int kTexts = 300;
  std::mt19937 random(kSeed);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (int c = 0; c < kTexts; ++c) {
    const std::string text = GeneratedMessage(random);
    const int style = random() % 2 ? kMbStyleOk : kMbStyleYesno;
    TMBoxDlg box(text, style);
    const std::string label = "seed " + std::to_string(kSeed) + " case " + std::to_string(c);
    const QFontMetrics fm(box.Text->font());
    // The label's text already holds the breaks the box put in. If each line fits the width, the
    // label's own word wrap adds none, and line count times spacing is the height needed.
    const QStringList lines = box.Text->text().split('\n');
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
    EXPECT_LE(widest, box.Text->width()) << label;
    EXPECT_LE(int(lines.size()) * fm.lineSpacing(), box.Text->height()) << label;
    EXPECT_EQ(WithoutBlanks(box.Text->text()), WithoutBlanks(QString::fromStdString(text))) << label;
    // What the box shows of the label: itself, or the view that scrolls it.
    QWidget* view = box.Text->parentWidget() == &box ? static_cast<QWidget*>(box.Text) : box.Text->parentWidget();
    while (view->parentWidget() != &box) view = view->parentWidget();
    // By now view is the box's direct child, so its geometry is in the box's own coordinates and
    // can be compared with the buttons.
    EXPECT_TRUE(QRect(QPoint(0, 0), box.size()).contains(view->geometry())) << label;
    EXPECT_GE(box.width(), 402) << label;
    EXPECT_GE(box.height(), 159) << label;
    EXPECT_LE(box.width(), screen.width()) << label;
    EXPECT_LE(box.height(), screen.height()) << label;
    EXPECT_TRUE(screen.contains(box.geometry())) << label;
    for (QPushButton* b : {box.OK, box.Cancel}) {
      EXPECT_GE(b->y(), view->geometry().bottom()) << label;
      EXPECT_TRUE(QRect(QPoint(0, 0), box.size()).contains(b->geometry())) << label;
    }
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << label << ": " << text;
      break;
    }
  }
}

// The damaged-file question with a long path names the kept copy in full.
TEST_F(MBoxTest, TheDamagedFileQuestionShowsItsWholeText) {
  const std::string path = "configs\\sites\\north_plant_building_7\\boiler_house_second_floor\\plant_2026.qel";
  const std::string text = "QEL file " + path +
                           " was damaged when it was read.\nSave over it with what was read?\nThe damaged file is "
                           "kept as configs\\sites\\north_plant_building_7\\boiler_house_second_floor\\plant_2026_"
                           "Damaged_2026_m12_d17_0916.qel.";
  // The paths contain no blanks, so where one is wider than the label the break has to fall inside
  // it.
  TMBoxDlg box(text, kMbStyleYesno);
  const QFontMetrics fm(box.Text->font());
  for (const QString& line : box.Text->text().split('\n')) EXPECT_LE(fm.horizontalAdvance(line), box.Text->width());
  EXPECT_LE(int(box.Text->text().count('\n') + 1) * fm.lineSpacing(), box.Text->height());
  EXPECT_EQ(WithoutBlanks(box.Text->text()), WithoutBlanks(QString::fromStdString(text)));
}
