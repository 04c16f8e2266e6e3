// The USB I/O board simulated for the tests: inputs set by the test, outputs
// and every call recorded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nodes/k8055.h"

// Simulates up to 32 boards in memory. A test sets presentMask and the inputs in boards, lets the
// code under test work through the K8055Board interface, then checks the outputs and calls.
// Channel reads and writes act on the board chosen by the last SetCurrentDevice, so a select has
// to come first. Each call is logged before the board and channel are checked, so one that reaches
// no board still shows in calls.
class SimulatedK8055 : public K8055Board {
 public:
  struct Board {
    int analogIn[2] = {0, 0};
    int digitalIn[8] = {};
    int analogOut[2] = {0, 0};
    int digitalOut[8] = {};
  };
  // Bit n stands for boards[n]: 5 (binary 101) makes boards 0 and 2 present.
  uint32_t presentMask = 0;
  Board boards[32];
  int current = -1;
  std::vector<std::string> calls;  // "search", "select 1", "setupA", "read A1", "set 3", ...
  int searches = 0, closes = 0;

  uint32_t SearchDevices() override;
  void SetCurrentDevice(int address) override;
  void SetupA() override;
  void SetupB() override;
  int ReadAnalogChannel(int channel) override;
  int ReadDigitalChannel(int channel) override;
  void OutputAnalogChannel(int channel, int value) override;
  void SetDigitalChannel(int channel) override;
  void ClearDigitalChannel(int channel) override;
  void CloseDevice() override;

 private:
  Board* Selected();
};

// The range test comes before the shift, since shifting by a negative count or by 32 is undefined.
// The mask is read anew each time, so clearing a bit mid-test takes the selected board away.
inline SimulatedK8055::Board* SimulatedK8055::Selected() {
  if (current < 0 || current > 31 || !(presentMask & (1u << current))) return nullptr;
  return &boards[current];
}

inline uint32_t SimulatedK8055::SearchDevices() {
  ++searches;
  calls.push_back("search");
  return presentMask;
}

inline void SimulatedK8055::SetCurrentDevice(int address) {
  current = address;
  calls.push_back("select " + std::to_string(address));
}

inline void SimulatedK8055::SetupA() { calls.push_back("setupA"); }
inline void SimulatedK8055::SetupB() { calls.push_back("setupB"); }

inline int SimulatedK8055::ReadAnalogChannel(int channel) {
  calls.push_back("read A" + std::to_string(channel));
  Board* b = Selected();
  // Channels count from 1: channel 2 reads analogIn[1]. No board or a channel out of range gives
  // 0, just like an input at zero.
  return b && channel >= 1 && channel <= 2 ? b->analogIn[channel - 1] : 0;
}

inline int SimulatedK8055::ReadDigitalChannel(int channel) {
  calls.push_back("read D" + std::to_string(channel));
  Board* b = Selected();
  return b && channel >= 1 && channel <= 8 ? b->digitalIn[channel - 1] : 0;
}

inline void SimulatedK8055::OutputAnalogChannel(int channel, int value) {
  calls.push_back("write A" + std::to_string(channel) + " " + std::to_string(value));
  if (Board* b = Selected(); b && channel >= 1 && channel <= 2) b->analogOut[channel - 1] = value;
}

inline void SimulatedK8055::SetDigitalChannel(int channel) {
  calls.push_back("set " + std::to_string(channel));
  if (Board* b = Selected(); b && channel >= 1 && channel <= 8) b->digitalOut[channel - 1] = 1;
}

inline void SimulatedK8055::ClearDigitalChannel(int channel) {
  calls.push_back("clear " + std::to_string(channel));
  if (Board* b = Selected(); b && channel >= 1 && channel <= 8) b->digitalOut[channel - 1] = 0;
}

inline void SimulatedK8055::CloseDevice() {
  ++closes;
  calls.push_back("close");
}
