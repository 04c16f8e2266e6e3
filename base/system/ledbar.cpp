/*
 * Setters swap a colour into its atomic cell and call the changed hook only when the value
 * differs, so a repeated colour asks for no repaint. Node colours are kept for both banks, but
 * only a node in the bank on show triggers the hook. The WWW LED pairs its colour with a hold
 * count that WwwLedTick runs down.
 */
#include "base/system/ledbar.h"
#include <atomic>

namespace {

constexpr int kNodes = kNodeLeds * kNodeLedBanks;

std::atomic<uint32_t> g_nodeLeds[kNodes];
std::atomic<uint32_t> g_httpLeds[kHttpLeds];
std::atomic<uint32_t> g_wwwLed{kLedBlack};
std::atomic<int> g_wwwHold{0};
std::atomic<int> g_firstNode{0};

void Changed() {
  if (const auto& hook = LedBarView().changed) hook();
}

}  // namespace

void PaintNodeLed(int node, uint32_t colour) {
  if (node < 0 || node >= kNodes) return;
  if (g_nodeLeds[node].exchange(colour) != colour && NodeLedShown(node)) Changed();
}

uint32_t NodeLedColour(int node) { return node >= 0 && node < kNodes ? g_nodeLeds[node].load() : kLedBlack; }

void SetHttpLed(int slot, uint32_t colour) {
  if (slot < 0 || slot >= kHttpLeds) return;
  if (g_httpLeds[slot].exchange(colour) != colour) Changed();
}

uint32_t HttpLedColour(int slot) { return slot >= 0 && slot < kHttpLeds ? g_httpLeds[slot].load() : kLedBlack; }

void SetWwwLed(uint32_t colour) {
  // Stored before the colour, so a tick that sees the new colour also finds its hold.
  if (colour == kLedGreen || colour == kLedBlue) g_wwwHold.store(2);
  if (g_wwwLed.exchange(colour) != colour) Changed();
}

uint32_t WwwLedColour() { return g_wwwLed.load(); }

void WwwLedTick() {
  int hold = g_wwwHold.load();
  // A web thread may light the LED again meanwhile; its new hold then wins.
  while (hold > 0 && !g_wwwHold.compare_exchange_weak(hold, hold - 1)) {
  }
  // hold still has the value from before the decrement: 2 leaves the LED lit, 1 means the count
  // has just reached 0.
  if (hold == 1) {
    uint32_t lit = g_wwwLed.load();
    if ((lit == kLedGreen || lit == kLedBlue) && g_wwwHold.load() == 0 &&
        g_wwwLed.compare_exchange_strong(lit, kLedBlack))
      Changed();
  }
}

int LedBankFirstNode() { return g_firstNode.load(); }

void SetLedBank(int bank) {
  if (bank < 1) bank = 1;
  if (bank > kNodeLedBanks) bank = kNodeLedBanks;
  // Bank 2 gives first node 50, so nodes 50 to 99 are shown.
  if (g_firstNode.exchange((bank - 1) * kNodeLeds) != (bank - 1) * kNodeLeds) Changed();
}

bool NodeLedShown(int node) {
  const int first = g_firstNode.load();
  return node >= first && node < first + kNodeLeds;
}

LedBarHooks& LedBarView() {
  static LedBarHooks hooks;
  return hooks;
}

void ResetLedBar() {
  for (auto& led : g_nodeLeds) led.store(kLedBlack);
  for (auto& led : g_httpLeds) led.store(kLedBlack);
  g_wwwLed.store(kLedBlack);
  g_wwwHold.store(0);
  g_firstNode.store(0);
  Changed();
}
