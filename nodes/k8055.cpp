/*
 * Drives up to four USB boards through Linux hidraw device nodes, behind one shared board object
 * guarded by a recursive lock. A search records a device path per address, selecting an address
 * makes that board current, and it is opened on first use, so a search must come before a board
 * can first be opened. Inputs are fetched once per selection and then answered from the stored
 * report; selecting the board again is what lets newer input in. Outputs are held as a complete
 * image, sent whole when a channel changes.
 */
#include "nodes/k8055.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <cstdio>
#include <fstream>

namespace {

std::unique_ptr<K8055Board> g_board;

// Input report bits of digital inputs 1..5.
constexpr uint8_t kInputBits[5] = {0x10, 0x20, 0x01, 0x40, 0x80};
constexpr uint8_t kSetOutputs = 5;  // output report: digital, analogue 1, analogue 2

}  // namespace

// Recursive, so a thread that already holds it can still call K8055(), which locks it again.
std::recursive_mutex& K8055Lock() {
  static std::recursive_mutex lock;
  return lock;
}

// The lock covers only the lookup. A caller that could overlap with SetK8055Board must hold
// K8055Lock() for as long as it uses the reference.
K8055Board& K8055() {
  std::lock_guard<std::recursive_mutex> lock(K8055Lock());
  if (!g_board) g_board = std::make_unique<HidrawK8055>();
  return *g_board;
}

// The previous board is destroyed here, which ends references to it. After a null board, the next
// K8055() call creates a HidrawK8055.
void SetK8055Board(std::unique_ptr<K8055Board> board) {
  std::lock_guard<std::recursive_mutex> lock(K8055Lock());
  g_board = std::move(board);
}

// ---- hidraw ----

HidrawK8055::HidrawK8055(std::string sysClass, std::string devFolder)
    : sysClass_(std::move(sysClass)), devFolder_(std::move(devFolder)) {}

HidrawK8055::~HidrawK8055() { HidrawK8055::CloseDevice(); }

uint32_t HidrawK8055::SearchDevices() {
  uint32_t mask = 0;
  for (Board& b : boards_) b.path.clear();
  DIR* dir = ::opendir(sysClass_.c_str());
  if (!dir) return 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("hidraw", 0) != 0) continue;
    std::ifstream uevent(sysClass_ + "/" + name + "/device/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
      // HID_ID=0003:000010CF:00005500 (bus, vendor, product)
      if (line.rfind("HID_ID=", 0) != 0) continue;
      unsigned bus = 0, vendor = 0, product = 0;
      if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) != 3) continue;
      if (vendor != 0x10CF || product < 0x5500 || product > 0x5503) continue;
      const int address = static_cast<int>(product - 0x5500);
      // Product 0x5502 gives address 2 and mask bit 0x4. If two boards share an address, the one
      // listed later keeps the path.
      boards_[address].path = devFolder_ + "/" + name;
      mask |= 1u << address;
    }
  }
  ::closedir(dir);
  return mask;
}

HidrawK8055::Board* HidrawK8055::Current() {
  if (current_ < 0 || current_ > 3) return nullptr;
  Board& b = boards_[current_];
  return Open(b) ? &b : nullptr;
}

bool HidrawK8055::Open(Board& b) {
  if (b.fd >= 0) return true;
  if (b.path.empty()) return false;
  // Non-blocking mode lets the loops that drain queued reports end once the queue is empty.
  b.fd = ::open(b.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return b.fd >= 0;
}

void HidrawK8055::SetCurrentDevice(int address) {
  current_ = address;
  if (address >= 0 && address <= 3) boards_[address].fresh = false;
}

void HidrawK8055::SetupA() { Current(); }

void HidrawK8055::SetupB() {
  // Reports queued since the board was plugged in are old news.
  if (Board* b = Current()) {
    uint8_t report[8];
    for (int i = 0; i < 64 && ::read(b->fd, report, sizeof report) > 0; ++i) {
    }
    b->fresh = false;
  }
}

bool HidrawK8055::ReadInputs(Board& b) {
  if (b.fresh) return true;
  // The board reports all the time: the newest report queued is the state.
  uint8_t report[8];
  bool got = false;
  // The first pass drains the queue; if it was empty, one wait of at most 30 ms precedes a second
  // pass. On failure fresh stays false, so the next channel read tries again.
  for (int tries = 0; tries < 2 && !got; ++tries) {
    for (int i = 0; i < 64; ++i) {
      const ssize_t n = ::read(b.fd, report, sizeof report);
      if (n != static_cast<ssize_t>(sizeof report)) break;
      std::memcpy(b.input, report, sizeof report);
      got = true;
    }
    if (!got) {
      pollfd p{b.fd, POLLIN, 0};
      if (::poll(&p, 1, 30) <= 0) break;
    }
  }
  b.fresh = got;
  return got;
}

int HidrawK8055::ReadAnalogChannel(int channel) {
  Board* b = Current();
  if (!b || channel < 1 || channel > 2 || !ReadInputs(*b)) return 0;
  return b->input[channel == 1 ? 2 : 3];
}

int HidrawK8055::ReadDigitalChannel(int channel) {
  Board* b = Current();
  if (!b || channel < 1 || channel > 5 || !ReadInputs(*b)) return 0;
  // With input[0] = 0x11, channels 1 (0x10) and 3 (0x01) read 1 and the others 0.
  return (b->input[0] & kInputBits[channel - 1]) ? 1 : 0;
}

void HidrawK8055::SendOutputs(Board& b) {
  // Report number 0 (the board has no numbered reports), then the report.
  const uint8_t report[9] = {0, kSetOutputs, b.digital, b.analog1, b.analog2, 0, 0, 0, 0};
  // A failed or short write leaves sent false, so the next output call writes even if its value is
  // unchanged.
  b.sent = ::write(b.fd, report, sizeof report) == static_cast<ssize_t>(sizeof report);
}

void HidrawK8055::OutputAnalogChannel(int channel, int value) {
  Board* b = Current();
  if (!b || channel < 1 || channel > 2) return;
  const uint8_t v = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  uint8_t& out = channel == 1 ? b->analog1 : b->analog2;
  // The poll writes every output each period: only changes go to the board.
  if (b->sent && out == v) return;
  out = v;
  SendOutputs(*b);
}

void HidrawK8055::SetDigitalChannel(int channel) {
  Board* b = Current();
  if (!b || channel < 1 || channel > 8) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (channel - 1));
  if (b->sent && (b->digital & bit)) return;
  // Channel 4 turns 0x01 into 0x09; the other outputs keep their state because each report carries
  // them all.
  b->digital |= bit;
  SendOutputs(*b);
}

void HidrawK8055::ClearDigitalChannel(int channel) {
  Board* b = Current();
  if (!b || channel < 1 || channel > 8) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (channel - 1));
  if (b->sent && !(b->digital & bit)) return;
  b->digital &= static_cast<uint8_t>(~bit);
  SendOutputs(*b);
}

void HidrawK8055::CloseDevice() {
  for (Board& b : boards_) {
    if (b.fd >= 0) ::close(b.fd);
    b.fd = -1;
    // The output image survives closing, and clearing sent makes the first output call after
    // reopening send it.
    b.sent = false;
    b.fresh = false;
  }
  current_ = -1;
}
