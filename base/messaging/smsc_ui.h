// The list of SMS service centres shown by the settings dialog and the SMS editors.
#pragma once
#include <string>

class QComboBox;

// All 8 entry names in order, empty ones included; the last entry whose name
// equals the given non-empty name is selected, else entry 0. Change signals
// are not emitted.
void FillSmscCombo(QComboBox* combo, const std::string& name);
