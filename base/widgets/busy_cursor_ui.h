// The hourglass cursor of the busy counter (SetBusy).
#pragma once

// Installs the cursor hook; call once after the QApplication exists.
void InstallBusyCursor();
