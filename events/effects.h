// Running effects: the effects of events (Ev::FireEffect) and the On action
// of an instrument's alarm effect (EVEFFECT::Fire). Main thread.
#pragma once
#include <string>

#include "events/evrecord.h"

// Decodes the hexadecimal digit pairs and sends the bytes to the COM port,
// up to the first zero byte. Nothing is sent for fewer than two characters.
// True when something was written.
bool SendHexToPort(int com, const std::string& hexText);

// The alarm pop-up of an Alarm effect. The pop-up window installs its opener
// (main thread; it takes the owning instrument from AlarmGadget itself); while
// none is installed, the text goes through the alarm queue instead.
using AlarmEffectPopup = void (*)(const std::string& text, const std::string& soundFile);
void SetAlarmEffectPopup(AlarmEffectPopup popup);
void ShowAlarmEffect(const std::string& text, const std::string& soundFile);
