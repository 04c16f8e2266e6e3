/*
 * Carries out what a running script asks of the program: logs and files, node points, instruments,
 * pages, messages and variables kept between runs. A script may run on its own thread, so work on
 * instruments and pages is handed to the main thread through OnMain. Instrument handles are
 * identities only and are validated again in the call that uses them. Kept variables are read from
 * a file into the parser's buffer on the first load, picked out by ApplyNvsValues and written back
 * whole by SaveNonVolatiles, so NvsFileText and ApplyNvsValues must agree on the line format.
 */
#include "events/script/script_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "events/events.h"
#include "events/script/parser.h"
#include "events/script/script_calls.h"
#include "nodes/com_node.h"
#include "nodes/fh_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "nodes/serialcom.h"
#include "pages/floatformat.h"
#include "pages/gadget.h"
#include "pages/gadgetlist.h"
#include "shell/appstate.h"
#include "shell/config.h"
#include "shell/datetime.h"
#include "shell/email.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/numbers.h"
#include "shell/ossvc.h"
#include "shell/runloop.h"

namespace {

// Atomic because it may be set on one thread and read on another; null means that no reader is
// installed.
std::atomic<ScriptComboTextReader> g_comboReader{nullptr};

std::function<bool()> StopOf(Parser& top) {
  return [&top] { return (top.Flags() & sfStop) != 0; };
}

// Only the main thread touches instruments; a script thread asks it.
template <class F>
bool OnMain(Parser& top, F&& work) {
  // The callers' lambdas write to their locals by reference, so this must not return while the
  // work can still run. Work that is not run leaves those locals at their starting values.
  return CallOnMainThread(std::forward<F>(work), StopOf(top));
}

void Describe(const Gadget& g, ScriptInstrument& out) {
  out.handle = &g;
  out.page = g.page;
  out.kind = g.kind;
  out.node = g.port.node;
  out.port = g.port.index;
  out.type = g.port.type;
  out.value = g.value;
  out.caption = g.caption;
  out.units = g.UnitsText();
  out.remark = g.rem;
}

// Checks the ranges before narrowing: node 65536 would otherwise become node 0. On false the
// address is left as it was.
bool ToAddress(const ScriptPoint& p, PortAddress& a) {
  if (p.node < 0 || p.node >= MAX_NODES || p.port < 0 || p.port > 0xFFFF || p.type < 0 || p.type >= PORT_TYPES)
    return false;
  a = PortAddress{static_cast<uint16_t>(p.node), static_cast<uint16_t>(p.port), static_cast<uint8_t>(p.type)};
  return true;
}

std::string LowerBase(const std::string& name) { return LowerCase(FileBaseName(name)); }

}  // namespace

// ---------------------------------------------------------------- logs, files, clocks

void ProgramScriptHost::LogSystem(const std::string& line) { ::LogSystem(line); }

bool ProgramScriptHost::QueueAlarm(const std::string& text, AlarmAnswer answer) {
  return QueueAlarmPopup(text, std::move(answer));
}

std::string ProgramScriptHost::ReadScriptText(const std::string& name) {
  return ReadWholeFile(AbsolutePath(name));
}

bool ProgramScriptHost::IsScriptFile(const std::string& name) { return ::IsScriptFile(name, true); }

bool ProgramScriptHost::AppendToFile(const std::string& name, const std::string& text) {
  return AppendFile(WithCrLf(text), name, true);
}

bool ProgramScriptHost::WriteWholeFile(const std::string& name, const std::string& text) {
  const std::string body = WithCrLf(text);
  // An empty text still creates the file or empties an old one, by opening it for writing and
  // closing it.
  if (body.empty()) {
    FILE* f = OpenFileCreatingDirs(name, "wb");
    if (!f) return false;
    return std::fclose(f) == 0;
  }
  return WriteBufferToFile(body.data(), name, static_cast<long>(body.size()), "wb");
}

double ProgramScriptHost::LocalNow() { return ::LocalNow(); }
double ProgramScriptHost::StandardTime() { return ::StandardTime(); }
double ProgramScriptHost::ClockTime() { return ::ClockTime(); }

