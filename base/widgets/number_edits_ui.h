// Checks that dialogs apply to numeric edits before using their values. A bad
// value paints the edit's background pure red; its normal colour waits in the
// edit's "Tag" property and comes back once the value is valid. Messages name
// the edit by its object name and quote its text.
#pragma once

class QLineEdit;
class QSpinBox;

// An empty edit is set to "0" and gives 0; otherwise the number its text holds
// (NaN when the text is not a number).
double ControlValue(QLineEdit* edit);

// NaN for text that is not a number; a value outside minimum..maximum is
// clamped. Both paint the edit red and, with show set, show a message.
double ValidateNumberEdit(QLineEdit* edit, double minimum, double maximum, bool show);

// An integer inside lowest..highest: the middle of the range for text that is
// not a number, the value truncated for a fraction, clamped otherwise; every
// fault shows a message.
int ValidateIntEdit(QLineEdit* edit, int lowest, int highest);

// Sets the spin box's value from its text, or to the fallback (with a message)
// when the text is not a number; the spin box keeps it inside its own range.
void ValidateSpinEdit(QSpinBox* spin, int fallback);
