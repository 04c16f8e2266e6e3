// The common open and save dialogs. Results are path texts in '\' form,
// absolute, lower-case below the program folder.
#pragma once
#include <string>

class QWidget;
class QString;

// filterOrKind: "folder" picks a folder; "Graphic..." the picture dialog;
// else a filter such as "Text Files (*.txt)|*.TXT". Cancel gives the
// AbsolutePath of the current value (of the default folder in folder mode),
// or the value itself when it names no file (empty or "none").
// The dialog starts in the current value's folder, or in the default folder
// when the value is empty or "none".
// While the program shuts down, and for a dialog the shut-down ended, both
// give the empty text: nothing was chosen, not even the current value.
std::string BrowseForFile(QWidget* owner, const std::string& defaultFolder, const std::string& currentValue,
                          const std::string& filterOrKind, const std::string& defaultExt);

// Cancel gives the current file as an absolute path.
std::string BrowseForSaveFile(QWidget* owner, const std::string& currentFile, const std::string& filter,
                              const std::string& defaultExt);

// "Text (*.txt)|*.TXT|All (*.*)|*.*" -> "Text (*.TXT);;All (*.*)".
QString QtFilterFromPairs(const std::string& filter);
