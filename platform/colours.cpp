#include "platform/colours.h"

#include <cstdio>

namespace {

// 0x00BBGGRR values of the standard scheme, by index; index 25 is unused.
constexpr int kDefaults[kSystemColours] = {
    0xC8C8C8,  // scroll bar
    0x000000,  // desktop
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application workspace
    0xFF9933,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x544E43,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3D dark shadow
    0xE3E3E3,  // 3D light
    0x000000,  // tool tip text
    0xE1FFFF,  // tool tip background
    0x000000,  // unused
    0xCC6600,  // hot light
    0xEAD1B9,  // gradient active caption
    0xF2E4D7,  // gradient inactive caption
    0xFF9933,  // menu highlight
    0xF0F0F0,  // menu bar
};

}  // namespace

int DefaultSystemColour(int index) {
  if (index < 0 || index >= kSystemColours) return 0;
  return kDefaults[index];
}

int ResolveColour(int colour) {
  if (IsSystemColour(colour)) return DefaultSystemColour(SystemColourOf(colour));
  return int(uint32_t(colour) & 0xFFFFFFu);
}

std::string ColourHtml(int colour) {
  int c = ResolveColour(colour);
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", ColourRed(c), ColourGreen(c), ColourBlue(c));
  return text;
}
