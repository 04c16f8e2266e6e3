// Colours as the program stores them: Windows colour integers 0x00BBGGRR (red
// in the low byte), or a system colour 0x80000000 + index that follows the
// desktop's palette.
#pragma once
#include <cstdint>
#include <string>

constexpr int kSystemColourFlag = int(0x80000000u);

// System colour indexes (the low byte of a system colour).
enum SystemColourIndex : int {
  COLOUR_SCROLLBAR = 0,
  COLOUR_BACKGROUND = 1,
  COLOUR_ACTIVECAPTION = 2,
  COLOUR_INACTIVECAPTION = 3,
  COLOUR_MENU = 4,
  COLOUR_WINDOW = 5,
  COLOUR_WINDOWFRAME = 6,
  COLOUR_MENUTEXT = 7,
  COLOUR_WINDOWTEXT = 8,
  COLOUR_CAPTIONTEXT = 9,
  COLOUR_ACTIVEBORDER = 10,
  COLOUR_INACTIVEBORDER = 11,
  COLOUR_APPWORKSPACE = 12,
  COLOUR_HIGHLIGHT = 13,
  COLOUR_HIGHLIGHTTEXT = 14,
  COLOUR_BTNFACE = 15,
  COLOUR_BTNSHADOW = 16,
  COLOUR_GRAYTEXT = 17,
  COLOUR_BTNTEXT = 18,
  COLOUR_INACTIVECAPTIONTEXT = 19,
  COLOUR_BTNHIGHLIGHT = 20,
  COLOUR_3DDKSHADOW = 21,
  COLOUR_3DLIGHT = 22,
  COLOUR_INFOTEXT = 23,
  COLOUR_INFOBK = 24,
  COLOUR_HOTLIGHT = 26,
  COLOUR_GRADIENTACTIVECAPTION = 27,
  COLOUR_GRADIENTINACTIVECAPTION = 28,
  COLOUR_MENUHILIGHT = 29,
  COLOUR_MENUBAR = 30,
  SYSTEM_COLOURS = 31,
};

constexpr int clBtnFace = kSystemColourFlag | COLOUR_BTNFACE;  // 0x8000000F
constexpr int clWindow = kSystemColourFlag | COLOUR_WINDOW;
constexpr int clWindowText = kSystemColourFlag | COLOUR_WINDOWTEXT;
// The light sky blue face of the program's dialogs.
constexpr int kDialogFaceColour = 0xF0CAA6;

inline bool IsSystemColour(int colour) { return (uint32_t(colour) & 0x80000000u) != 0; }
inline int SystemColourOf(int colour) { return int(uint32_t(colour) & 0xFFu); }
inline int MakeColour(int red, int green, int blue) {
  return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
inline int ColourRed(int colour) { return int(uint32_t(colour) & 0xFF); }
inline int ColourGreen(int colour) { return int((uint32_t(colour) >> 8) & 0xFF); }
inline int ColourBlue(int colour) { return int((uint32_t(colour) >> 16) & 0xFF); }

// The standard desktop scheme's value of a system colour index (0x00BBGGRR),
// for places without a widget palette (generated pages); 0 (black) for an
// unknown index.
int DefaultSystemColour(int index);

// A plain 0x00BBGGRR colour: system colours become their standard scheme's
// value, the unused top byte of a plain colour is dropped.
int ResolveColour(int colour);

// "#RRGGBB" of a colour (system colours by the standard scheme).
std::string ColourHtml(int colour);
