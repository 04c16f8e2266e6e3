// A plant keeps running while a box that the tick raised waits for its
// answer: the real main window on a Modbus slave whose register the test
// moves and a Fieldhub emulator, an event on the register and a Graph, seen
// and answered through the web server as a browser would.
#include "app/remote_main_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/web/webserver.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/widgets/mbox_ui.h"
#include "events/events.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "support/modbus_control.h"
#include "support/process.h"
#include "support/python_peer.h"
#include "support/qel_sections.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLevelRegister = 2;  // input register the event and the Graph watch
constexpr int kLevel = 1500;
constexpr int kPumpCoil = 5;    // the event's output
constexpr int kButtonCoil = 7;  // the push button the viewer clicks

std::string PlantFile(int modbus, int fieldhub, int web) {
  std::string t;
  auto add = [&t](const std::string& line) { t += line + "\r\n"; };
  auto instrument = [&t](int n, const char* type, int left, int top, int width, int height, int port, int ptype) {
    t += InstrumentSection({.n = n,
                            .type = type,
                            .page = 1,
                            .left = left,
                            .top = top,
                            .width = width,
                            .height = height,
                            .caption = "Level;Pump",
                            .full = 3000,
                            .port = port,
                            .ptype = ptype});
  };
  add("[QEL]");
  add("Revision=1.168");
  add("[Page1]");
  add("PageName=Plant");
  add("Colour=#E0E0E0");
  add("BackGround=none");
  add("[Server]");
  add("ServerPort=" + std::to_string(web));
  add("ServerActive=1");
  add("[Boxes]");
  add("max_box=1");
  add("[Box0]");
  add("Protocol=2");
  add("COM=0");
  add("name=Tank slave");
  add("poll=0.1");
  add("Addr=#1");
  add("TCP_IP=127.0.0.1:" + std::to_string(modbus));
  add("[Box1]");
  add("Protocol=0");
  add("name=Pump house hub");
  add("poll=1");
  add("IP=127.0.0.1:" + std::to_string(fieldhub));
  add("Num_Inputs=16");
  add("Num_Outputs=16");
  // One record a tick (6 s a division of 60 records).
  instrument(0, "Graph", 40, 40, 400, 200, kLevelRegister, 0);
  add("NumPorts=1");
  add("interval=6");
  add("LogFile=");
  instrument(1, "PushButton", 40, 300, 120, 40, kButtonCoil, 3);
  t += LevelEventSection(0, "Level high", 0, kLevelRegister, kLevel, 60000, 0, kPumpCoil);
  return t;
}

Gadget* FirstOfKind(int kind) {
  for (Gadget* g = GadgetList; g; g = g->next)
    if (g->kind == kind) return g;
  return nullptr;
}

class PlantUnderABox : public RemoteMainSuite {
 protected:
  static void SetUpTestSuite() { OpenRemoteForm("tickbox"); }
  void SetUp() override {
    ASSERT_GT(slave_.port(), 0) << slave_.output();
    ASSERT_TRUE(hub_.ok());
    ASSERT_TRUE(slave_.Set("ir", kLevelRegister, kLevel - 200));
    // The program's own box, queued inside the tick as in the program.
    InstallMessageBox();
    ResetUsers();
    home_->write("configs/plant.qel", PlantFile(slave_.port(), hub_.port(), port_));
    OpenConfig("configs\\plant.qel");
    ServerPort = port_;
    ServerActive = true;
    RestartWebServer();
    ASSERT_EQ(WebServerPort(), port_);
    ASSERT_NE(FirstOfKind(gkGraph), nullptr);
    ASSERT_NE(FirstOfKind(gkPushButton), nullptr);
    ASSERT_NE(EventTable[0], nullptr);
  }
  void TearDown() override {
    MessageBoxes().show = &RecordMessage;
    MessageBoxes().post = nullptr;
    CloseConfig();
  }

