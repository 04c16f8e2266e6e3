// The look and the opening place shared by every dialog, the colour and font
// pickers, two menu helpers, and the selection lists that many dialogs share.
// Main thread only. The fill routines clear the list first and do not emit
// the control's change signals: a dialog that fills its lists is not told
// that the user picked something.
#pragma once
#include <QMargins>
#include <QPoint>
#include <string>

#include "base/dialogs/picklists.h"

class QAction;
class QComboBox;
class QFont;
class QListWidget;
class QMenu;
class QWidget;

// The main window and its page area, against which dialogs are placed and
// which parents the colour and font dialogs; the application sets them when
// its window exists (none: the screen's corner).
void SetDialogHome(QWidget* mainWindow, QWidget* pageArea);
QWidget* DialogHomeWindow();

// Stay-on-top, the program's face colour instead of the standard one,
// alpha 210 when Options > Transparent Forms is ticked, and the home
// position: the window's frame 10 pixels inside the main window's page area
// (inside the screen when there is no main window).
void StyleDialog(QWidget* form);
// StyleDialog, then the control's position in its parent added (no control,
// or the main window, keeps the home position), moved right and down by the
// offset, and kept on the form's screen, frame and caption included, with 20
// pixels to spare.
void PlaceDialogNear(QWidget* form, QWidget* control, int offset);
// PlaceDialogNear without a control, then moved beside the part of the
// control on show (right, left, below or above it) where the whole window
// fits on the screen; over it only where nothing else fits, covering as
// little of it as the screen allows.
void PlaceDialogBeside(QWidget* form, QWidget* control);
// Moves the window's frame to `at` (global), or as near it as keeps the
// window wholly on that screen, the drawn caption and edge included.
void MoveOnScreen(QWidget* form, const QPoint& at);
// Where no window manager draws frames (headless), the screen picture draws
// a caption above each window and an edge around both: their margins around
// the client area. None for pop-ups, tool tips, frameless windows and
// widgets that are not windows, nor where a window manager draws frames.
QMargins DrawnWindowFrame(const QWidget* window);

constexpr int SC_CLOSE = 0xF060;
// Shows or hides the form's close button; while hidden the window manager's
// close request is refused, so the dialog closes only through its buttons.
void EnableSystemMenuItem(QWidget* form, int command, bool enable);
QAction* AddMenuItem(QMenu* menu, const std::string& caption);

// The colour dialog starting at the colour (0x00BBGGRR or a system colour);
// Cancel gives the colour back unchanged.
int PickColour(int colour);
// The font dialog; the size is kept within 8..26. True on OK, with the
// choice copied into font.
bool PickFont(QFont& font);

void FillPeriodCombo(QComboBox* combo);
// The span table's rows from the top while their seconds reach the minimum,
// each label followed by suffix; the row of selectedSeconds is selected.
void FillSpanCombo(QComboBox* combo, int minimumSeconds, int selectedSeconds, const std::string& suffix);
// Seconds of the selected row; 0 when none of rows 0..13 is selected.
int SpanSeconds(QComboBox* combo);
// The 26 window sizes; the last entry equal to "<width>x<height>" selected.
void FillScreenSizeCombo(QComboBox* combo, int width, int height);
void FillHalfHourCombo(QComboBox* combo);
// The lines of a ".dmi" or ".txt" file (blank lines skipped, at most 100);
// item 0 selected.
void LoadListFile(QComboBox* list, const std::string& path);
void LoadListFile(QListWidget* list, const std::string& path);
// The files of the folder with one of the ";"-separated extensions (at most
// 5), at most 200, sorted; the last containing the current file's name is
// selected, else item 0. With no matching file the list stays as it was.
void ListFiles(const std::string& folder, const std::string& extensions, const std::string& current, QComboBox* list);
void ListFiles(const std::string& folder, const std::string& extensions, const std::string& current, QListWidget* list);
