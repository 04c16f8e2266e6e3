// The baud rate pick list of the node dialog.
#pragma once

class QComboBox;

// One item per rate of the baud table as decimal text, 38400 selected.
void FillBaudCombo(QComboBox* combo);
