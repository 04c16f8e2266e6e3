// The program's own message box: modal, on top, closing itself after 20 s.
#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QCloseEvent;
class QFontMetrics;
class QLabel;
class QPushButton;
class QTimer;

class TMBoxDlg : public QDialog {
  Q_OBJECT
 public:
  TMBoxDlg(const std::string& text, int style, QWidget* owner = nullptr);

  // Shows the box modally and gives the answer: 1 OK, 6 YES, 7 NO or
  // CANCEL, 3 time-out.
  int Run();
  // Once a second while open; counts the caption down and closes with the
  // time-out result after 20 calls. Public so tests need not wait.
  void TimerTimer();

  QLabel* Text;
  QPushButton* OK;
  QPushButton* Cancel;
  QTimer* Timer;

 public slots:
  // Escape and the window manager's close do not answer the box.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int okResult_ = 1;
  int secondsLeft_ = 20;
};

// The text as the box shows it in the font: each line broken to at most the
// width, between words, a word too long for a line after a separator.
QString WrapBoxText(const QString& text, const QFontMetrics& fm, int width);

// The message box handler: modal on the main thread; from another thread
// nothing is shown, the text is logged and the time-out result returned.
int ShowMessageBoxUi(const std::string& text, int style);
// Runs the call on the main thread's event loop, after the current event.
void PostToMainLoop(std::function<void()> call);
// Makes ShowMessageBox use this box, and queue the boxes asked for inside
// the tick; call once after the QApplication exists.
void InstallMessageBox();