void ProgramScriptHost::WaitStep(Parser& top, int ms) {
  // Short slices, so a stop request ends the wait at once.
  using namespace std::chrono;
  // The steady clock keeps the wait right when the wall clock is set. A wait of 25 ms sleeps about
  // 10, 10 and 5 ms; zero or less returns at once.
  const auto until = steady_clock::now() + milliseconds(ms);
  while (!(top.Flags() & sfStop)) {
    const auto now = steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(10), until - now));
  }
}

// ---------------------------------------------------------------- points and nodes

int32_t ProgramScriptHost::ReadPort(const ScriptPoint& point, bool mark) {
  PortAddress a;
  if (!ToAddress(point, a)) return NO_VALUE;
  return ::ReadPort(a, mark);
}

// True says only that the point's numbers were in range, not that the node took the value.
bool ProgramScriptHost::WritePort(const ScriptPoint& point, int32_t value) {
  PortAddress a;
  if (!ToAddress(point, a)) return false;
  ::WritePort(a, value);
  return true;
}

// An address wins over a name when the text fits both. A result counts as found only below
// MAX_NODES, so the default 0xFFFF means no match.
int ProgramScriptHost::FindNode(const std::string& addressOrName) {
  if (addressOrName.empty()) return -1;
  const uint16_t byAddress = FindNodeByAddress(addressOrName, 0xFFFF);
  if (byAddress < MAX_NODES) return byAddress;
  const uint16_t byName = FindNodeByName(addressOrName);
  if (byName < MAX_NODES) return byName;
  return -1;
}

int32_t ProgramScriptHost::PortRawMax(int node) {
  if (node < 0 || node >= MAX_NODES) return 0;
  return ::PortRawMax(PortAddress{static_cast<uint16_t>(node), 0, ANALOGUE_IN});
}

uint32_t ProgramScriptHost::NodeIpAddress(int node) {
  if (node < 0 || node >= MAX_NODES) return 0;
  // The host name is copied under the list lock and looked up after its release, since getaddrinfo
  // may wait long for a name server.
  std::string host;
  {
    ListLockGuard lock;
    const COMMS* n = NodeTable[node];
    if (!n || !n->fhNode || n->Protocol.load() != PROTOCOL_FIELDHUB) return 0;
    host = n->fhNode->Host();
  }
  if (host.empty()) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
  // The first IPv4 entry is used. For the octets 1, 2, 3 and 4, h is 0x01020304 and the result
  // 0x04030201; 0 stands for no result.
  uint32_t result = 0;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    const uint32_t h = ntohl(in->sin_addr.s_addr);
    // Low byte is the first octet.
    result = ((h >> 24) & 0xFF) | ((h >> 8) & 0xFF00) | ((h << 8) & 0xFF0000) | ((h << 24) & 0xFF000000u);
    break;
  }
  freeaddrinfo(found);
  return result;
}

// ---------------------------------------------------------------- instruments

bool ProgramScriptHost::Instrument(Parser& top, const Gadget* handle, ScriptInstrument& out) {
  if (!handle) return false;
  bool ok = false;
  OnMain(top, [&] {
    ListLockGuard lock;
    if (const Gadget* g = ValidateGadget(handle)) {
      Describe(*g, out);
      ok = true;
    }
  });
  return ok;
}

int ProgramScriptHost::ChannelOffset(Parser& top, const Gadget* handle, int channel) {
  int offset = channel;
  OnMain(top, [&] {
    if (const Gadget* g = ValidateGadget(handle)) offset = g->ChannelOffset(channel);
  });
  return offset;
}

bool ProgramScriptHost::ForEachInstrument(Parser& top, const Gadget* after,
                                          const std::function<bool(const ScriptInstrument&)>& visit) {
  // False means that the gadget to start after no longer exists or the work did not run; reaching
  // the end of the list still gives true.
  bool valid = false;
  OnMain(top, [&] {
    // Held for the whole walk, so visit runs under the list lock on the main thread and must be
    // short.
    ListLockGuard lock;
    const Gadget* from = nullptr;
    if (after) {
      from = ValidateGadget(after);
      if (!from) return;
    }
    valid = true;
    // The same record is filled again for the next gadget, so visit must copy what it wants to
    // keep.
    ScriptInstrument record;
    for (const Gadget* g = from ? from->next : GadgetList; g; g = g->next) {
      if (g->Has(gsDeleted)) continue;
      Describe(*g, record);
      if (visit(record)) break;
    }
  });
  return valid;
}

