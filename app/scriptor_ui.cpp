/*
 * Gives scripts their windows, to choose, start, halt, end and watch them. A control script runs
 * as a ScriptRun on its own thread, while a scaling script is evaluated here on the main thread,
 * against the node, port and type set below the console. A 100 ms timer drives the window: it
 * fetches lines, notices an ended run, sets the buttons by the script's flags and reruns a scaling
 * script. Windows enter themselves in g_windows and delete themselves through Release, unless
 * CloseAllScriptors deletes them first. InitScriptRunner hooks all this into the program at
 * start-up.
 */
#include "app/scriptor_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QGuiApplication>
#include <QWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "script/script_calls.h"
#include "base/config/config.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "nodes/nodecombos_ui.h"

namespace {

std::vector<TScriptor*> g_windows;  // newest first; main thread
std::atomic<bool> g_wakePosted{false};

const QColor kRed(0xFF, 0, 0);

void WakeMainThread() {
  // Many wake requests shrink to one queued event: exchange returns true while one is still
  // pending, and the caller leaves. Without an application object there is no event loop to post
  // to.
  if (!qApp || g_wakePosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      qApp,
      [] {
        // Cleared before the calls are run, not after: a call that comes in while they run then
        // posts a wake of its own and cannot be left lying in the queue.
        g_wakePosted = false;
        RunScriptCalls();
      },
      Qt::QueuedConnection);
}

}  // namespace

// ---------------------------------------------------------------- TScriptor

TScriptor::TScriptor(const std::string& fileName) : QWidget(nullptr, Qt::Window) {
  // Closing must not delete the window behind the script's back; Release does that once the script
  // is ended or let go.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName(QStringLiteral("Scriptor"));
  resize(560, 420);

  SFile = MakeButton(this, "SFile", "File");
  Edit = MakeButton(this, "Edit", "Edit");
  StartB = MakeButton(this, "StartB", "Start");
  Halt = MakeButton(this, "Halt", "Halt Script");
  Continue = MakeButton(this, "Continue", "Continue");
  Exit = MakeButton(this, "Exit", "Exit Script");
  Close = MakeButton(this, "Close", "Close");

  Console = MakeNamed<QPlainTextEdit>(this, "Console");
  Console->setReadOnly(true);
  // Long lines (an error with its text, a long print) wrap at the window's
  // edge, anywhere when a run of text has no blank to break at.
  Console->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Console->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Console->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Console->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Console->setMaximumBlockCount(kConsoleLines);
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::Monospace);
  courier.setBold(true);
  Console->setFont(courier);

  NodeGBox = MakeGroup(this, "NodeGBox", "Scaling (.qsa) Script Debug Setup");
  Node = MakeCombo(NodeGBox, "Node");
  Port = MakeSpin(NodeGBox, "Port", 1, 99);
  Type = MakeCombo(NodeGBox, "Type");
  Result = MakeEdit(NodeGBox, "Result");
  Result->setReadOnly(true);
  auto* grid = new QGridLayout(NodeGBox);
  grid->addWidget(MakeLabel(NodeGBox, "Node"), 0, 0);
  grid->addWidget(Node, 0, 1);
  grid->addWidget(MakeLabel(NodeGBox, "Port"), 0, 2);
  grid->addWidget(Port, 0, 3);
  grid->addWidget(MakeLabel(NodeGBox, "Type"), 0, 4);
  grid->addWidget(Type, 0, 5);
  grid->addWidget(MakeLabel(NodeGBox, "Result"), 0, 6);
  grid->addWidget(Result, 0, 7);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {SFile, Edit, StartB, Halt, Continue, Exit, Close}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(Console, 1);
  layout->addWidget(NodeGBox);

  connect(SFile, &QPushButton::clicked, this, [this] { SFileClick(); });
  connect(Edit, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(StartB, &QPushButton::clicked, this, [this] { StartBClick(); });
  connect(Halt, &QPushButton::clicked, this, [this] { HaltClick(); });
  connect(Continue, &QPushButton::clicked, this, [this] { ContinueClick(); });
  connect(Exit, &QPushButton::clicked, this, [this] { ExitClick(); });
  connect(Close, &QPushButton::clicked, this, [this] { CloseClick(); });
  connect(Port, &QSpinBox::editingFinished, this, [this] { PortChange(); });
  // The port types depend on the node, so a new node refills them. An emptied combo reports index
  // -1, which is taken as 0.
  connect(Node, &QComboBox::currentIndexChanged, this,
          [this](int index) { FillPortTypeCombo(Type, std::max(index, 0), false); });

  STimer = new QTimer(this);
  STimer->setObjectName(QStringLiteral("STimer"));
  STimer->setInterval(100);
  connect(STimer, &QTimer::timeout, this, [this] { Timer(); });

  // Placed, closed only through its buttons, newest first in the list.
  PlaceDialogNear(this, nullptr, 0);
  EnableSystemMenuItem(this, SC_CLOSE, false);
  g_windows.insert(g_windows.begin(), this);
  // An empty console.
  setWindowTitle(QStringLiteral("Scriptor"));
  Console->clear();
  AddLine("Debug Window", false);
  // The debug point of scaling scripts.
  FillNodeCombo(Node, 0, "");
  FillPortTypeCombo(Type, std::max(Node->currentIndex(), 0), false);
  Type->setCurrentIndex(0);
  ReadDebugPoint();
  STimer->start();
  // A script named at the opening starts at once, the window minimised.
  if (IsScriptFile(fileName, false)) {
    scaling_ = FileExtension(fileName) == ".qsa";
    autoStarted_ = true;
    // Under X11 the window is first shown normally; Timer minimises it once it is really exposed.
    // Elsewhere it can open minimised at once.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      show();
      minimiseWhenMapped_ = true;
    } else {
      showMinimized();
    }
    scriptName_ = fileName;
    Start();
  } else {
    show();
  }
  // Called once by hand, so the buttons and the caption are right from the start and not only
  // after the first 100 ms.
  Timer();
}

