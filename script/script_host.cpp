/*
 * Supplies the text form of persistent variables, the host that forwards logs, files, clocks and
 * commands to the shared services, and the choice of default host. NvsFileText and ApplyNvsValues
 * must agree on the forms "name>value" and "name[k]>value", since one writes what the other
 * restores. SetDefaultScriptHost swaps an atomic pointer; while it is null, DefaultScriptHost
 * falls back to the static service host.
 */
#include "script/script_host.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string_view>

#include "base/files/fileutil.h"
#include "base/text/floatformat.h"
#include "base/text/numbers.h"
#include "script/parser.h"
#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/messaging/email.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"

namespace {

std::string LowerBase(const std::string& name) { return LowerCase(FileBaseName(name)); }

ServiceScriptHost g_plainHost;
std::atomic<ScriptHost*> g_defaultHost{nullptr};

}  // namespace

std::string NvsFileName(const std::string& qelFile, const std::string& scriptName, uint32_t ownerKey) {
  const std::string qel = LowerBase(qelFile);
  const std::string script = LowerBase(scriptName);
  if (qel.empty() || script.empty()) return "";
  char key[16];
  std::snprintf(key, sizeof key, "%08X", ownerKey);
  // "Plant.qel" and "Pump.txt" with key 0x01020003 give "NVS\plant_pump_01020003.nvs".
  return "NVS\\" + qel + "_" + script + "_" + key + ".nvs";
}

uint32_t NvsOwnerKey(int page, int node, int port) {
  // Page 1, node 2, port 3 give 0x01020003. The parts are added, not masked, so the port must stay
  // below 65536 to keep out of the node's byte.
  return (static_cast<uint32_t>(page) << 24) + (static_cast<uint32_t>(node) << 16) + static_cast<uint32_t>(port);
}

std::string NvsValueText(double value) { return FixedTrimmedText(value, 10); }

std::string NvsFileText(Parser& parser) {
  std::string out;
  for (int i = parser.SymbolCount() - 1; i >= 0; --i) {
    const ScriptSymbol& s = parser.Symbol(i);
    // Pointers are left out even when static; ApplyNvsValues passes over pointer scalars in the
    // same way.
    if (s.name.empty() || !(s.declFlags & dfStatic) || (s.declFlags & dfPointer)) continue;
    if (IsScalarType(s.type)) {
      out += s.name + ">" + NvsValueText(s.value) + "\r\n";
    } else if (IsArrayType(s.type)) {
      const int64_t n = parser.ElementCount(s);
      for (int64_t k = 0; k < n; ++k)
        out += s.name + "[" + std::to_string(k) + "]>" + NvsValueText(parser.ReadElement(s, k)) + "\r\n";
    }
  }
  return out;
}

namespace {

// Lines ended by CR LF, LF or CR.
std::vector<std::string_view> SplitLines(const std::string& text) {
  // The views point into text, so the caller's string must outlive the lines.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.data() + start, i - start);
    // CR LF counts as one line end; without the skip its LF would add an empty line.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.data() + start, text.size() - start);
  return lines;
}

// The number after the prefix; NaN when there is none.
double ValueAfter(std::string_view line, size_t prefix) {
  const std::string rest(line.substr(prefix));
  const char* p = rest.c_str();
  return ScanNumber(p);
}

}  // namespace

void ApplyNvsValues(Parser& parser, int symbol, const std::string& buffer) {
  if (symbol < 0 || symbol >= parser.SymbolCount()) return;
  ScriptSymbol& s = parser.Symbol(symbol);
  if (s.name.empty()) return;
  const auto lines = SplitLines(buffer);
  if (IsScalarType(s.type) && !(s.declFlags & dfPointer)) {
    const std::string prefix = s.name + ">";
    for (std::string_view line : lines) {
      // The ">" belongs to the prefix, so "flow" does not match a line for "flow2".
      if (line.substr(0, prefix.size()) != prefix) continue;
      const double v = ValueAfter(line, prefix.size());
      if (!std::isnan(v)) s.value = v;
      // The first matching line decides, even when its value was no number.
      return;
    }
    return;
  }
  if (!IsArrayType(s.type)) return;
  const int64_t count = parser.ElementCount(s);
  // Elements are taken in rising order in a single pass. With lines for [0], [2] and [1], elements
  // 0 and 1 are restored and 2 is not, because its line came before its turn.
  int64_t expected = 0;
  for (std::string_view line : lines) {
    if (expected >= count) break;
    const std::string prefix = s.name + "[" + std::to_string(expected) + "]>";
    if (line.substr(0, prefix.size()) != prefix) continue;
    const double v = ValueAfter(line, prefix.size());
    if (!std::isnan(v)) parser.AssignElement(s, expected, v);
    // Counts on after a bad value too, so one unreadable element does not hold back those after
    // it.
    ++expected;
  }
}

