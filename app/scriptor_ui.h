// The script runner window TScriptor: runs one script file. A control
// script (".qcs") runs once on a thread of its own while the window shows
// its console; a scaling script (".qsa") is evaluated here every 100 ms and
// the window shows its result. TScriptForm picks the control script of a
// Script effect.
#pragma once
#include <QDialog>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/script_runner.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

class TScriptor : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kConsoleLines = 1001;
  // Stop waits this long for a script to end before the window goes on.
  static constexpr int kStopWaitMs = 100;
  // A script that has not ended this long after a stop request is let go.
  static constexpr int kLetGoMs = 10000;

  // An existing script file starts at once with the window minimised, and
  // the window closes itself when that script ends; any other name opens an
  // idle window.
  explicit TScriptor(const std::string& fileName);
  ~TScriptor() override;

  void Start();
  void Stop();

  // State the tests and the list read.
  const std::string& ScriptName() const { return scriptName_; }
  bool Scaling() const { return scaling_; }
  bool AutoStarted() const { return autoStarted_; }
  // A control script's thread or a scaling script's Parser is there.
  bool HasRunningParser() const;
  uint32_t ParserFlags() const;
  int ConsoleLineCount() const;
  std::string ConsoleLine(int n) const;
  bool ConsoleLineRed(int n) const;

  // The handlers.
  void StartBClick();
  void HaltClick();
  void ContinueClick();
  void ExitClick();
  void CloseClick();
  void SFileClick();
  void EditClick();
  void PortChange();
  void Timer();

  // The controls, named as the form names them.
  QPushButton* SFile = nullptr;
  QPushButton* Edit = nullptr;
  QPushButton* StartB = nullptr;
  QPushButton* Halt = nullptr;
  QPushButton* Continue = nullptr;
  QPushButton* Exit = nullptr;
  QPushButton* Close = nullptr;
  QPlainTextEdit* Console = nullptr;
  QGroupBox* NodeGBox = nullptr;
  QComboBox* Node = nullptr;
  QSpinBox* Port = nullptr;
  QComboBox* Type = nullptr;
  QLineEdit* Result = nullptr;
  QTimer* STimer = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddLine(const std::string& text, bool red);
  void AddLines(ScriptConsole& console);
  void ShowResult(double value);
  // Sets or clears flags of the script's Parser, whichever kind runs.
  void ChangeFlags(uint32_t bits, bool set);
  void ReadDebugPoint();
  void EndRun();
  void LetGo();
  void Release();

  std::string scriptName_;
  bool scaling_ = false;
  bool autoStarted_ = false;
  // On a display the window is minimised once mapped: a window manager may
  // ignore the minimised state of a window not yet mapped.
  bool minimiseWhenMapped_ = false;
  bool releasing_ = false;
  bool restarting_ = false;
  ScriptPoint debugPoint_;
  std::shared_ptr<ScriptRun> run_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point letGoAt_;
  std::shared_ptr<ScriptConsole> scalerConsole_;
  std::unique_ptr<ConsoleScriptHost> scalerHost_;
  std::unique_ptr<Parser> scaler_;
  friend void CloseAllScriptors();
};

// Opens a window for an empty name or an existing script file; any other
// name only logs "Script <name> Not found". Main thread.
void RunScript(const std::string& fileName);
// Stops and closes every runner window, then waits (bounded) for every
// script thread to end (configuration close, shut-down).
void CloseAllScriptors();
// The open windows, newest first.
const std::vector<TScriptor*>& Scriptors();

// The modal "Script Form": the edit "Script File" with Browse, OK and
// Cancel. On OK the text takes the edit's content; true then.
class TScriptForm : public QDialog {
  Q_OBJECT
 public:
  TScriptForm(QWidget* owner, std::string& scriptFile);
  QLineEdit* ScriptFile = nullptr;
  QPushButton* Browse = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  void BrowseClick();
  void OKClick();

 private:
  std::string& target_;
};
bool PickScriptFile(QWidget* owner, std::string& scriptFile);

// Start-up: the script library, the instruments' scaling scripts, the main
// thread's share of script calls, File > Script, the start-up script and
// Script effects (ConfigServices().runScript) and the close of every script
// window (ConfigServices().closeAllScriptors).
void InitScriptRunner();