TScriptor::~TScriptor() {
  if (STimer) STimer->stop();
  // Set before Stop, since Stop may reach EndRun, which would otherwise call Release and ask for
  // the deletion of an auto-started window already being deleted.
  releasing_ = true;
  Stop();
  LetGo();
  g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), this), g_windows.end());
}

// A control script counts until its thread has ended, even while halted or in error. A scaling
// script counts as long as its object exists, also between two evaluations.
bool TScriptor::HasRunningParser() const { return (run_ && !run_->Ended()) || scaler_ != nullptr; }

uint32_t TScriptor::ParserFlags() const {
  if (scaler_) return scaler_->Flags();
  return run_ ? run_->Flags() : 0;
}

int TScriptor::ConsoleLineCount() const {
  const QTextDocument* d = Console->document();
  // An empty document still has its one empty block.
  return d->blockCount() == 1 && d->firstBlock().text().isEmpty() ? 0 : d->blockCount();
}

std::string TScriptor::ConsoleLine(int n) const {
  return Console->document()->findBlockByNumber(n).text().toStdString();
}

bool TScriptor::ConsoleLineRed(int n) const {
  const QTextBlock b = Console->document()->findBlockByNumber(n);
  for (auto it = b.begin(); !it.atEnd(); ++it)
    if (it.fragment().charFormat().foreground().color() == kRed) return true;
  return false;
}

void TScriptor::AddLine(const std::string& text, bool red) {
  QTextCharFormat format;
  format.setForeground(red ? kRed : QColor(Qt::black));
  QTextCursor cursor(Console->document());
  cursor.movePosition(QTextCursor::End);
  // A block is opened only when there is text already, so the first line fills the empty block
  // every document has and no blank line stands above it.
  if (ConsoleLineCount() > 0) cursor.insertBlock();
  cursor.insertText(QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())), format);
  Console->verticalScrollBar()->setValue(Console->verticalScrollBar()->maximum());
}

void TScriptor::AddLines(ScriptConsole& console) {
  for (const ScriptConsoleLine& line : console.Take()) AddLine(line.text, line.error);
}

void TScriptor::ShowResult(double value) {
  // Not-a-number is how an evaluation reports failure, and it is shown as a word instead of a
  // value.
  Result->setText(std::isnan(value) ? QStringLiteral("ERROR") : Q(FormatValue(static_cast<float>(value))));
}

void TScriptor::ChangeFlags(uint32_t bits, bool set) {
  if (run_) set ? run_->SetFlags(bits) : run_->ClearFlags(bits);
  if (scaler_) set ? scaler_->SetFlags(bits) : scaler_->ClearFlags(bits);
}

void TScriptor::ReadDebugPoint() {
  debugPoint_.node = std::max(Node->currentIndex(), 0);
  // The box counts ports from 1 and the debug point from 0: port 1 is stored as 0, port 99 as 98.
  // A combo with nothing selected gives -1, which becomes 0.
  debugPoint_.port = Port->value() - 1;
  debugPoint_.type = std::max(Type->currentIndex(), 0);
}

