// Open and save dialogs on QFileDialog.
#include "base/widgets/filedialogs_ui.h"

#include "platform/home.h"
#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/widgets/formkit_ui.h"
#include "base/widgets/picklists_ui.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

bool PrefixNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && LowerCase(s.substr(0, prefix.size())) == prefix;
}

constexpr int kFileDialogWidth = 900;

// A chosen OS path as the program's path text.
std::string FromChosen(const QString& chosen) { return LowerBelowProgramFolder(ToBackslashes(chosen.toStdString())); }

// The dialog as the program's other dialogs: on top, so that it never lies
// behind the window that opened it (ours stay on top), on the screen nor in
// the remote screen's picture, where a window hidden so takes no click.
void PrepareDialog(QFileDialog& dlg) {
  dlg.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  // Wide enough for a file's size, type and date beside its name, and each of
  // those columns as wide as what it shows; the name takes what is left.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().width() - 40 : kFileDialogWidth;
  dlg.resize(std::min(kFileDialogWidth, room), dlg.sizeHint().height());
  if (auto* list = dlg.findChild<QTreeView*>("treeView")) {
    QHeaderView* head = list->header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < head->count(); ++column)
      head->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  // The places beside the list as wide as their widest name.
  auto* places = dlg.findChild<QListView*>("sidebar");
  auto* split = dlg.findChild<QSplitter*>("splitter");
  if (places && split && split->count() == 2) {
    const int need = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 4;
    const int total = dlg.width();
    if (need < total / 3) split->setSizes({need, total - need});
  }
}

// A file's name as the disk spells it: the field may hold it in another case
// (paths below the program folder are kept in lower case), and a dialog that
// pre-fills a name no file has greys its Open button.
QString NameOnDisk(const std::string& path) {
  const std::string os = OsPath(AbsolutePath(path));
  const size_t slash = os.find_last_of('/');
  return Q(slash == std::string::npos ? FileNameOnly(path) : os.substr(slash + 1));
}

// Shows the dialog and gives the chosen file, empty on Cancel. Heap-held:
// an owner that closes while it waits takes it along, and that is a Cancel.
// While the program shuts down no dialog waits for an answer, and one that
// the shut-down ended was left unanswered, not cancelled: no answer at all,
// so that no caller goes on with the current file as though it was chosen.
std::optional<QString> Run(QFileDialog* dlg) {
  QPointer<QFileDialog> guard(dlg);
  // Placed as every other dialog, wholly on the screen with its caption:
  // centred over a small window near the top it would reach above it.
  PlaceDialogNear(dlg, nullptr, 0);
  const bool accepted = !ShuttingDown.load() && dlg->exec() == QDialog::Accepted;
  QString chosen;
  if (guard && accepted && !guard->selectedFiles().isEmpty()) chosen = guard->selectedFiles().first();
  delete guard.data();
  if (ShuttingDown.load()) return std::nullopt;
  return chosen;
}

std::string SuffixOf(const std::string& ext) {
  std::string e = ext;
  while (!e.empty() && e[0] == '.') e.erase(0, 1);
  return e;
}

}  // namespace

QString QtFilterFromPairs(const std::string& filter) {
  if (filter.find('|') == std::string::npos) return Q(Trim(filter));
  std::vector<std::string> parts = Split(filter, '|');
  QStringList out;
  for (size_t i = 0; i < parts.size(); i += 2) {
    std::string desc = Trim(parts[i]);
    if (i + 1 >= parts.size()) {
      if (!desc.empty()) out << Q(desc);
      break;
    }
    // Qt reads the patterns from the last bracketed group, so the one in the
    // description (which may use commas) gives way to the real patterns.
    if (!desc.empty() && desc.back() == ')') {
      size_t open = desc.find_last_of('(');
      if (open != std::string::npos) desc = Trim(desc.substr(0, open));
    }
    std::string pats;
    for (const std::string& p : Split(parts[i + 1], ';')) {
      std::string t = Trim(p);
      if (t.empty()) continue;
      if (!pats.empty()) pats += ' ';
      pats += t;
    }
    if (pats.empty()) pats = "*";
    out << Q((desc.empty() ? pats : desc) + " (" + pats + ")");
  }
  return out.join(";;");
}

std::string BrowseForFile(QWidget* owner, const std::string& defaultFolder, const std::string& currentValue,
                          const std::string& filterOrKind, const std::string& defaultExt) {
  const bool folderMode = PrefixNoCase(filterOrKind, "folder");
  const std::string current = ToBackslashes(currentValue);
  auto* dlg = new QFileDialog(owner);
  PrepareDialog(*dlg);
  dlg->setAcceptMode(QFileDialog::AcceptOpen);
  // "none" names no file: the dialog starts where an empty value does.
  const bool named = !current.empty() && !IsNoneText(current);
  std::string start;
  if (folderMode) {
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly, true);
    start = AbsolutePath(defaultFolder);
  } else {
    dlg->setFileMode(QFileDialog::ExistingFile);
    QString f = QtFilterFromPairs(filterOrKind);
    if (!f.isEmpty()) dlg->setNameFilter(f);
    dlg->setDefaultSuffix(Q(SuffixOf(defaultExt)));
    start = named ? FileDirectory(AbsolutePath(current)) : AbsolutePath(defaultFolder);
  }
  std::string startOs = OsPath(start.empty() ? std::string("\\") : start);
  if (!startOs.empty()) dlg->setDirectory(Q(startOs));
  if (!folderMode && named) dlg->selectFile(NameOnDisk(current));
  const std::optional<QString> chosen = Run(dlg);
  if (!chosen) return std::string();
  if (!chosen->isEmpty()) return FromChosen(*chosen);
  // A field that named no file still names none: as a path, an empty text
  // would be the program folder itself.
  if (!folderMode && !named) return currentValue;
  return LowerBelowProgramFolder(AbsolutePath(folderMode ? defaultFolder : current));
}

std::string BrowseForSaveFile(QWidget* owner, const std::string& currentFile, const std::string& filter,
                              const std::string& defaultExt) {
  const std::string current = ToBackslashes(currentFile);
  auto* dlg = new QFileDialog(owner);
  PrepareDialog(*dlg);
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  dlg->setFileMode(QFileDialog::AnyFile);
  QString f = QtFilterFromPairs(filter);
  if (!f.isEmpty()) dlg->setNameFilter(f);
  dlg->setDefaultSuffix(Q(SuffixOf(defaultExt)));
  std::string folder = AbsolutePath(FileDirectory(current));
  std::string folderOs = OsPath(folder);
  if (!folderOs.empty()) dlg->setDirectory(Q(folderOs));
  if (!current.empty()) dlg->selectFile(NameOnDisk(current));
  const std::optional<QString> chosen = Run(dlg);
  if (!chosen) return std::string();
  if (!chosen->isEmpty()) return FromChosen(*chosen);
  // The current file itself, not the folder joined to a lower-cased name.
  if (current.empty()) return LowerBelowProgramFolder(folder);
  return LowerBelowProgramFolder(AbsolutePath(current));
}