bool ProgramScriptHost::SetInstrumentCaption(Parser& top, const Gadget* handle, const std::string& caption) {
  if (!handle) return false;
  bool ok = false;
  OnMain(top, [&] {
    Gadget* g = ValidateGadget(handle);
    if (!g) return;
    {
      ListLockGuard lock;
      g->caption = caption;
    }
    ok = true;
    // Shown by the next main-thread turn, outside any instrument update
    // that may be running this script.
    PostToMainThread(
        [handle] {
          // Validated again because the gadget may be gone before this turn comes.
          if (Gadget* live = ValidateGadget(handle)) live->DoAction(gaApply);
        },
        true);
  });
  return ok;
}

bool ProgramScriptHost::ComboSelectionText(Parser& top, const Gadget* handle, std::string& text) {
  if (!handle) return false;
  bool ok = false;
  OnMain(top, [&] {
    const Gadget* g = ValidateGadget(handle);
    if (!g) return;
    ok = true;
    // An instrument that is no drop menu gives an empty text and still true. For a menu, its
    // stored text serves until a reader is installed.
    if (g->kind != gkDropMenu) {
      text.clear();
    } else if (ScriptComboTextReader reader = g_comboReader.load()) {
      text = reader(*g);
    } else {
      text = g->view.text;
    }
  });
  return ok;
}

// ---------------------------------------------------------------- pages, events, outputs

bool ProgramScriptHost::ShowPage(Parser& top, int page) {
  if (page < 1 || page > 100) return false;
  return OnMain(top, [page] {
    PageCycling = false;
    ShowGadgetPage(page);
  });
}

int ProgramScriptHost::EventState(const std::string& identifier) { return EventStateOf(identifier); }

bool ProgramScriptHost::QueueEmail(const std::string& body, const std::string& subject, const std::string& from,
                                   const std::string& to) {
  // The order of the arguments differs from this method's; all four are strings, so a swap would
  // still compile.
  return ::QueueEmail(to, from, subject, body) > 0;
}

bool ProgramScriptHost::SendToSerialPort(int com, const std::string& text) { return ::SendToSerialPort(com, text); }

int ProgramScriptHost::SendCrestron(bool knob, int id, double value) {
  return SendCrestronValue(id, static_cast<float>(value), knob) ? 0 : -1;
}

bool ProgramScriptHost::PlaySoundFile(const std::string& file) { return ::PlaySoundFile(file); }

bool ProgramScriptHost::RunCommand(const std::vector<std::string>& argv) {
  return !argv.empty() && ::RunCommand(argv);
}

// atof reads the leading number only: "2.5b" gives 2.5, and a text that starts with none gives 0.
double ProgramScriptHost::VersionNumber() { return std::atof(VersionText); }

// ---------------------------------------------------------------- persistent variables

void ProgramScriptHost::FixQelFile(const std::string& path) {
  fixed_ = true;
  qelFile_ = path;
}

// The flag decides, not the path: after FixQelFile a later change of QelFilePath has no effect
// here.
std::string ProgramScriptHost::QelFile() const { return fixed_ ? qelFile_ : QelFilePath; }

namespace {

std::string NvsNameOf(const ProgramScriptHost& host, Parser& parser) {
  // A script without an owning instrument keeps key 0. Otherwise the key comes from the owner's
  // page, node and port, so instruments can run the same script with separate files.
  uint32_t key = 0;
  if (const Gadget* owner = parser.Owner()) key = NvsOwnerKey(owner->page, owner->port.node, owner->port.index);
  return NvsFileName(host.QelFile(), parser.ScriptName(), key);
}

}  // namespace

void ProgramScriptHost::LoadNonVolatile(Parser& parser, int symbol) {
  // The file is read once per parser. NvsLoaded is set whatever was read, because SaveNonVolatiles
  // refuses to write until it is.
  if (!parser.NvsLoaded()) {
    const std::string name = NvsNameOf(*this, parser);
    parser.NvsBuffer() = name.empty() ? std::string() : ReadWholeFile(AbsolutePath(name));
    parser.NvsLoaded() = true;
  }
  if (parser.NvsBuffer().empty()) return;
  ApplyNvsValues(parser, symbol, parser.NvsBuffer());
}