void TScriptor::Start() {
  // A running script is stopped first; the window stays for the new run.
  if (HasRunningParser()) {
    LogSystem("Script " + scriptName_ + " Stopped");
    // Stop may end the old run through EndRun, and that would release an auto-started window just
    // as it is about to start the script again.
    restarting_ = true;  // the window stays for the new run
    Stop();
    // Does something only when the old script outlasted the wait in Stop: its run is given up so
    // the new one can take its place.
    LetGo();
    restarting_ = false;
  }
  Console->clear();
  Result->clear();
  if (scriptName_.empty()) return;
  if (scaling_) {
    // A scaling script runs once here, on the debug point.
    ReadDebugPoint();
    scalerConsole_ = std::make_shared<ScriptConsole>();
    // The evaluation gets the host as a plain pointer, so the window owns it and must keep it
    // until the scaler is gone. The console is shared with the host, and Timer reads its lines
    // from there.
    scalerHost_ = std::make_unique<ConsoleScriptHost>(scalerConsole_);
    const double r = EvaluateScaler(scriptName_, scaler_, debugPoint_, nullptr, 0, scalerHost_.get());
    if (std::isnan(r)) LogSystem("Script " + scriptName_ + " ERROR");
    ShowResult(r);
    return;
  }
  // A control script runs on a thread of its own.
  LogSystem("Script " + scriptName_ + " starting");
  // Null when no thread could be made; the window then simply counts as not running and Start can
  // be pressed again.
  run_ = ScriptRun::Start(scriptName_);
  stopping_ = false;
}

// Ends whatever runs, on the main thread and for a limited time. A scaler is gone when this
// returns. A control script may still be running after kStopWaitMs: it then stays in run_ with
// stopping_ set, and Timer either sees it end or lets it go at letGoAt_. Callers that cannot wait
// for that call LetGo right after.
void TScriptor::Stop() {
  if (run_) {
    run_->RequestStop();
    // Most scripts end at their next statement or wait step; the main
    // thread's share of script calls goes on meanwhile, so a script waiting
    // for it never holds the stop up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    while (!run_->Ended() && std::chrono::steady_clock::now() < until) {
      RunScriptCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (run_->Ended()) {
      EndRun();
    } else if (!stopping_) {
      // The time limit is set once per run; another Stop on the same run does not push it back.
      stopping_ = true;
      letGoAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLetGoMs);
    }
  }
  if (scaler_) {
    // Scaler first, then the host it was given a pointer to, then the console: the reverse of the
    // order they were made in.
    scaler_.reset();
    scalerHost_.reset();
    scalerConsole_.reset();
  }
}

// The thread is done: its last lines, the log line, the window's end.
void TScriptor::EndRun() {
  if (!run_) return;
  // The thread prints nothing more once it has ended, so this last fetch gets the lines that came
  // in after the timer's own, and it has to be done before run_ is dropped.
  AddLines(*run_->Console());
  LogSystem("Script " + scriptName_ + " exited");
  run_.reset();
  stopping_ = false;
  // Joins the thread and takes the run out of the list of active ones; until then ActiveScriptRuns
  // would still count it.
  ReapScriptRuns();
  // A window opened just to run a script goes with it. One opened by hand stays, as does one being
  // restarted or already on its way out.
  if (autoStarted_ && !releasing_ && !restarting_) Release();
}

// The thread goes on without the window; its lines and its end are dropped.
void TScriptor::LetGo() {
  if (!run_) return;
  // The run itself stays in the runner's list and its thread holds it too, so dropping run_ here
  // deletes nothing in use. ReapScriptRuns joins the thread when the script does end.
  run_->Console()->Release();
  run_.reset();
  stopping_ = false;
}

void TScriptor::Release() {
  if (releasing_) return;
  // Makes a second call harmless: CloseClick calls Release even when EndRun has done so already.
  releasing_ = true;
  if (STimer) STimer->stop();
  hide();
  // Deletion waits for the event loop, since callers such as EndRun and Timer are still running
  // inside this object.
  deleteLater();
}

