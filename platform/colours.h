// Colours as the program stores them: Windows colour integers 0x00BBGGRR (red
// in the low byte), or a system colour 0x80000000 + index that follows the
// desktop's palette.
#pragma once
#include <cstdint>
#include <string>

constexpr int kSystemColourFlag = int(0x80000000u);

// System colour indexes (the low byte of a system colour).
enum SystemColourIndex : int {
  kColourScrollbar = 0,
  kColourBackground = 1,
  kColourActivecaption = 2,
  kColourInactivecaption = 3,
  kColourMenu = 4,
  kColourWindow = 5,
  kColourWindowframe = 6,
  kColourMenutext = 7,
  kColourWindowtext = 8,
  kColourCaptiontext = 9,
  kColourActiveborder = 10,
  kColourInactiveborder = 11,
  kColourAppworkspace = 12,
  kColourHighlight = 13,
  kColourHighlighttext = 14,
  kColourBtnface = 15,
  kColourBtnshadow = 16,
  kColourGraytext = 17,
  kColourBtntext = 18,
  kColourInactivecaptiontext = 19,
  kColourBtnhighlight = 20,
  kColour3ddkshadow = 21,
  kColour3dlight = 22,
  kColourInfotext = 23,
  kColourInfobk = 24,
  kColourHotlight = 26,
  kColourGradientactivecaption = 27,
  kColourGradientinactivecaption = 28,
  kColourMenuhilight = 29,
  kColourMenubar = 30,
  kSystemColours = 31,
};

constexpr int clBtnFace = kSystemColourFlag | kColourBtnface;  // 0x8000000F
constexpr int clWindow = kSystemColourFlag | kColourWindow;
constexpr int clWindowText = kSystemColourFlag | kColourWindowtext;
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
