/*
 * Gives running scripts their way to ports, nodes, instruments, pages, sounds and stored
 * variables, turning plain script numbers and handles into the program's own addresses and
 * objects. Port and node calls check their ranges and run on the calling thread, while work on
 * instruments and pages goes through CallOnMainThread with a test that gives up once the script is
 * told to stop. Results of such work come back through locals preset to the failure answer, so a
 * call that never ran reads as a failure. Stored variables are read from file once per parser, on
 * the first load, and a save is skipped until that has happened.
 */
#include "app/script_bindings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "events/events.h"
#include "script/parser.h"
#include "script/script_calls.h"
#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "nodes/serialcom.h"
#include "base/text/floatformat.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "app/runloop.h"

namespace {

// The returned test keeps a reference to the parser and reads its flags afresh at each call, so
// the parser must outlive it.
std::function<bool()> StopOf(Parser& top) {
  return [&top] { return (top.Flags() & sfStop) != 0; };
}

// Only the main thread touches instruments; a script thread asks it.
template <class F>
bool OnMain(Parser& top, F&& work) {
  // Callers pass work that captures their locals by reference, so it must not run after this
  // returns.
  return CallOnMainThread(std::forward<F>(work), StopOf(top));
}

// Both callers hold the list lock while the fields are read.
void Describe(const Gadget& g, ScriptInstrument& out) {
  out.handle = g.id;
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

// The ranges are checked before the casts narrow the numbers: port 65536 would otherwise wrap to
// port 0 and reach the wrong point.
bool ToAddress(const ScriptPoint& p, PortAddress& a) {
  if (p.node < 0 || p.node >= kMaxNodes || p.port < 0 || p.port > 0xFFFF || p.type < 0 || p.type >= kPortTypes)
    return false;
  a = PortAddress{static_cast<uint16_t>(p.node), static_cast<uint16_t>(p.port), static_cast<uint8_t>(p.type)};
  return true;
}

}  // namespace

// ---------------------------------------------------------------- logs, files, clocks

// ---------------------------------------------------------------- points and nodes

ScriptReading ProgramScriptHost::ReadPoint(const ScriptPoint& point, bool mark) {
  PortAddress a;
  if (!ToAddress(point, a)) return ScriptReading{};
  const PortReading r = ReadPortValue(a, mark);
  return ScriptReading{r.value, r.none, r.stale};
}

bool ProgramScriptHost::WritePort(const ScriptPoint& point, int32_t value) {
  PortAddress a;
  // True says only that the address was in range; the outcome of the write itself is not reported.
  if (!ToAddress(point, a)) return false;
  ::WritePort(a, value);
  return true;
}

// An address match wins over a name match, so a text that fits one node's address and another's
// name gives the first. Any result of kMaxNodes or more counts as not found.
int ProgramScriptHost::FindNode(const std::string& addressOrName) {
  if (addressOrName.empty()) return -1;
  const uint16_t byAddress = FindNodeByAddress(addressOrName, 0xFFFF);
  if (byAddress < kMaxNodes) return byAddress;
  const uint16_t byName = FindNodeByName(addressOrName);
  if (byName < kMaxNodes) return byName;
  return -1;
}

int32_t ProgramScriptHost::PortRawMax(int node) {
  if (node < 0 || node >= kMaxNodes) return 0;
  // Port 0 of the analogue inputs stands for the whole node here.
  return ::PortRawMax(PortAddress{static_cast<uint16_t>(node), 0, ANALOGUE_IN});
}

uint32_t ProgramScriptHost::NodeIpAddress(int node) {
  if (node < 0 || node >= kMaxNodes) return 0;
  std::string host;
  {
    // The host name is copied out under the lock and the lock dropped before the lookup, because
    // getaddrinfo can block for long and would hold up everyone needing the node list.
    ListLockGuard lock;
    const COMMS* n = NodeTable[node];
    if (!n || !n->fhNode || n->Protocol.load() != kProtocolFieldhub) return 0;
    host = n->fhNode->Host();
  }
  if (host.empty()) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
  uint32_t result = 0;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    const uint32_t h = ntohl(in->sin_addr.s_addr);
    // Low byte is the first octet.
    result = ((h >> 24) & 0xFF) | ((h >> 8) & 0xFF00) | ((h << 8) & 0xFF0000) | ((h << 24) & 0xFF000000u);
    break;
  }
  // The loop ends with a break and not a return so that the list is freed here.
  freeaddrinfo(found);
  return result;
}

// ---------------------------------------------------------------- instruments

bool ProgramScriptHost::Instrument(Parser& top, ScriptGadget handle, ScriptInstrument& out) {
  if (!handle) return false;
  bool ok = false;
  OnMain(top, [&] {
    ListLockGuard lock;
    if (const Gadget* g = GadgetById(handle)) {
      Describe(*g, out);
      ok = true;
    }
  });
  return ok;
}

int ProgramScriptHost::ChannelOffset(Parser& top, ScriptGadget handle, int channel) {
  // With no such instrument, or when the call is given up, the channel number itself is the
  // answer.
  int offset = channel;
  OnMain(top, [&] {
    if (const Gadget* g = GadgetById(handle)) offset = g->ChannelOffset(channel);
  });
  return offset;
}

