// The node and port type lists that many dialogs share. Main thread only;
// the fill routines do not emit the control's change signals.
#pragma once
#include <string>

class QComboBox;

// first (when not empty, and then selected), then the 100 node slots; without
// a first item the first node listed under its name is selected.
void FillNodeCombo(QComboBox* combo, int mode, const std::string& first);
// The node slot items of a filled combo brought up to date with the node
// table (nodes added, removed or renamed since); the selection stays.
void RenewNodeCombo(QComboBox* combo, int mode, bool hasFirst);
// The seven port type names of the node; with outputsOnly the input types
// show "N/A". Item 0 selected.
void FillPortTypeCombo(QComboBox* combo, int node, bool outputsOnly);
