// The Velleman K8055 USB I/O board behind a small board interface: the
// operations of the board's own library (search, select, two set-up calls,
// channel reads and writes, close), with a hidraw back end for real boards
// and a simulated board for tests.
//
// Every call is made with K8055Lock() held, because script threads write
// outputs (WritePort) while the tick polls. Take ListLock, if needed at all,
// before this lock, never after.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class K8055Board {
 public:
  virtual ~K8055Board() = default;
  // Bit n set for each board n present.
  virtual uint32_t SearchDevices() = 0;
  virtual void SetCurrentDevice(int address) = 0;
  virtual void SetupA() = 0;
  virtual void SetupB() = 0;
  virtual int ReadAnalogChannel(int channel) = 0;   // 1..2
  virtual int ReadDigitalChannel(int channel) = 0;  // 1..8
  virtual void OutputAnalogChannel(int channel, int value) = 0;
  virtual void SetDigitalChannel(int channel) = 0;
  virtual void ClearDigitalChannel(int channel) = 0;
  virtual void CloseDevice() = 0;
};

std::recursive_mutex& K8055Lock();
// The board in use: the hidraw back end unless another was installed.
K8055Board& K8055();
// Installs a board (tests); none puts the hidraw back end back.
void SetK8055Board(std::unique_ptr<K8055Board> board);

// Real boards through Linux hidraw: USB 10CF:5500 + address (addresses 0..3).
// The folders are parameters so that tests can stand in for sysfs and /dev.
class HidrawK8055 : public K8055Board {
 public:
  explicit HidrawK8055(std::string sysClass = "/sys/class/hidraw", std::string devFolder = "/dev");
  ~HidrawK8055() override;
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
  struct Board {
    std::string path;
    int fd = -1;
    uint8_t digital = 0, analog1 = 0, analog2 = 0;  // outputs as last set
    bool sent = false;                              // outputs sent at least once
    uint8_t input[8] = {};                          // last input report
    bool fresh = false;                             // input read since selection
  };
  Board* Current();
  bool Open(Board& b);
  bool ReadInputs(Board& b);
  void SendOutputs(Board& b);
  std::string sysClass_, devFolder_;
  Board boards_[4];
  int current_ = -1;
};