// A zero handle starts at the head of the list. An empty rest of the list still gives true; false
// means the starting instrument was not found or the walk never ran.
bool ProgramScriptHost::ForEachInstrument(Parser& top, ScriptGadget after,
                                          const std::function<bool(const ScriptInstrument&)>& visit) {
  bool valid = false;
  OnMain(top, [&] {
    ListLockGuard lock;
    const Gadget* from = nullptr;
    if (after) {
      from = GadgetById(after);
      if (!from) return;
    }
    valid = true;
    // One record is refilled for each instrument, so a visitor must copy what it wants to keep. It
    // runs on the main thread with the list lock held, and ends the walk by returning true.
    ScriptInstrument record;
    for (const Gadget* g = from ? from->next : GadgetList; g; g = g->next) {
      if (g->Has(gsDeleted)) continue;
      Describe(*g, record);
      if (visit(record)) break;
    }
  });
  return valid;
}

bool ProgramScriptHost::SetInstrumentCaption(Parser& top, ScriptGadget handle, const std::string& caption) {
  if (!handle) return false;
  bool ok = false;
  OnMain(top, [&] {
    Gadget* g = GadgetById(handle);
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
          // The handle is looked up again because the instrument may have gone between the posting
          // and this turn.
          if (Gadget* live = GadgetById(handle)) live->DoAction(gaApply);
        },
        true);
  });
  return ok;
}

bool ProgramScriptHost::ComboSelectionText(Parser& top, ScriptGadget handle, std::string& text) {
  if (!handle) return false;
  bool ok = false;
  OnMain(top, [&] {
    const Gadget* g = GadgetById(handle);
    if (!g) return;
    ok = true;
    // An instrument of another kind gives an empty text but still true, since the handle was
    // found.
    if (g->kind != gkDropMenu) {
      text.clear();
    } else if (const auto& read = ScriptCombos().text) {
      text = read(*g);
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
    // Cycling is switched off first, or the run loop's tick would soon step away from the page the
    // script chose.
    PageCycling = false;
    ShowGadgetPage(page);
  });
}

int ProgramScriptHost::EventState(const std::string& identifier) { return EventStateOf(identifier); }

bool ProgramScriptHost::SendToSerialPort(int com, const std::string& text) { return ::SendToSerialPort(com, text); }

int ProgramScriptHost::SendCrestron(bool knob, int id, double value) {
  return SendCrestronValue(id, static_cast<float>(value), knob) ? 0 : -1;
}

bool ProgramScriptHost::PlaySoundFile(Parser& top, const std::string& file) {
  // Only the main thread knows whether the sound started (an audio device,
  // a player): a script thread waits for its answer, until a stop or for
  // kSoundAnswerWait while the main thread has not taken the call.
  using std::chrono::steady_clock;
  // The deadline is fixed once, before the call, on a clock that setting the system time does not
  // move.
  const auto until = steady_clock::now() + kSoundAnswerWait;
  bool played = false;
  CallOnMainThread([&] { played = ServiceScriptHost::PlaySoundFile(top, file); },
                   [&top, until] { return (top.Flags() & sfStop) != 0 || steady_clock::now() >= until; });
  return played;
}

// ---------------------------------------------------------------- persistent variables

void ProgramScriptHost::FixQelFile(const std::string& path) {
  // The flag makes QelFile keep to this path; until then it follows the global QelFilePath at each
  // call.
  fixed_ = true;
  qelFile_ = path;
}

std::string ProgramScriptHost::QelFile() const { return fixed_ ? qelFile_ : QelFilePath; }

namespace {

std::string NvsNameOf(const ProgramScriptHost& host, const Parser& parser) {
  // The key stays 0 for a script without an owning instrument; otherwise it is made from the
  // owner's page, node and port index.
  uint32_t key = 0;
  if (const Gadget* owner = parser.Owner()) key = NvsOwnerKey(owner->page, owner->port.node, owner->port.index);
  return NvsFileName(host.QelFile(), parser.ScriptName(), key);
}

}  // namespace

void ProgramScriptHost::LoadNonVolatile(Parser& parser, int symbol) {
  if (!parser.NvsLoaded()) {
    const std::string name = NvsNameOf(*this, parser);
    parser.NvsBuffer() = name.empty() ? std::string() : ReadWholeFile(AbsolutePath(name));
    // Set even when nothing was read, so later symbols do not try the file again.
    parser.NvsLoaded() = true;
  }
  if (parser.NvsBuffer().empty()) return;
  ApplyNvsValues(parser, symbol, parser.NvsBuffer());
}

void ProgramScriptHost::SaveNonVolatiles(Parser& parser) {
  // A parser that never loaded its stored values must not save, or it would replace them with
  // values that did not start from the file.
  if (!AppStarted.load() || !parser.NvsLoaded() || parser.SymbolCount() < 1 || parser.ScriptName().empty()) return;
  const std::string name = NvsNameOf(*this, parser);
  if (name.empty()) return;
  const std::string text = NvsFileText(parser);
  if (text.empty()) return;
  // The whole file is replaced; a failed write leaves the last one intact.
  const std::string temporary = name + ".tmp";
  // The rename is tried only after a complete write; if either step fails the temporary file is
  // removed.
  if (!WriteBufferToFile(text.data(), temporary, static_cast<long>(text.size()), "wb") ||
      !RenameFileApp(temporary, name))
    DeleteFileForced(temporary);
}

// ---------------------------------------------------------------- services

ScriptComboHooks& ScriptCombos() {
  // Created at the first call and shared by all callers; ComboSelectionText falls back to the
  // instrument's own text while no reader is set.
  static ScriptComboHooks hooks;
  return hooks;
}
