/*
 * Opens, configures and drives Linux serial devices and shares them through a table indexed by COM
 * number. AcquireSerialPort creates the object on first use and counts a reference, and Release
 * takes one back and destroys the object with the last. The descriptor is non-blocking, so Read
 * and Write try the call first and then poll against a deadline. Received bytes can sit in the
 * push-back text, the read-ahead buffer or the driver, and ReadByte takes them in that order. One
 * table lock covers lookup, creation and release.
 */
#include "nodes/serialcom.h"

// termios2 comes from the kernel headers, which cannot meet <termios.h> in
// one unit; everything here goes through ioctl.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/home.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"
#include "base/system/clock.h"
#include "nodes/nodetable.h"

// Rates before 38400 fix its index: adding one there also means changing kDefaultBaudIndex.
const int BaudRates[14] = {2400,   4800,   9600,   19200,  38400,  57600,  76800,
                           115200, 153600, 230400, 307200, 460800, 921600, 0};

namespace {

std::mutex g_tableLock;  // the table and every reference count
SerialCom* g_ports[kMaxComPorts] = {};
std::atomic<bool> g_errorReported[kMaxComPorts];

// Logs a failure of a port only once until it works again.
void LogOnce(int com, const std::string& text) {
  if (com <= 0 || com >= kMaxComPorts) return;
  // exchange returns the old flag, so of several threads failing together just one logs. The
  // constructor clears the flag once the port is configured.
  if (!g_errorReported[com].exchange(true)) LogSystem(text);
}

int64_t NowMs() { return MicroSeconds() / 1000; }

// Waits for the descriptor to be ready; false on time-out or error.
bool WaitFor(int fd, short events, int ms) {
  if (ms < 0) ms = 0;
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string SerialDevicePath(int com) {
  const std::string& home = OsProgramHome();
  if (!home.empty()) {
    std::string link = home + "/dev/com" + std::to_string(com);
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still wins and the open
    // fails, instead of falling back to a different ttyS device.
    if (::lstat(link.c_str(), &st) == 0) return link;
  }
  return "/dev/ttyS" + std::to_string(com - 1);
}

SerialCom::SerialCom(uint16_t number) : com(number), devicePath(SerialDevicePath(number)) {
  int fdOpen = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int err = errno;
  if (fdOpen >= 0 && ::flock(fdOpen, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close, which may overwrite it.
    err = errno;
    ::close(fdOpen);
    fdOpen = -1;
  }
  if (fdOpen < 0) {
    LogOnce(com, " CreateFile(" + devicePath + ") Failed: " + ErrorTextErrno(err));
    return;
  }
  fd = fdOpen;
  if (Configure(38400, 'N', 8, 1)) {
    if (com < kMaxComPorts) g_errorReported[com] = false;
    SetReadTimeout(5);
    Purge();
  } else {
    LogOnce(com, "COM " + std::to_string(com) + " Failed to configure");
  }
}

// Must not take g_tableLock: Release and CloseSerialPorts delete the object while holding it, and
// a std::mutex cannot be locked twice by one thread.
SerialCom::~SerialCom() {
  {
    // The slot may already be empty (Release empties it under the lock).
    if (com < kMaxComPorts && g_ports[com] == this) g_ports[com] = nullptr;
  }
  if (IsOpen()) {
    Purge();
    SafeCloseHandle(fd);
    fd = -1;
  }
}

// Reads the current line settings, changes them to raw mode with the given format and writes them
// back. The settings field is updated only after the device accepts them, so a refused call leaves
// the previous values there.
bool SerialCom::Configure(int baud, int parity, int dataBits, int stopBits) {
  if (!IsOpen()) return false;
  if (baud <= 0 || dataBits < 5 || dataBits > 8 || (stopBits != 1 && stopBits != 2)) return false;
  const int letter = (parity >= 'a' && parity <= 'z') ? parity - 'a' + 'A' : parity;
  if (letter != 'N' && letter != 'E' && letter != 'O' && letter != 'M' && letter != 'S') return false;
  struct termios2 t;
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // The old rate bits for both directions are cleared first. BOTHER then makes the driver take the
  // numeric rates from c_ispeed and c_ospeed, and CLOCAL ignores the carrier line.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
  switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  switch (letter) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    // CMSPAR turns the parity bit into a constant: with PARODD it is mark, without it space.
    case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  // With both at zero a read returns at once with whatever is there; the waiting is done by poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS2, &t) != 0) return false;
  settings = SerialSettings{baud, letter, dataBits, stopBits};
  return true;
}

bool SerialCom::SetReadTimeout(uint32_t interval) {
  if (interval == readInterval) return true;
  readInterval = interval;
  return IsOpen();
}

// Only the first three bytes are zeroed; rxLength decides how much of the buffer counts.
void SerialCom::ClearRx() {
  rxLength = 0;
  rx[0] = rx[1] = rx[2] = 0;
}

bool SerialCom::AppendRx(uint8_t byte) {
  if (rxLength >= kSerialRxSize) return false;
  rx[rxLength++] = byte;
  return true;
}

void SerialCom::Purge() {
  // Unlike an abort of pending reads, this really drops the bytes received,
  // so a reply to an earlier request cannot be taken for the next one.
  if (IsOpen()) ::ioctl(fd, TCFLSH, TCIFLUSH);
  readAheadLength_ = 0;
  readAheadPosition_ = 0;
  ClearRx();
}

bool SerialCom::Write(const void* bytes, size_t count) {
  if (!IsOpen()) return false;
  std::lock_guard<std::mutex> lock(writeLock_);
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  // Taken after the lock, so waiting for another writer does not use up the time. 100 bytes get
  // 150 ms.
  const int64_t deadline = NowMs() + static_cast<int64_t>(count) + 50;
  while (done < count) {
    const ssize_t n = ::write(fd, p + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const int64_t left = deadline - NowMs();
    if (left <= 0 || !WaitFor(fd, POLLOUT, static_cast<int>(left))) return false;
  }
  return true;
}

bool SerialCom::WriteText(const std::string& text) { return Write(text.data(), text.size()); }

int SerialCom::InQueue() const {
  if (!IsOpen()) return 0;
  int n = 0;
  if (::ioctl(fd, TIOCINQ, &n) != 0) return 0;
  return n + ReadAheadCount();
}

int SerialCom::OutQueue() const {
  if (!IsOpen()) return 0;
  int n = 0;
  if (::ioctl(fd, TIOCOUTQ, &n) != 0) return 0;
  return n;
}

// Hands out read-ahead bytes first, then reads the driver until n bytes, a gap or the deadline.
// The push-back text is not consulted. With n = 8 and an interval of 5, the first byte may take 9
// ms, and after it a silence of 5 ms ends the read.
int SerialCom::Read(char* buffer, int n) {
  if (!buffer || n <= 0) return 0;
  buffer[0] = 0;
  if (!IsOpen()) return 0;
  int got = std::min(n, ReadAheadCount());
  std::memcpy(buffer, readAhead_ + readAheadPosition_, static_cast<size_t>(got));
  readAheadPosition_ += got;
  const int64_t deadline = NowMs() + n + 1;
  while (got < n) {
    const ssize_t r = ::read(fd, buffer + got, static_cast<size_t>(n - got));
    if (r > 0) {
      got += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    int64_t wait = deadline - NowMs();
    if (got > 0 && readInterval > 0 && wait > static_cast<int64_t>(readInterval)) wait = readInterval;
    if (wait <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(wait))) break;
  }
  buffer[got] = 0;
  return got;
}

int SerialCom::ReadTimed(char* buffer, int n, uint32_t interval) {
  SetReadTimeout(interval);
  return Read(buffer, n);
}

bool SerialCom::PushBack(const std::string& text) {
  if (pushBackLength != 0 || text.size() >= 130) return false;
  std::memcpy(pushBack, text.data(), text.size());
  pushBack[text.size()] = 0;
  pushBackLength = static_cast<int>(text.size());
  pushBackPosition = 0;
  return true;
}

int SerialCom::ReadByte() {
  if (pushBackLength > 0) {
    // The cast keeps a character such as 0xFF at 255; as a signed char it would look like the -1
    // for no data.
    if (pushBackPosition < pushBackLength) return static_cast<uint8_t>(pushBack[pushBackPosition++]);
    pushBackLength = 0;
    pushBackPosition = 0;
  }
  if (readAheadPosition_ < readAheadLength_) return readAhead_[readAheadPosition_++];
  if (!IsOpen()) return -1;
  for (;;) {
    const ssize_t r = ::read(fd, readAhead_, sizeof readAhead_);
    if (r > 0) {
      readAheadLength_ = static_cast<int>(r);
      readAheadPosition_ = 1;
      return readAhead_[0];
    }
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

uint32_t SerialCom::ModemStatus() const {
  if (!IsOpen()) return 0;
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) != 0) return 0;
  uint32_t status = 0;
  if (bits & TIOCM_CTS) status |= 0x10;
  if (bits & TIOCM_DSR) status |= 0x20;
  if (bits & TIOCM_RNG) status |= 0x40;
  if (bits & TIOCM_CAR) status |= 0x80;
  return status;
}

bool SerialCom::RtsEnabled() const {
  if (!IsOpen()) return false;
  struct termios2 t;
  // Under hardware flow control the driver moves RTS itself, so the line is then reported as not
  // enabled.
  if (::ioctl(fd, TCGETS2, &t) != 0 || (t.c_cflag & CRTSCTS)) return false;
  int bits = 0;
  return ::ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_RTS);
}

bool SerialCom::DtrEnabled() const {
  if (!IsOpen()) return false;
  int bits = 0;
  return ::ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_DTR);
}

// The lock is held through the drain and the delete. A concurrent AcquireSerialPort therefore
// waits until the device is closed, and does not fail on the flock still held here. The caller
// must not touch the object afterwards.
void SerialCom::Release() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  if (--references > 0) return;
  if (com < kMaxComPorts && g_ports[com] == this) g_ports[com] = nullptr;
  // Let queued bytes go out, but never hang on a line that does not drain.
  if (IsOpen()) {
    const int64_t deadline = NowMs() + 500;
    while (OutQueue() > 0 && NowMs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  delete this;
}

SerialCom* AcquireSerialPort(int com) {
  if (com < 1 || com >= kMaxComPorts) return nullptr;
  std::lock_guard<std::mutex> lock(g_tableLock);
  SerialCom* port = g_ports[com];
  if (!port) {
    port = new SerialCom(static_cast<uint16_t>(com));
    g_ports[com] = port;
  }
  ++port->references;
  return port;
}

// The pointer stays valid only while some holder keeps its reference.
SerialCom* FindSerialPort(int com) {
  if (com < 1 || com >= kMaxComPorts) return nullptr;
  std::lock_guard<std::mutex> lock(g_tableLock);
  return g_ports[com];
}

int SerialPortReferences(int com) {
  if (com < 1 || com >= kMaxComPorts) return 0;
  std::lock_guard<std::mutex> lock(g_tableLock);
  return g_ports[com] ? g_ports[com]->references : 0;
}

// If nobody holds the port, this opens it with the constructor's 38400 8N1 and closes it after
// sending; otherwise the text goes out with the current settings.
bool SendToSerialPort(int com, const std::string& text) {
  SerialCom* port = AcquireSerialPort(com);
  if (!port) return false;
  const bool ok = port->WriteText(text);
  port->Release();
  return ok;
}

void InitSerialPorts() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  for (int i = 0; i < kMaxComPorts; ++i) {
    g_ports[i] = nullptr;
    g_errorReported[i] = false;
  }
}

// Deletes the objects whatever their reference counts, so users must have stopped before this.
void CloseSerialPorts() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  for (int i = 0; i < kMaxComPorts; ++i) {
    SerialCom* port = g_ports[i];
    g_ports[i] = nullptr;
    delete port;
  }
}

// 9600 gives 2; 14400 is not in the table and gives 4.
int BaudRateIndex(int rate) {
  for (int i = 0; BaudRates[i] != 0; ++i)
    if (BaudRates[i] == rate) return i;
  return kDefaultBaudIndex;
}
