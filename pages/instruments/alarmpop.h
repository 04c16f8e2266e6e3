// What the alarm pop-ups share and the rules they follow, apart from the
// window: the open count and its limit, the sound hold-off and mute, the
// re-arm read-out and the cascade.
#pragma once
#include <string>

constexpr int kAlarmPopsShown = 19;    // the 20th simultaneous pop-up is not shown
constexpr int kAlarmSoundHoldOff = 3;  // seconds (timer steps) between two sounds

struct AlarmPopShared {
  int openCount = 0;       // pop-ups in existence, shown or not
  int soundCountdown = 0;  // 0: the next pop-up may play its sound
  bool muted = false;
};
AlarmPopShared& AlarmPops();

// The play-sound box and whether to play, for a pop-up opening now; starts
// the hold-off when it plays.
struct AlarmSoundChoice {
  bool checked = false;
  bool enabled = true;
  bool play = false;
};
AlarmSoundChoice ChooseAlarmSound(const std::string& soundFile);
// One timer step of one open pop-up.
void AlarmPopTimerStep();
// The answer sets the mute for later pop-ups.
void AlarmPopAnswered(bool playSoundTicked);
// A re-arm countdown in 100 ms ticks as "%d:%02d" (minutes, seconds).
std::string ReArmText(int ticks);
// The cascade offset of the n-th open pop-up (counting itself), pulled back
// so the pop-up fits the main window's client width.
int AlarmPopOffset(int n, int popWidth, int clientWidth);
