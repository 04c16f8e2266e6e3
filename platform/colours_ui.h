// Windows colour integers (0x00BBGGRR) to and from Qt colours. A system
// colour 0x80000000 + index takes the matching role of the application's
// palette; indexes without a role take the standard scheme's value.
#pragma once
#include <QColor>
#include <QPalette>

#include "platform/colours.h"

QColor ColourToQColor(int colour);
int QColorToColour(const QColor& colour);

// The palette group and role behind a system colour index; false for an
// index with no matching role.
bool SystemColourRole(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role);