void ProgramScriptHost::SaveNonVolatiles(Parser& parser) {
  // Without an earlier load the variables may still hold their starting values, and saving would
  // overwrite the kept ones.
  if (!AppStarted.load() || !parser.NvsLoaded() || parser.SymbolCount() < 1 || parser.ScriptName().empty())
    return;
  const std::string name = NvsNameOf(*this, parser);
  if (name.empty()) return;
  const std::string text = NvsFileText(parser);
  if (text.empty()) return;
  // The whole file is replaced; a failed write leaves the last one intact.
  const std::string temporary = name + ".tmp";
  // The rename is tried only after a successful write; if either fails, the temporary file is
  // removed.
  if (!WriteBufferToFile(text.data(), temporary, static_cast<long>(text.size()), "wb") ||
      !RenameFileApp(temporary, name))
    DeleteFileForced(temporary);
}

std::string NvsFileName(const std::string& qelFile, const std::string& scriptName, uint32_t ownerKey) {
  const std::string qel = LowerBase(qelFile);
  const std::string script = LowerBase(scriptName);
  if (qel.empty() || script.empty()) return "";
  char key[16];
  std::snprintf(key, sizeof key, "%08X", ownerKey);
  return "NVS\\" + qel + "_" + script + "_" + key + ".nvs";
}

uint32_t NvsOwnerKey(int page, int node, int port) {
  // Page 2, node 3, port 10 gives 0x0203000A. The key is part of the file name, so with another
  // formula the files already saved would no longer be found.
  return (static_cast<uint32_t>(page) << 24) + (static_cast<uint32_t>(node) << 16) + static_cast<uint32_t>(port);
}

std::string NvsValueText(double value) { return FixedTrimmedText(value, 10); }

// Gives one line per value: "count>12.5" for a scalar, "level[0]>3" and so on for an array. The
// elements must stay in rising order, as ApplyNvsValues reads them back in one pass.
std::string NvsFileText(Parser& parser) {
  std::string out;
  for (int i = parser.SymbolCount() - 1; i >= 0; --i) {
    const ScriptSymbol& s = parser.Symbol(i);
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
  // The views point into text, which must outlive them. Empty lines are kept, and a last line
  // without a line end counts too.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.data() + start, i - start);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.data() + start, text.size() - start);
  return lines;
}

// The number after the prefix; NaN when there is none.
double ValueAfter(std::string_view line, size_t prefix) {
  // Copied because ScanNumber reads through a C string pointer and a view has no closing zero.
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
    // The ">" belongs to the prefix, so the variable "a" does not match the line "ab>5".
    const std::string prefix = s.name + ">";
    for (std::string_view line : lines) {
      if (line.substr(0, prefix.size()) != prefix) continue;
      const double v = ValueAfter(line, prefix.size());
      // An unreadable number leaves the value as it was; the first matching line ends the search
      // either way.
      if (!std::isnan(v)) s.value = v;
      return;
    }
    return;
  }
  if (!IsArrayType(s.type)) return;
  const int64_t count = parser.ElementCount(s);
  // The element looked for next. Lines for [0], [1] and [3] restore elements 0 and 1, as the
  // search then stays at [2].
  int64_t expected = 0;
  for (std::string_view line : lines) {
    if (expected >= count) break;
    const std::string prefix = s.name + "[" + std::to_string(expected) + "]>";
    if (line.substr(0, prefix.size()) != prefix) continue;
    const double v = ValueAfter(line, prefix.size());
    if (!std::isnan(v)) parser.AssignElement(s, expected, v);
    ++expected;
  }
}

// ---------------------------------------------------------------- services

void SetScriptComboTextReader(ScriptComboTextReader reader) { g_comboReader.store(reader); }

// Splits at blanks outside quotes: run "a b" c\"d gives the words run, a b and c"d. An unclosed
// quote takes the rest of the line into one word.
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
      // Marks a word even before it has characters, so "" gives an empty argument.
      inWord = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) argv.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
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
    // Only an LF without a CR before it gains one, so a text already converted comes out
    // unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

ScriptHost& DefaultScriptHost() {
  // Made on first use, which C++ guards against two threads at once; the callers share it, along
  // with a path set by FixQelFile.
  static ProgramScriptHost host;
  return host;
}
