#include "base/widgets/mbox_ui.h"
#include "base/appstate.h"
#include "base/logs.h"
#include "base/msgbox.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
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
    SetMessageBoxHandler(nullptr);
  }
  std::string LogText() const { return home.logs(); }
  TempHome home;
};

// Runs the action on the box once its modal loop is running.
void WhenShown(std::function<void(TMBoxDlg*)> action) {
  QTimer::singleShot(0, [action] {
    auto* box = qobject_cast<TMBoxDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    action(box);
  });
}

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
      {MB_STYLE_OK, "OK", "CANCEL", false},
      {MB_STYLE_OKCANCEL, "OK", "CANCEL", true},
      {MB_STYLE_YESNO, "YES", "NO", true},
      {5, "YES", "NO", true},
  };
  for (const Case& c : cases) {
    TMBoxDlg box("Line one\nLine <b>two</b>", c.style);
    EXPECT_EQ(box.OK->text().toStdString(), c.ok) << c.style;
    EXPECT_EQ(box.Cancel->text().toStdString(), c.cancel) << c.style;
    EXPECT_EQ(box.Cancel->isEnabled(), c.cancelEnabled) << c.style;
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
      {MB_STYLE_OK, false, MB_RESULT_OK},      {MB_STYLE_OKCANCEL, false, MB_RESULT_OK},
      {MB_STYLE_OKCANCEL, true, MB_RESULT_NO}, {MB_STYLE_YESNO, false, MB_RESULT_YES},
      {MB_STYLE_YESNO, true, MB_RESULT_NO},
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
  EXPECT_EQ(ShowMessageBox("Note", MB_STYLE_OK), MB_RESULT_OK);
}

TEST_F(MBoxTest, TimesOutAfterTwentyTicks) {
  std::vector<std::string> captions;
  bool openAfter19 = false;
  WhenShown([&](TMBoxDlg* box) {
    for (int i = 0; i < 19; ++i) {
      box->TimerTimer();
      captions.push_back(box->windowTitle().toStdString());
    }
    openAfter19 = box->isVisible();
    box->TimerTimer();
    box->TimerTimer();  // nothing more once the time is up
  });
  EXPECT_EQ(ShowMessageBox("Proceed?", MB_STYLE_YESNO), MB_RESULT_TIMEOUT);
  EXPECT_TRUE(openAfter19);
  ASSERT_EQ(captions.size(), 19u);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(captions[i], "QEL " + std::to_string(19 - i));
}

TEST_F(MBoxTest, TitleBarEscapeAndAltF4DoNotCloseIt) {
  bool stillOpen = false;
  WhenShown([&](TMBoxDlg* box) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
    box->reject();
    box->close();  // what the title bar and Alt+F4 ask for
    QCloseEvent close;
    QApplication::sendEvent(box, &close);
    EXPECT_FALSE(close.isAccepted());
    stillOpen = box->isVisible();
    box->OK->click();
  });
  EXPECT_EQ(ShowMessageBox("Stay", MB_STYLE_OKCANCEL), MB_RESULT_OK);
  EXPECT_TRUE(stillOpen);
}

TEST_F(MBoxTest, ShutDownStartedWhileOpenClosesIt) {
  WhenShown([](TMBoxDlg* box) {
    ShuttingDown = true;
    box->TimerTimer();
  });
  EXPECT_EQ(ShowMessageBoxUi("Waiting", MB_STYLE_YESNO), MB_RESULT_TIMEOUT);
}

TEST_F(MBoxTest, NothingShownWhileShuttingDown) {
  ShuttingDown = true;
  bool shown = false;
  QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
  EXPECT_EQ(ShowMessageBox("Save?", MB_STYLE_OKCANCEL), MB_STYLE_OKCANCEL);
  EXPECT_EQ(ShowMessageBox("Save?", MB_STYLE_YESNO), MB_STYLE_YESNO);
  EXPECT_EQ(LogAndShowMessage("Closing now", MB_STYLE_OKCANCEL), MB_STYLE_OKCANCEL);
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
  EXPECT_EQ(LogAndShowMessage("Disk full\non C", MB_STYLE_OK), MB_RESULT_OK);
  EXPECT_NE(LogText().find(">  Disk full on C\r\n"), std::string::npos) << LogText();
}

TEST_F(MBoxTest, OtherThreadsOnlyLog) {
  int answer = 0;
  std::thread([&] { answer = ShowMessageBox("From a worker", MB_STYLE_YESNO); }).join();
  EXPECT_EQ(answer, MB_RESULT_TIMEOUT);
  EXPECT_EQ(OpenBoxes(), 0);
  EXPECT_NE(LogText().find(">  From a worker\r\n"), std::string::npos) << LogText();
}

}  // namespace
