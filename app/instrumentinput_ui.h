// Wires the instruments' mouse input, their pop-up menu and the alarm
// pop-ups into the main window and the page display.
#pragma once

class QWidget;

void InstallInstrumentInput(QWidget* mainWindow);
