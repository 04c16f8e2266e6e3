// The colours behind the status LED bar: 100 node LEDs (two banks of 50, one
// shown), 10 HTTP slot LEDs and the WWW LED. Any thread may set a colour; it
// is stored in an atomic and the bar widget paints it on the main thread.
#pragma once
#include <cstdint>
#include <functional>

constexpr uint32_t kLedBlue = 0xFF0000;   // transmit
constexpr uint32_t kLedGreen = 0x00FF00;  // receive
constexpr uint32_t kLedRed = 0x0000FF;    // fault
constexpr uint32_t kLedGrey = 0x808080;   // idle
constexpr uint32_t kLedBlack = 0x000000;  // unused

constexpr int kNodeLeds = 50;  // node LEDs in the bar (one bank)
constexpr int kNodeLedBanks = 2;
constexpr int kHttpLeds = 10;
constexpr int kLedControls = kNodeLeds + kHttpLeds;

// Colour of node n's LED (0..99), shown when n lies in the bank on show.
void PaintNodeLed(int node, uint32_t colour);
uint32_t NodeLedColour(int node);
void SetHttpLed(int slot, uint32_t colour);
uint32_t HttpLedColour(int slot);

// Green and blue light the WWW LED for two ticks; red and black stay.
void SetWwwLed(uint32_t colour);
uint32_t WwwLedColour();
// Once per tick: counts the hold down and paints the WWW LED black at 0.
void WwwLedTick();

// First node of the bank on show: (bank - 1) * 50 for bank 1..2.
int LedBankFirstNode();
void SetLedBank(int bank);
bool NodeLedShown(int node);

// What the bar widget gives the colours, filled in before other threads run.
struct LedBarHooks {
  // Called after any change that the bar shows, from the thread that made it.
  std::function<void()> changed;
};
LedBarHooks& LedBarView();
// Every LED black, bank 1, no hold (start-up and tests).
void ResetLedBar();