// ---------------------------------------------------------------- points

int32_t ScriptHost::ReadPort(const ScriptPoint& point, bool mark) {
  const ScriptReading r = ReadPoint(point, mark);
  if (r.none) return ScriptNoValue;
  constexpr int kQelVar = 6;  // may hold any value: no stale bit
  // A stale reading of 5 comes back as 0x08000005.
  return r.stale && point.type != kQelVar ? (r.value | ScriptStaleFlag) : r.value;
}

// ---------------------------------------------------------------- logs, files, clocks

void ServiceScriptHost::LogSystem(const std::string& line) { ::LogSystem(line); }

bool ServiceScriptHost::QueueAlarm(const std::string& text, const AlarmAnswer& answer) {
  return QueueAlarmPopup(text, answer);
}

std::string ServiceScriptHost::ReadScriptText(const std::string& name) { return ReadWholeFile(AbsolutePath(name)); }

bool ServiceScriptHost::IsScriptFile(const std::string& name) { return ::IsScriptFile(name, true); }

bool ServiceScriptHost::AppendToFile(const std::string& name, const std::string& text) {
  return AppendFile(WithCrLf(text), name, true);
}

bool ServiceScriptHost::WriteWholeFile(const std::string& name, const std::string& text) {
  const std::string body = WithCrLf(text);
  // An empty text takes its own path: opening with "wb" creates the file or cuts it to zero
  // length, and nothing is written before the close.
  if (body.empty()) {
    FILE* f = OpenFileCreatingDirs(name, "wb");
    if (!f) return false;
    return std::fclose(f) == 0;
  }
  return WriteBufferToFile(body.data(), name, static_cast<long>(body.size()), "wb");
}

double ServiceScriptHost::LocalNow() { return ::LocalNow(); }
double ServiceScriptHost::ClockTime() { return ::ClockTime(); }

void ServiceScriptHost::WaitStep(Parser& top, int ms) {
  // Short slices, so a stop request ends the wait at once.
  using namespace std::chrono;
  // The steady clock keeps the wait's length when the system time is changed. The last slice
  // shrinks to the time left, so 25 ms sleeps about 10, 10 and 5.
  const auto until = steady_clock::now() + milliseconds(ms);
  while (!(top.Flags() & sfStop)) {
    const auto now = steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(10), until - now));
  }
}

bool ServiceScriptHost::QueueEmail(const std::string& body, const std::string& subject, const std::string& from,
                                   const std::string& to) {
  return ::QueueEmail(to, from, subject, body) > 0;
}

bool ServiceScriptHost::PlaySoundFile(Parser&, const std::string& file) { return ::PlaySoundFile(file); }

bool ServiceScriptHost::RunCommand(const std::vector<std::string>& argv) { return !argv.empty() && ::RunCommand(argv); }

double ServiceScriptHost::VersionNumber() { return std::atof(VersionText); }

// ---------------------------------------------------------------- services

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> argv;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      word += '"';
      inWord = true;
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word by itself, so "" yields an empty argument instead of nothing.
      inWord = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) argv.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // Other backslashes are ordinary characters, so a Windows path keeps its separators.
    word += c;
    inWord = true;
  }
  if (inWord) argv.push_back(word);
  return argv;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\nb\r\n" becomes "a\r\nb\r\n". A LF after CR is left alone, so a second pass changes
    // nothing.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// The host is kept by pointer and not owned, so it must outlive its use. nullptr brings back the
// service host.
void SetDefaultScriptHost(ScriptHost* host) { g_defaultHost.store(host); }

ScriptHost& DefaultScriptHost() {
  ScriptHost* host = g_defaultHost.load();
  if (host) return *host;
  return g_plainHost;
}
