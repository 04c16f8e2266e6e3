/*
 * Builds a large synthetic configuration in the program's global state and saves it through the
 * regular config writer. Nodes come first, then instruments and events, whose port addresses refer
 * to those nodes by index. Instruments and causes are spread by modulo and division, so the load
 * falls evenly over the nodes.
 */
#include "tools/fullscale.h"

#include "app/sections.h"
#include "base/config/config.h"
#include "events/events.h"
#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"

namespace {

const int kKinds[] = {gkMeter270, gkHBar, gkTankV, gkValueInd, gkLabel, gkLED, gkGraph, gkThermometer, gkVBar, gkDial};
constexpr int kPerPage = kFullScaleInstruments / kFullScalePages;  // 10 across, 5 down
constexpr int kRegisters = 50;                                     // input registers asked of each node

}  // namespace

void MakeFullScale(const std::vector<int>& ports) {
  for (int n = 0; n < kFullScaleNodes; ++n) {
    COMMS* node = CreateNode(uint16_t(n), 0, kProtocolModbusTcp, nullptr);
    if (!node || !node->comNode) continue;
    node->SetName("Simulator node " + std::to_string(n + 1));
    node->poll = 3;  // the shortest a file holds: 0.3 s
    node->comNode->Addr = 1;
    // With ten ports, node 23 gets ports[3]; an empty list falls back to 502, which also avoids a
    // modulo by zero.
    const int port = ports.empty() ? 502 : ports[size_t(n) % ports.size()];
    node->comNode->SetTcpAddress("127.0.0.1:" + std::to_string(port));
  }
  for (int i = 0; i < kFullScaleInstruments; ++i) {
    // The 10 must match the length of kKinds. As a row also holds ten, each column shows a single
    // kind.
    const int kind = kKinds[i % 10];
    Gadget* g = NewGadget(kind, 1 + i / kPerPage, "");
    if (!g) continue;
    const int slot = i % kPerPage;
    g->view.left = 10 + (slot % 10) * 126;
    g->view.top = 10 + (slot / 10) * 156;
    g->view.width = 120;
    g->view.height = 150;
    // The node changes fastest, the register once per round of nodes: instrument index 234 reads
    // register 2 of node 34.
    g->port = PortAddress{uint16_t(i % kFullScaleNodes), uint16_t((i / kFullScaleNodes) % kRegisters), ANALOGUE_IN};
    g->caption = "Instrument " + std::to_string(i + 1);
    // The span the simulators sweep (tools/modbus_sim.py, the bench's slaves).
    g->range = ScaleRange{0, 1000, 0.0, 100.0};
    if (kind == gkGraph) g->interval = 10;  // 10 s a division: a record every 167 ms
  }
  InitEvents();
  // Indexed by cause, so it needs at least kEventCauses entries.
  const uint8_t logics[] = {kLogicAnd, kLogicAnd, kLogicNand, kLogicOr, kLogicAnd, kLogicNor, kLogicAnd, kLogicOr};
  for (int k = 0; k < kFullScaleEvents; ++k) {
    Ev& s = Scratch();
    s.Reset(k);
    s.name = "Event " + std::to_string(k + 1);
    s.enabled = 1;
    s.log = 0;
    for (int c = 0; c < kEventCauses; ++c) {
      EVCAUSE& cause = s.cause[c];
      // Numbers the causes across all events: with 8 causes each, event 37, cause 5 gives 301,
      // hence node 1, register 3.
      const int at = k * kEventCauses + c;
      cause.name = "Cause " + std::to_string(c + 1);
      cause.Logic = logics[c];
      cause.point =
          PortAddress{uint16_t(at % kFullScaleNodes), uint16_t((at / kFullScaleNodes) % kRegisters), ANALOGUE_IN};
      cause.range = ScaleRange{0, 4095, 0.0, 5.0};
    }
    s.effect[0].type = kEffectOutput;
    s.effect[0].point = PortAddress{0, uint16_t(k), QELVAR};
    s.effect[0].on_value = 1;
    s.effect[0].off_value = 0;
    s.effect[0].off_enabled = 1;
    CommitScratchEvent();
  }
}

bool WriteFullScale(const std::string& qelPath, const std::vector<int>& ports) {
  RegisterConfigSections();
  MakeFullScale(ports);
  // Set before saving, since LoadSaveConfig is passed only a direction; it stays set afterwards.
  QelFilePath = qelPath;
  return LoadSaveConfig(Direction::Save);
}
