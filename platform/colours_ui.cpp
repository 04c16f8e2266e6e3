/*
 * Translates between integer colours and Qt colours. ColourToQColor sends a system colour through
 * SystemColourRole and reads the application's palette at call time, so a later palette change
 * shows only in a new call; a literal colour goes straight to the channel split. QColorToColour
 * builds its result from red, green and blue, so a system colour comes back from a round trip as a
 * literal one.
 */
#include "platform/colours_ui.h"

#include <QGuiApplication>

bool SystemColourRole(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role) {
  // The group is written even when the index has no role, while role is then left unset, so a
  // caller must check the result before using either.
  group = QPalette::Active;
  switch (index) {
    case kColourScrollbar: role = QPalette::Button; return true;
    case kColourActivecaption: role = QPalette::Highlight; return true;
    case kColourInactivecaption:
      group = QPalette::Inactive;
      role = QPalette::Highlight;
      return true;
    case kColourMenu: role = QPalette::Window; return true;
    case kColourWindow: role = QPalette::Base; return true;
    case kColourWindowframe: role = QPalette::Shadow; return true;
    case kColourMenutext: role = QPalette::WindowText; return true;
    case kColourWindowtext: role = QPalette::Text; return true;
    case kColourCaptiontext: role = QPalette::HighlightedText; return true;
    case kColourActiveborder: role = QPalette::Mid; return true;
    case kColourInactiveborder: role = QPalette::Window; return true;
    case kColourAppworkspace: role = QPalette::Dark; return true;
    case kColourHighlight: role = QPalette::Highlight; return true;
    case kColourHighlighttext: role = QPalette::HighlightedText; return true;
    case kColourBtnface: role = QPalette::Button; return true;
    case kColourBtnshadow: role = QPalette::Dark; return true;
    // Differs from kColourWindowtext only in the group: the same Text role, taken from the
    // disabled colours.
    case kColourGraytext:
      group = QPalette::Disabled;
      role = QPalette::Text;
      return true;
    case kColourBtntext: role = QPalette::ButtonText; return true;
    case kColourInactivecaptiontext:
      group = QPalette::Inactive;
      role = QPalette::HighlightedText;
      return true;
    case kColourBtnhighlight: role = QPalette::Light; return true;
    case kColour3ddkshadow: role = QPalette::Shadow; return true;
    case kColour3dlight: role = QPalette::Midlight; return true;
    case kColourInfotext: role = QPalette::ToolTipText; return true;
    case kColourInfobk: role = QPalette::ToolTipBase; return true;
    case kColourHotlight: role = QPalette::Link; return true;
    case kColourMenuhilight: role = QPalette::Highlight; return true;
    case kColourMenubar: role = QPalette::Window; return true;
    default: return false;
  }
}

QColor ColourToQColor(int colour) {
  if (IsSystemColour(colour)) {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    // Without a GUI application there is no palette to follow.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        SystemColourRole(SystemColourOf(colour), group, role))
      return QGuiApplication::palette().color(group, role);
    // Reached without a GUI application or without a matching role. The index becomes a literal
    // colour here, because the channel split below works only on literals.
    colour = DefaultSystemColour(SystemColourOf(colour));
  }
  // With the 0x00BBGGRR layout, 0x000080FF gives red 255, green 128, blue 0.
  return QColor(ColourRed(colour), ColourGreen(colour), ColourBlue(colour));
}

int QColorToColour(const QColor& colour) {
  // A colour held as HSV or CMYK is converted once, before its channels are read. Alpha is
  // dropped.
  const QColor c = colour.toRgb();
  return MakeColour(c.red(), c.green(), c.blue());
}
