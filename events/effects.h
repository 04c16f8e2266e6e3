// Running effects: the effects of events (Ev::FireEffect) and the On action
// of an instrument's alarm effect (EVEFFECT::Fire). Main thread.
#pragma once
#include <functional>
#include <string>

#include "events/evrecord.h"

// Decodes the hexadecimal digit pairs and sends the bytes to the COM port,
// up to the first zero byte. Nothing is sent for fewer than two characters.
// True when something was written.
bool SendHexToPort(int com, const std::string& hexText);

// What the pop-up window gives an Alarm effect, filled in with the window.
struct AlarmEffectHooks {
  // Opens the alarm pop-up (main thread; it takes the owning instrument from
  // AlarmGadget itself). While it is empty, the text goes through the alarm
  // queue instead.
  std::function<void(const std::string& text, const std::string& soundFile)> popup;
};
AlarmEffectHooks& AlarmEffects();
void ShowAlarmEffect(const std::string& text, const std::string& soundFile);
