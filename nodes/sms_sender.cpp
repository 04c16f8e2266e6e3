#include "nodes/sms_sender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/system/appstate.h"
#include "base/system/clock.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"
#include "base/messaging/sms.h"
#include "nodes/serialcom.h"

namespace {

std::mutex g_lock;  // the thread and the flags below
std::condition_variable g_wake;
std::thread g_thread;
bool g_alive = false;  // a worker runs
bool g_kick = false;   // a request came: leave the idle wait
std::atomic<bool> g_stop{false};
std::atomic<double> g_scale{1.0};

constexpr size_t kReplyLimit = 4096;

int Scaled(int ms) { return std::max(1, static_cast<int>(ms * g_scale.load())); }

// Waits ms (scaled) unless stopped; true when stopped.
bool Wait(int ms, bool wakeOnRequest = false) {
  std::unique_lock<std::mutex> lock(g_lock);
  g_wake.wait_for(lock, std::chrono::milliseconds(Scaled(ms)),
                  [&] { return g_stop.load() || (wakeOnRequest && g_kick); });
  g_kick = false;
  return g_stop.load();
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

// How an exchange with the modem ended.
enum class Reply { Ok, Error, Timeout, Stopped, NotOpen };
// What counts as the answer: OK, the "> " prompt, or (after the text) a
// "+CMGS:" line or OK.
enum class Expect { Ok, Prompt, Sent };

class Modem {
 public:
  SerialCom* port = nullptr;
  int com = -1;
  std::string body;  // the last reply, the echo taken off

  // Purges, writes the bytes and reads the reply until it is decided or the
  // time is up. Every failure but a closed port is logged.
  Reply Exchange(const std::string& bytes, int waitMs, Expect expect) {
    body.clear();
    if (!port || !port->IsOpen()) return Reply::NotOpen;
    port->Purge();
    if (!port->WriteText(bytes)) {
      SmsLog("> " + bytes + " Send to modem failed");
      return Reply::Error;
    }
    SmsLog("> " + bytes, false);
    std::string buffer;
    bool sent = false;  // a "+CMGS:" line came; waiting for the final OK
    const int64_t deadline = MicroSeconds() / 1000 + Scaled(waitMs);
    int64_t sentDeadline = 0;
    for (;;) {
      int c;
      while (buffer.size() < kReplyLimit && (c = port->ReadByte()) >= 0) buffer += static_cast<char>(c);
      // The modem may echo what it was sent; an echo-off modem does not.
      // A text may come back without its Ctrl-Z.
      const std::string bare = !bytes.empty() && bytes.back() == 0x1A ? bytes.substr(0, bytes.size() - 1) : bytes;
      if (StartsWith(bytes, buffer) && buffer.size() < bytes.size()) {
        body.clear();  // the echo is still coming
      } else if (StartsWith(buffer, bytes)) {
        body = buffer.substr(bytes.size());
      } else if (StartsWith(buffer, bare)) {
        body = buffer.substr(bare.size());
      } else {
        body = buffer;
      }
      const Reply verdict = Judge(expect, sent);
      if (verdict == Reply::Ok) {
        SmsLog("< " + buffer, false);
        return Reply::Ok;
      }
      if (verdict == Reply::Error) {
        SmsLog("< Modem error: " + Upper(body));
        return Reply::Error;
      }
      const int64_t now = MicroSeconds() / 1000;
      if (sent && sentDeadline == 0) sentDeadline = now + Scaled(1000);
      if (sent && now >= sentDeadline) {
        SmsLog("< " + buffer, false);
        return Reply::Ok;
      }
      if (now >= deadline) {
        if (sent) return Reply::Ok;
        if (expect != Expect::Prompt) SmsLog("< Modem response timeout");
        return Reply::Timeout;
      }
      if (Wait(10)) return Reply::Stopped;
    }
  }

 private:
  // Only whole lines decide, so a text holding "ok" or "error" never does.
  Reply Judge(Expect expect, bool& sent) const {
    if (expect == Expect::Prompt && body.find("> ") != std::string::npos) return Reply::Ok;
    size_t start = 0;
    for (;;) {
      const size_t end = body.find_first_of("\r\n", start);
      if (end == std::string::npos) break;
      const std::string line = Upper(Trim(body.substr(start, end - start)));
      start = end + 1;
      if (line == "OK") return Reply::Ok;
      if (line == "ERROR" || StartsWith(line, "+CMS ERROR:") || StartsWith(line, "+CME ERROR:")) return Reply::Error;
      if (expect == Expect::Sent && StartsWith(line, "+CMGS:")) sent = true;
    }
    return Reply::Timeout;
  }
};

// The leading number after "YOUR BALANCE IS ", negative when a minus stands
// before its first digit ("-1.20", "-£1.20"); false when there is none.
bool BalanceOf(const std::string& reply, double& balance) {
  const size_t text = reply.find("YOUR BALANCE IS ");
  if (text == std::string::npos) return false;
  const size_t at = reply.find_first_of("0123456789", text + 16);
  if (at == std::string::npos) return false;
  const bool negative = reply.find('-', text + 16) < at;
  size_t end = at;
  while (end < reply.size() && ((reply[end] >= '0' && reply[end] <= '9') || reply[end] == '.')) ++end;
  const std::string number = reply.substr(at, end - at);
  char* stop = nullptr;
  balance = std::strtod(number.c_str(), &stop);
  if (negative) balance = -balance;
  return stop && stop != number.c_str();
}

void CheckBalance(const std::string& reply, const std::string& smscName, int com) {
  double balance = 0;
  if (!BalanceOf(reply, balance) || balance > SmsLowBalanceThreshold()) return;
  char text[256];
  std::snprintf(text, sizeof text, "Account balance\nfor %s modem on COM%d\nis only %.02f", smscName.c_str(), com,
                balance);
  QueueAlarmPopup(text);
}

// The message to one destination, with its tries; true when sent.
bool SendTo(Modem& modem, const std::string& dest, const std::string& centre, const std::string& text,
            const std::string& smscName) {
  for (int attempt = 0; attempt < 3 && !g_stop.load(); ++attempt) {
    bool ok = modem.Exchange("AT+CNMI=0,0,0,0,0\r", 1000, Expect::Ok) == Reply::Ok &&
              modem.Exchange("AT+CSMP=17,169,0,0\r", 1000, Expect::Ok) == Reply::Ok &&
              modem.Exchange("AT+CMGF=1\r", 1000, Expect::Ok) == Reply::Ok &&
              modem.Exchange("AT+CSCA=\"" + centre + "\"\r", 1000, Expect::Ok) == Reply::Ok;
    if (ok) {
      // Wait for the prompt before the text; a modem that shows none gets the
      // text all the same.
      const Reply prompt = modem.Exchange("AT+CMGS=\"" + dest + "\"\r", 5000, Expect::Prompt);
      ok = (prompt == Reply::Ok || prompt == Reply::Timeout) &&
           modem.Exchange(text + "\x1A", 20000, Expect::Sent) == Reply::Ok;
    }
    if (ok) {
      CheckBalance(modem.body, smscName, modem.com);
      return true;
    }
    if (Wait(500)) break;
  }
  return false;
}

void Worker() {
  Modem modem;
  while (!g_stop.load() && (!modem.port || modem.port->IsOpen())) {
    SmsRequest request;
    if (!TakeSmsRequest(request)) {
      Wait(500, true);
      continue;
    }
    const std::string& name = request.sms.SMSC;
    const std::string& dests = request.sms.Dest;
    std::string text = request.serial.msg;
    std::string line = " SVC:" + name;
    line += " DST:";
    line += dests;
    line += " MSG: ";
    line += text;
    SmsLog(line);
    // Ctrl-Z would end the text early and ESC would cancel it.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == 0x1A || c == 0x1B; }), text.end());
    if (name.empty() || dests.empty() || text.empty()) continue;
    const std::string centre = SmscNumberOf(name);
    if (centre.empty()) {
      SmsLog("Service name: " + name + " not found");
      continue;
    }
    if (!ValidSmsNumber(centre)) {
      SmsLog("Service centre number " + centre + " refused: \"+\" and digits only");
      continue;
    }
    if (request.serial.COM != modem.com) {
      if (modem.port) modem.port->Release();
      modem.port = AcquireSerialPort(request.serial.COM);
      if (!modem.port) {
        modem.com = 0;
        SmsLog("COM" + std::to_string(request.serial.COM) + " is no serial port, message dropped");
        continue;
      }
      modem.com = request.serial.COM;
      modem.port->Configure(9600, 'N', 8, 1);
    }
    size_t start = 0;
    for (int field = 0; field < 10 && start <= dests.size() && !g_stop.load(); ++field) {
      size_t end = dests.find(';', start);
      if (end == std::string::npos) end = dests.size();
      const std::string dest = dests.substr(start, end - start);
      start = end + 1;
      if (dest.empty()) break;
      if (!ValidSmsNumber(dest)) {
        SmsLog("Destination number " + dest + " refused: \"+\" and digits only");
        continue;
      }
      const bool sent = SendTo(modem, dest, centre, text, name);
      if (g_stop.load()) break;
      SmsLog(sent ? "message sent to " + dest : "message to " + dest + " not sent after 3 tries");
      modem.Exchange("AT+CFUN=1\r", 3000, Expect::Ok);
      if (Wait(500)) break;
    }
  }
  if (modem.port) modem.port->Release();
  std::lock_guard<std::mutex> lock(g_lock);
  g_alive = false;
  g_wake.notify_all();
}

}  // namespace

void InstallSmsSender() {
  SmsWorker().start = StartSmsSender;
  SmsWorker().stop = StopSmsSender;
}

void StartSmsSender() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_alive) {
    g_kick = true;
    g_wake.notify_all();
    return;
  }
  if (ShuttingDown.load()) return;
  if (g_thread.joinable()) g_thread.join();  // ended by itself
  g_stop = false;
  g_kick = false;
  try {
    g_thread = std::thread(Worker);
    g_alive = true;
    // A program that ends without its orderly shut-down still joins it.
    StopAtExit(StopSmsSender);
  } catch (const std::system_error&) {
    SmsLog("failed to create worker thread");
  }
}

void StopSmsSender() {
  std::unique_lock<std::mutex> lock(g_lock);
  if (!g_thread.joinable()) return;
  g_stop = true;
  g_wake.notify_all();
  if (!g_wake.wait_for(lock, std::chrono::seconds(20), [] { return !g_alive; }))
    SmsLog("failed to terminate worker thread");
  std::thread worker = std::move(g_thread);
  lock.unlock();
  // Every wait of the worker ends on the stop flag, so this cannot hang; the
  // ports must not close under it.
  worker.join();
  lock.lock();
  g_stop = false;
}

bool SmsSenderRunning() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_alive;
}

void SetSmsTimeScale(double factor) { g_scale = factor > 0 ? factor : 1.0; }
