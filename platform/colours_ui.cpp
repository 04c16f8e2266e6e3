#include "platform/colours_ui.h"

#include <QGuiApplication>

bool SystemColourRole(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role) {
  group = QPalette::Active;
  switch (index) {
    case COLOUR_SCROLLBAR: role = QPalette::Button; return true;
    case COLOUR_ACTIVECAPTION: role = QPalette::Highlight; return true;
    case COLOUR_INACTIVECAPTION:
      group = QPalette::Inactive;
      role = QPalette::Highlight;
      return true;
    case COLOUR_MENU: role = QPalette::Window; return true;
    case COLOUR_WINDOW: role = QPalette::Base; return true;
    case COLOUR_WINDOWFRAME: role = QPalette::Shadow; return true;
    case COLOUR_MENUTEXT: role = QPalette::WindowText; return true;
    case COLOUR_WINDOWTEXT: role = QPalette::Text; return true;
    case COLOUR_CAPTIONTEXT: role = QPalette::HighlightedText; return true;
    case COLOUR_ACTIVEBORDER: role = QPalette::Mid; return true;
    case COLOUR_INACTIVEBORDER: role = QPalette::Window; return true;
    case COLOUR_APPWORKSPACE: role = QPalette::Dark; return true;
    case COLOUR_HIGHLIGHT: role = QPalette::Highlight; return true;
    case COLOUR_HIGHLIGHTTEXT: role = QPalette::HighlightedText; return true;
    case COLOUR_BTNFACE: role = QPalette::Button; return true;
    case COLOUR_BTNSHADOW: role = QPalette::Dark; return true;
    case COLOUR_GRAYTEXT:
      group = QPalette::Disabled;
      role = QPalette::Text;
      return true;
    case COLOUR_BTNTEXT: role = QPalette::ButtonText; return true;
    case COLOUR_INACTIVECAPTIONTEXT:
      group = QPalette::Inactive;
      role = QPalette::HighlightedText;
      return true;
    case COLOUR_BTNHIGHLIGHT: role = QPalette::Light; return true;
    case COLOUR_3DDKSHADOW: role = QPalette::Shadow; return true;
    case COLOUR_3DLIGHT: role = QPalette::Midlight; return true;
    case COLOUR_INFOTEXT: role = QPalette::ToolTipText; return true;
    case COLOUR_INFOBK: role = QPalette::ToolTipBase; return true;
    case COLOUR_HOTLIGHT: role = QPalette::Link; return true;
    case COLOUR_MENUHILIGHT: role = QPalette::Highlight; return true;
    case COLOUR_MENUBAR: role = QPalette::Window; return true;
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
    colour = DefaultSystemColour(SystemColourOf(colour));
  }
  return QColor(ColourRed(colour), ColourGreen(colour), ColourBlue(colour));
}

int QColorToColour(const QColor& colour) {
  const QColor c = colour.toRgb();
  return MakeColour(c.red(), c.green(), c.blue());
}