// Brings the window up to date with its script. Lines come first, then the end of the run, and the
// buttons last, so they show the state after an ended or given-up run was taken down. Besides the
// timer, the constructor and SFileClick call it to show a change at once.
void TScriptor::Timer() {
  if (releasing_) return;
  if (minimiseWhenMapped_ && windowHandle() && windowHandle()->isExposed()) {
    minimiseWhenMapped_ = false;
    if (!isMinimized()) showMinimized();
  }
  // The console lines that came in; an ended run is taken down.
  if (run_) {
    AddLines(*run_->Console());
  } else if (scalerConsole_) {
    AddLines(*scalerConsole_);
  }
  if (run_ && run_->Ended()) {
    EndRun();
    // EndRun may have released an auto-started window; there is nothing left to update then.
    if (releasing_) return;
  } else if (run_ && stopping_ && std::chrono::steady_clock::now() >= letGoAt_) {
    // Past the limit the script is given up: run_ becomes null, so the code below sees no script
    // and offers Start again.
    LetGo();
  }
  // The buttons follow the script's state.
  const bool named = !scriptName_.empty();
  const uint32_t flags = ParserFlags();
  const bool running = HasRunningParser();
  // Halted or in error, the script is still there but can be restarted, continued or left. While a
  // stop is under way it does not count as paused, so these buttons stay disabled until the run
  // ends or is let go.
  const bool paused = running && !stopping_ && (flags & (sfHalted | sfError));
  if (!running) {
    StartB->setEnabled(named);
    Continue->setEnabled(false);
    Halt->setEnabled(false);
    Exit->setEnabled(false);
    Close->setEnabled(true);
    // An auto-started window belongs to the one script it was opened for, so no other file can be
    // chosen in it.
    SFile->setEnabled(!autoStarted_);
  } else if (paused) {
    StartB->setEnabled(named);
    Continue->setEnabled(named);
    Halt->setEnabled(false);
    Exit->setEnabled(true);
    Close->setEnabled(true);
    SFile->setEnabled(false);
  } else {
    // A script running freely can only be halted; Exit and Close become available after that, or
    // when it ends by itself.
    for (QPushButton* b : {StartB, Continue, Exit, Close, SFile}) b->setEnabled(false);
    Halt->setEnabled(!stopping_);
  }
  // The debug point can be changed only while no evaluation is going on. It is read at the next
  // Start, so a change made during a halt does not reach the present scaler.
  const bool debug = scaling_ && (!running || paused);
  RenewNodeCombo(Node, 0, false);
  Node->setEnabled(debug);
  Port->setEnabled(debug);
  Type->setEnabled(debug);
  // The caption names the script.
  if (!named) {
    setWindowTitle(QStringLiteral("Scriptor"));
    Edit->setEnabled(false);
  } else {
    setWindowTitle(Q(FileNameOnly(scriptName_)));
    Edit->setEnabled(true);
  }
  // A scaling script is run again on every timer call unless halted.
  if (scaler_ && !(scaler_->Flags() & sfHalted)) ShowResult(scaler_->Run(0));
  // A script that asked to be shown restores the window.
  if (running && (flags & sfShow) && isMinimized()) {
    // The flag is cleared once served; left set, it would bring the window back up each time the
    // user minimised it.
    showNormal();
    ChangeFlags(sfShow, false);
  }
}

void TScriptor::StartBClick() { Start(); }

void TScriptor::HaltClick() {
  if (!HasRunningParser()) return;
  // Only raises a flag: the Parser and its state stay, which lets ContinueClick go on by clearing
  // it. The buttons change at the next timer call.
  ChangeFlags(sfHalted, true);
  LogSystem("Script " + scriptName_ + " manually stopped");
}

void TScriptor::ContinueClick() {
  if (!HasRunningParser()) return;
  LogSystem("Script " + scriptName_ + " continuing");
  ChangeFlags(sfHalted, false);
}

void TScriptor::ExitClick() { Stop(); }

void TScriptor::CloseClick() {
  Stop();
  LetGo();
  Release();
}

void TScriptor::closeEvent(QCloseEvent* event) {
  // The window's own close box is greyed; a close from elsewhere (the
  // window manager, the program's end) is a Close.
  event->ignore();
  // The Close button's state, kept by Timer, decides here too: while a script runs freely the
  // request is dropped, and when it is paused or gone the window closes as by the button.
  if (!Close->isEnabled() && !releasing_) return;
  CloseClick();
}

void TScriptor::SFileClick() {
  const std::string chosen =
      RelativePath(BrowseForFile(this, "scripts", scriptName_, "QEL Script Files (*.qcs,*.qsa)|*.QCS;*.QSA", "QSA"));
  // Cancel gives the current name back: nothing changes.
  if (chosen.empty() || chosen == RelativePath(scriptName_)) return;
  if (IsScriptFile(chosen, false)) {
    scriptName_ = chosen;
    // Decides which way Start goes: a ".qsa" file is evaluated on the debug point, a control
    // script gets a thread.
    scaling_ = FileExtension(chosen) == ".qsa";
    Timer();
    return;
  }
  scaling_ = false;
  if (FileExistsApp(chosen)) {
    scriptName_.clear();
    ShowMessageBox("File name extension must be\n \".qsa\" or \".qcs\"", kMbStyleOk);
  } else {
    scriptName_ = chosen;
    ShowMessageBox("Script File\nNot Found", kMbStyleOk);
  }
  Timer();
}

