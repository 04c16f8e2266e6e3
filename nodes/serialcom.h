// Shared serial ports: one reference-counted SerialCom per COM number
// (1..99), opened on first use and closed when its last user lets it go.
// Modbus RTU/ASCII and Crestron nodes, the SMS sender, serial effects and
// scripts share them.
//
// COM n is the device that <program folder>/dev/comN links to when that link
// exists, else /dev/ttyS<n-1>. A port is opened non-blocking, locked with
// flock for exclusive use and configured through termios2, so any baud rate
// works.
//
// Threads: the table and the reference counts are guarded by a lock of their
// own; writes to one port are serialised, so texts from different threads
// never interleave. The receive side (reads, push-back text, assembly buffer)
// belongs to whoever reads the port: the node drivers on the main thread, or
// the SMS worker on a port of its own.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

constexpr int kMaxComPorts = 100;  // table slots; COM numbers 1..99
constexpr int kSerialRxSize = 1024;
constexpr int kSerialPushbackSize = 132;

// The baud rate table, ended by 0, and the index of the default 38400.
extern const int BaudRates[14];
constexpr int kDefaultBaudIndex = 4;

// The line settings last applied.
struct SerialSettings {
  int baud = 0;
  int parity = 'N';
  int dataBits = 8;
  int stopBits = 1;
};

class SerialCom {
 public:
  // Opens the port of that number; a failed open leaves the object not open.
  explicit SerialCom(uint16_t number);
  ~SerialCom();
  SerialCom(const SerialCom&) = delete;
  SerialCom& operator=(const SerialCom&) = delete;

  int fd = -1;
  uint16_t com = 0;
  SerialSettings settings;
  uint32_t readInterval = 0;  // ms, last applied (0 at first)
  char pushBack[kSerialPushbackSize] = {};
  int pushBackLength = 0;
  int pushBackPosition = 0;
  int references = 0;  // guarded by the table lock
  // Frame being assembled by a line protocol, and when its first byte came
  // (a CurrentTime value).
  int rxLength = 0;
  double rxStart = 0.0;
  uint8_t rx[kSerialRxSize] = {};

  bool IsOpen() const { return fd >= 0; }
  // Baud rate, parity letter ('N', 'E', 'O', 'M', 'S'), 5..8 data bits, 1 or
  // 2 stop bits. False for settings out of range or refused by the device.
  bool Configure(int baud, int parity, int dataBits, int stopBits);
  // The gap between bytes that ends a Read, in ms; applied only when it changes.
  bool SetReadTimeout(uint32_t interval);
  // Drops what the driver has received and the assembly buffer.
  void Purge();
  void ClearRx();
  // Appends to the assembly buffer; false when it is full.
  bool AppendRx(uint8_t byte);
  // True only when every byte went out; waits at most count + 50 ms.
  bool Write(const void* bytes, size_t count);
  bool WriteText(const std::string& text);
  int InQueue() const;   // bytes waiting in the driver or read ahead, 0 on error
  int OutQueue() const;  // bytes not yet sent, 0 on error
  // Reads up to n bytes into buffer (n + 1 bytes long, a zero byte is put
  // after them). Waits at most n + 1 ms in all, and stops earlier once a gap
  // of the read interval follows a byte. 0 when nothing came or on error.
  int Read(char* buffer, int n);
  int ReadTimed(char* buffer, int n, uint32_t interval);
  // Text to be read back by ReadByte before port data: refused while earlier
  // text is pending or when it is 130 characters or longer.
  bool PushBack(const std::string& text);
  // The next push-back character, else one byte from the port without
  // waiting; -1 when there is none. Reads what the driver holds at once and
  // hands it out from there.
  int ReadByte();
  // CTS 0x10, DSR 0x20, RING 0x40, RLSD 0x80; 0 on error.
  uint32_t ModemStatus() const;
  bool RtsEnabled() const;
  bool DtrEnabled() const;
  // Drops one reference; the last one waits at most 500 ms for unsent bytes,
  // then closes the port and frees the object.
  void Release();

  std::string devicePath;

 private:
  std::mutex writeLock_;
  // Bytes read from the driver and not yet handed out: one read call for a
  // whole frame instead of one per byte.
  uint8_t readAhead_[256] = {};
  int readAheadLength_ = 0;
  int readAheadPosition_ = 0;
  int ReadAheadCount() const { return readAheadLength_ - readAheadPosition_; }
};

// The port of a COM number 1..99 with one more reference; none for other
// numbers. The object exists even when its device failed to open.
SerialCom* AcquireSerialPort(int com);
// Acquire, write, release (serial effects, scripts); false when not written.
bool SendToSerialPort(int com, const std::string& text);
// The device a COM number stands for.
std::string SerialDevicePath(int com);
// The port object of a COM number without taking a reference, or none.
SerialCom* FindSerialPort(int com);
int SerialPortReferences(int com);

// Start-up: empty table, no errors reported. Shut-down: every port closed.
void InitSerialPorts();
void CloseSerialPorts();

// Index of a rate in BaudRates; unknown rates give that of 38400.
int BaudRateIndex(int rate);