  static std::string BoxText() {
    return Read<std::string>([] { return Box() ? Box()->Text->text().toStdString() : std::string(); });
  }
  // Calls done() every 50 ms until it holds or the seconds are up.
  static bool Within(int seconds, const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Node 2, on the Fieldhub emulator, logged on within 10 s.
  static bool HubLoggedOn() {
    return Within(10, [] {
      return Read<bool>([] { return GetNode(1) && GetNode(1)->fhNode && GetNode(1)->fhNode->IsLoggedOn(); });
    });
  }
  static int EventState() {
    return Read<int>([] { return int(EventTable[0]->state.load()); });
  }
  // The Graph's records since the time (of ClockTime), and the widest gap
  // between two of them in milliseconds.
  static void GraphSince(double since, size_t& records, double& widestMs) {
    OnMain([&] {
      records = 0;
      widestMs = 0;
      double previous = 0;
      for (const LogRecord& r : FirstOfKind(gkGraph)->view.chart.records) {
        if (r.time < since) continue;
        if (records++ > 0) widestMs = std::max(widestMs, (r.time - previous) * 86400000.0);
        previous = r.time;
      }
    });
  }

  // While the box is up: the node is read, the event follows the register
  // both ways and writes its coil, the Graph records every tick, and the
  // screen picture shows the box.
  void PlantRunsUnderTheBox(const Picture& before) {
    const QRect at = Read<QRect>([] { return Box()->geometry(); });
    const double since = Read<double>([] { return ClockTime(); });
    ASSERT_TRUE(slave_.Set("ir", kLevelRegister, kLevel + 300));
    EXPECT_TRUE(Within(10, [&] { return EventState() == 1 && slave_.Get("co", kPumpCoil) == 1; }))
        << "the event did not come on under the box";
    ASSERT_TRUE(slave_.Set("ir", kLevelRegister, kLevel - 300));
    EXPECT_TRUE(Within(10, [&] { return EventState() == 0 && slave_.Get("co", kPumpCoil) == 0; }))
        << "the event did not go off under the box";
    size_t records = 0;
    double widest = 0;
    // A slow machine may have swung the register in fewer ticks than that.
    Within(10, [&] {
      GraphSince(since, records, widest);
      return records > 10u;
    });
    EXPECT_GT(records, 10u);
    EXPECT_LT(widest, 2000.0) << "the Graph has a gap";
    double most = 0;
    for (int i = 0; i < 50 && most <= 30.0; ++i) {
      most = std::max(most, Fetch().differenceIn(before, at.adjusted(2, 2, -2, -2)));
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(most, 30.0) << "the box never showed in /screen.jpg";
    EXPECT_TRUE(Read<bool>([] { return Box() != nullptr; })) << "the box went before its answer";
  }

  ModbusSlave slave_;
  PythonPeer hub_{PeerScript("fieldhub_emulator.py")};
};

}  // namespace

// A viewer's click on a push button is refused in a box from inside the
// tick; the plant goes on under it, and the browser's OK closes it.
TEST_F(PlantUnderABox, AViewersRefusedClickAnsweredRemotely) {
  LogOnUser(1);  // the Default Viewer
  Browse([&] {
    const Picture before = Fetch();
    Click(Read<QPoint>([] { return CentreOf(GadgetControl(FirstOfKind(gkPushButton))); }));
    ASSERT_TRUE(Within(5, [] { return Read<bool>([] { return Box() != nullptr; }); }));
    EXPECT_NE(BoxText().find("privileges\nrequired for that operation"), std::string::npos) << BoxText();
    PlantRunsUnderTheBox(before);
    EXPECT_EQ(slave_.Writes("co", kButtonCoil), 0) << "the viewer's click was written";
    Click(Read<QPoint>([] { return CentreOf(Box()->OK); }));
    EXPECT_TRUE(WaitFor([] { return Box() == nullptr; })) << "the remote OK did not close the box";
  });
}

// The Fieldhub configuration transfer ends in a box from inside the tick;
// the plant goes on under it until the box closes itself after 20 s.
TEST_F(PlantUnderABox, AFieldhubGetConfigCompletionTimesOut) {
  Browse([&] {
    ASSERT_TRUE(HubLoggedOn()) << "the Fieldhub emulator was never logged on to";
    const Picture before = Fetch();
    OnMain([] { GetNode(1)->fhNode->GetConfig(); });
    ASSERT_TRUE(Within(20, [] { return Read<bool>([] { return Box() != nullptr; }); }));
    const auto shown = Clock::now();
    EXPECT_EQ(BoxText(), "Get Fieldhub config\nComplete.");
    PlantRunsUnderTheBox(before);
    EXPECT_TRUE(Within(25, [] { return Read<bool>([] { return Box() == nullptr; }); })) << "the box did not time out";
    EXPECT_GE(Clock::now() - shown, 15s) << "closed long before its time-out";
  });
}

// A Send Config whose node dies midway ends, once the node's reply watchdog
// has given up on it, in a box from inside the tick that says so; the plant
// goes on under it, and the browser's OK closes it.
TEST_F(PlantUnderABox, AFieldhubSendConfigToANodeThatDiesEndsInABox) {
  Browse([&] {
    ASSERT_TRUE(HubLoggedOn()) << "the Fieldhub emulator was never logged on to";
    const Picture before = Fetch();
    OnMain([] { GetNode(1)->fhNode->SetConfig(); });
    ASSERT_TRUE(Within(10, [&] {
      for (const PeerRequest& r : hub_.Requests())
        if (r.frame.size() > 2 && r.frame[2] == 't') return true;
      return false;
    })) << "the transfer never got under way";
    hub_.Stop();
    ASSERT_TRUE(Within(60, [] { return Read<bool>([] { return Box() != nullptr; }); })) << "no box after the node died";
    EXPECT_EQ(BoxText(), "Set Fieldhub config\nAborted.");
    EXPECT_FALSE(Read<bool>([] { return GetNode(1)->fhNode->setConfigBusy != 0; }));
    const std::string log = home_->logs();
    EXPECT_NE(log.find("Node 2: Set config aborted"), std::string::npos) << log;
    EXPECT_EQ(log.find("Set config complete"), std::string::npos) << log;
    PlantRunsUnderTheBox(before);
    Click(Read<QPoint>([] { return CentreOf(Box()->OK); }));
    EXPECT_TRUE(WaitFor([] { return Box() == nullptr; })) << "the remote OK did not close the box";
  });
}
