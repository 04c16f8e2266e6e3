/*
 * Holds the sound hold-off and mute that all alarm pop-ups share in one static object, and works
 * out their countdown text and position from the arguments alone.
 */
#include "pages/instruments/alarmpop.h"

#include <cstdio>

AlarmPopShared& AlarmPops() {
  static AlarmPopShared shared;
  return shared;
}

AlarmSoundChoice ChooseAlarmSound(const std::string& soundFile) {
  AlarmPopShared& s = AlarmPops();
  AlarmSoundChoice c;
  if (soundFile.empty()) {
    c.enabled = false;
    return c;
  }
  if (s.muted) return c;
  c.checked = true;
  if (s.soundCountdown == 0) {
    c.play = true;
    s.soundCountdown = kAlarmSoundHoldOff;
  }
  return c;
}

void AlarmPopTimerStep() {
  AlarmPopShared& s = AlarmPops();
  if (s.soundCountdown > 0) --s.soundCountdown;
}

void AlarmPopAnswered(bool playSoundTicked) { AlarmPops().muted = !playSoundTicked; }

std::string ReArmText(int ticks) {
  if (ticks < 0) ticks = 0;
  char buf[32];
  // 1234 ticks give 1234 / 600 = 2 and 123 % 60 = 3, shown as 2:03.
  std::snprintf(buf, sizeof buf, "%d:%02d", ticks / 600, (ticks / 10) % 60);
  return buf;
}

int AlarmPopOffset(int n, int popWidth, int clientWidth) {
  const int offset = 10 * n + 50;
  // Width 300 in a client of 400: n = 6 gives 110, pulled back to 100.
  if (clientWidth > 0 && offset + popWidth > clientWidth)
    return clientWidth - popWidth > 0 ? clientWidth - popWidth : 0;
  return offset;
}
