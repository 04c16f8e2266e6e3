// Wires the lines and the nudge window into the page display: painting,
// the page's mouse gestures on lines, the "Lines" dialog, the line tools of
// the page menu and its "Move Instruments".
#pragma once

class PagePaintBox;
class QWidget;

// Captions of the page menu's line tools.
extern const char* const DrawLineItem;     // "Draw Line"
extern const char* const MoveLineEndItem;  // "Move Line End"

void InstallLineTools(QWidget* mainWindow, PagePaintBox* paintBox);