void TScriptor::EditClick() {
  if (scriptName_.empty()) return;
  EditTextFile(scriptName_);
  LogSystem("Script " + scriptName_ + " Edited");
}

void TScriptor::PortChange() { ValidateSpinEdit(Port, 1); }

// ---------------------------------------------------------------- the list

void RunScript(const std::string& fileName) {
  // An empty name is let through on purpose: it opens a window without a script, where one can be
  // chosen.
  if (!fileName.empty() && !IsScriptFile(fileName, true)) {
    LogSystem("Script " + fileName + " Not found");
    return;
  }
  // No pointer is kept here, as the constructor enters the window in g_windows and Release or
  // CloseAllScriptors deletes it.
  new TScriptor(fileName);
}

void CloseAllScriptors() {
  // Every script is asked first and given its time together, so each window
  // still sees its own script end.
  for (TScriptor* w : g_windows)
    if (w->run_) w->run_->RequestStop();
  // One limit for all: with three scripts that need two seconds each, the wait is about two
  // seconds, not six.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto allEnded = [] {
    for (TScriptor* w : g_windows)
      if (w->run_ && !w->run_->Ended()) return false;
    return true;
  };
  while (!allEnded() && std::chrono::steady_clock::now() < until) {
    RunScriptCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (!g_windows.empty()) {
    TScriptor* w = g_windows.front();
    // Deleted at once and not through Release, which would need the event loop to run again. The
    // destructor erases the window from g_windows, so the loop comes to its end.
    delete w;  // stops its script and takes it out of the list
  }
  // Catches the runs no window holds any more, those let go earlier or just now by a destructor.
  StopAllScriptRuns(5000);
}

const std::vector<TScriptor*>& Scriptors() { return g_windows; }

// ---------------------------------------------------------------- TScriptForm

TScriptForm::TScriptForm(QWidget* owner, std::string& scriptFile) : QDialog(owner), target_(scriptFile) {
  setObjectName(QStringLiteral("ScriptForm"));
  setWindowTitle(QStringLiteral("Script Form"));
  ScriptFile = MakeEdit(this, "ScriptFile");
  Browse = MakeDialogButton(this, "Browse", "Browse");
  OK = MakeDialogButton(this, "OK", "OK");
  Cancel = MakeDialogButton(this, "Cancel", "Cancel");
  auto* layout = new QGridLayout(this);
  layout->addWidget(MakeLabel(this, "Script File"), 0, 0, 1, 3);
  layout->addWidget(ScriptFile, 1, 0, 1, 3);
  layout->addWidget(Browse, 2, 0);
  layout->addWidget(OK, 2, 1);
  layout->addWidget(Cancel, 2, 2);
  connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { done(2); });
  PlaceDialogNear(this, owner, 0);
  EnableSystemMenuItem(this, SC_CLOSE, false);
  ScriptFile->setText(Q(scriptFile));
}

void TScriptForm::BrowseClick() {
  const std::string chosen =
      BrowseForFile(this, "scripts", ScriptFile->text().toStdString(), "QEL Control Scripts (*.qcs)|*.QCS", "QCS");
  ScriptFile->setText(Q(RelativePath(chosen)));
}

void TScriptForm::OKClick() {
  target_ = ScriptFile->text().toStdString();
  done(1);
}

bool PickScriptFile(QWidget* owner, std::string& scriptFile) {
  TScriptForm form(owner, scriptFile);
  // OK ends the dialog with 1 and Cancel with 2, while Qt's own reject, as on Escape, gives 0;
  // only the first counts as a choice.
  return form.exec() == 1;
}

// ---------------------------------------------------------------- start-up

void InitScriptRunner() {
  InitScripts();
  // Lets script threads get their calls run through the event loop when the main thread is not
  // already waiting in a stop.
  ScriptCalls().wake = WakeMainThread;
  // The configuration side reaches script windows through these two hooks, without needing to know
  // the window class.
  ConfigServices().runScript = [](const std::string& file) { RunScript(file); };
  ConfigServices().closeAllScriptors = [] { CloseAllScriptors(); };
}
