/*
 * Checks that nodes survive the trip to a configuration file and back, and what loading makes of
 * absent or impossible values. The helpers run SaveNodes and LoadNodes over a Db in the test's
 * home directory, and the tests then look at the global node table or at the text of the file.
 * Loading replaces the whole table, so one test can load several files in turn. Comparing complete
 * files catches any key that is lost, added or reordered on the way.
 */
#include "nodes/nodefile.h"

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/vel_node.h"
#include "node_fixture.h"
#include "base/files/db.h"

namespace {

// Save and Load take a bare file name and put it in the configs directory. LoadText lets a test
// write out just the keys it needs.
class NodeFileTest : public NodeTest {
 protected:
  std::string Save(const std::string& name) {
    {
      Db db("configs\\" + name, Direction::Save);
      EXPECT_FALSE(db.OpenFailed());
      SaveNodes(db);
      EXPECT_TRUE(db.Flush(true));
    }
    return home.read("configs/" + name);
  }
  void Load(const std::string& name) {
    Db db("configs\\" + name, Direction::Load);
    EXPECT_FALSE(db.OpenFailed());
    LoadNodes(db);
  }
  void LoadText(const std::string& text) {
    home.write("configs/in.qel", text);
    Load("in.qel");
  }
};

// The path to the source tree is set by the build, so the test does not depend on the directory it
// is run from.
const std::string kFixture = std::string(QEL_TEST_SOURCE_DIR) + "/tests/nodes/fixtures/nodes.qel";

}  // namespace

TEST_F(NodeFileTest, FixtureRoundTripForEveryProtocol) {
  const std::string fixture = ReadOsFile(kFixture);
  ASSERT_FALSE(fixture.empty());
  home.write("configs/fixture.qel", fixture);
  Load("fixture.qel");

  EXPECT_EQ(max_box, 12);
  COMMS* fh = GetNode(0);
  ASSERT_TRUE(fh && fh->fhNode);
  EXPECT_EQ(fh->name, "Boiler House");
  EXPECT_EQ(fh->poll, 25);
  // Loading starts the counter at the poll period minus the node's index, here 25 - 0. Nodes with
  // equal periods thus come due on different ticks instead of all at once.
  EXPECT_EQ(fh->ticksSincePoll, 25);
  EXPECT_EQ(fh->fhNode->IP, "192.168.1.20:8080");
  EXPECT_EQ(fh->fhNode->timezone, -5);
  // Values with an equals sign or, as in the serial message below, a line break must come through
  // whole.
  EXPECT_EQ(fh->fhNode->FTP_Password, "se=cret");
  EXPECT_EQ(fh->fhNode->input_portconv[0], 2);
  EXPECT_EQ(fh->fhNode->input_portconv[15], 10);
  EXPECT_EQ(fh->fhNode->conversions[2].name, "Temp");
  EXPECT_DOUBLE_EQ(fh->fhNode->conversions[2].range.scale_max, 123.456);
  EXPECT_EQ(fh->fhNode->conversions[2].alarm_flags, "10");
  EXPECT_EQ(fh->fhNode->subNodes[0].Type, "F");
  EXPECT_EQ(fh->fhNode->messages[1].SMS, 1);
  EXPECT_EQ(fh->fhNode->messages[0].attach_image, 1);
  EXPECT_EQ(fh->fhNode->serials[3].msg, "Line\r\nTwo");
  EXPECT_EQ(ReadPortName(PortAddress{0, 0, ANALOGUE_IN}), "Flow temp");
  EXPECT_EQ(ReadPortName(PortAddress{0, 15, NODE_VAR}), "Last var");
  EXPECT_EQ(fh->ledColour, kNodeLedFault);

  COMMS* vel = GetNode(1);
  ASSERT_TRUE(vel && vel->velNode);
  EXPECT_EQ(vel->velNode->address, 3);
  EXPECT_EQ(ReadPortName(PortAddress{1, 4, DIGITAL_IN}), "Door");

  COMMS* tcp = GetNode(2);
  ASSERT_TRUE(tcp && tcp->comNode);
  EXPECT_EQ(tcp->Protocol, kProtocolModbusTcp);
  EXPECT_EQ(tcp->comNode->TcpAddress(), "plc.local:1502");
  EXPECT_EQ(tcp->comNode->Addr, 0x11);

  COMMS* rtu = GetNode(5);
  ASSERT_TRUE(rtu && rtu->comNode);
  EXPECT_EQ(rtu->Protocol, kProtocolModbusRtu);
  EXPECT_EQ(rtu->comNode->COM, 4);
  EXPECT_EQ(rtu->comNode->Baudrate, 9600);
  EXPECT_EQ(rtu->comNode->Parity, 'N');
  EXPECT_EQ(rtu->comNode->StopBits, 2);
  EXPECT_EQ(rtu->comNode->FullDuplex, 1);
  EXPECT_EQ(rtu->poll, 3);
  EXPECT_EQ(GetNode(7)->Protocol, kProtocolModbusAscii);
  EXPECT_EQ(GetNode(7)->comNode->DataBits, 7);
  EXPECT_EQ(GetNode(12)->Protocol, kProtocolCrestron);
  EXPECT_EQ(ReadPortName(PortAddress{12, 9, ANALOGUE_OUT}), "Knob 10");

  // Written back byte for byte, and again after a second load.
  EXPECT_EQ(Save("out.qel"), fixture);
  Load("out.qel");
  // The second pass shows that loading the program's own output loses nothing either.
  EXPECT_EQ(Save("out2.qel"), fixture);
}

TEST_F(NodeFileTest, WriteReadWriteIsStableForNewNodes) {
  // Nodes as the dialog makes them: drivers with their first, empty state.
  CreateNode(0, 0, kProtocolFieldhub, nullptr);
  CreateNode(1, 0, kProtocolK8055, nullptr);
  CreateNode(3, 0, kProtocolModbusTcp, nullptr);
  CreateNode(4, 2, kProtocolModbusRtu, nullptr);
  CreateNode(9, 2, kProtocolCrestron, nullptr)->poll = 77;
  GetNode(0)->fhNode->ResetConfig();
  GetNode(0)->fhNode->messages[2].SMS = 1;
  StorePortName(PortAddress{4, 3, STATE}, "Count", true);
  // Port 40 is past the 16 sections that are saved, so this name exists in memory but must be gone
  // after the load.
  StorePortName(PortAddress{4, 40, STATE}, "Not saved", true);
  const std::string first = Save("a.qel");
  Load("a.qel");
  EXPECT_EQ(ReadPortName(PortAddress{4, 3, STATE}), "Count");
  EXPECT_EQ(ReadPortName(PortAddress{4, 40, STATE}), "");
  EXPECT_EQ(GetNode(9)->poll, 77);
  EXPECT_EQ(Save("b.qel"), first);
  // Only the first 16 port-name sections are written, for every protocol.
  EXPECT_EQ(CountOf(first, "[PortName_15]"), 5);
  EXPECT_EQ(CountOf(first, "[PortName_16]"), 0);
  EXPECT_EQ(CountOf(first, "TCP_IP=127.0.0.1:502\r\n"), 1);  // the first address of a TCP node
}

TEST_F(NodeFileTest, NamesOfFreedPagesAreSaved) {
  COMMS* n = CreateNode(0, 1, kProtocolModbusRtu, nullptr);
  StorePortName(PortAddress{0, 2, DIGITAL_OUT}, "Valve", true);
  // Ageing the pages eight times frees them all, as the count of 0 shows. The name must still be
  // found, so saving cannot depend on a page being in memory.
  for (int i = 0; i < 8; ++i) n->AgePages();
  EXPECT_EQ(n->PageCount(), 0);
  EXPECT_NE(Save("n.qel").find("[PortName_2]\r\nAInput=\r\nAOutput=\r\nDInput=\r\nDOutput=Valve\r\n"),
            std::string::npos);
}

TEST_F(NodeFileTest, MissingKeysTakeDefaults) {
  // No [Boxes]: every Box section up to 100 is tried.
  LoadText(
      "[Box3]\r\nProtocol=3\r\npoll=0.1\r\n"
      "[Box98]\r\nname=Far\r\n"
      "[Box100]\r\nProtocol=2\r\n");
  COMMS* rtu = GetNode(3);
  ASSERT_TRUE(rtu && rtu->comNode);
  // 0.1 s is below the minimum and becomes 3 ticks. The counter then starts at 3 - 3 = 0 for node
  // 3.
  EXPECT_EQ(rtu->poll, 3);
  EXPECT_EQ(rtu->ticksSincePoll, 0);
  EXPECT_EQ(rtu->comNode->COM, 1);
  EXPECT_EQ(rtu->comNode->Addr, 1);
  EXPECT_EQ(rtu->comNode->Baudrate, 38400);
  EXPECT_EQ(rtu->comNode->Parity, 'E');
  EXPECT_EQ(rtu->comNode->DataBits, 8);
  EXPECT_DOUBLE_EQ(rtu->InFSDV, 5.0);
  COMMS* far = GetNode(98);
  ASSERT_TRUE(far && far->fhNode);
  EXPECT_EQ(far->name, "Far");
  EXPECT_EQ(far->poll, 10);
  // The start value may be negative: the default of 10 ticks minus index 98 gives -88, so the
  // first poll is due later.
  EXPECT_EQ(far->ticksSincePoll, 10 - 98);
  EXPECT_EQ(far->fhNode->Num_Inputs, 16);
  EXPECT_EQ(far->fhNode->Num_Outputs, 8);
  // Index 100 is past the end of the table, so [Box100] makes no node and 98 stays the highest.
  EXPECT_EQ(max_box, 98);

  // A TCP node without its address key gets the loop-back default.
  LoadText("[Boxes]\r\nmax_box=0\r\n[Box0]\r\nProtocol=2\r\nCOM=0\r\n");
  ASSERT_TRUE(GetNode(0) && GetNode(0)->comNode);
  EXPECT_EQ(GetNode(0)->comNode->TcpAddress(), "127.0.0.1:502");
  EXPECT_EQ(GetNode(98), nullptr);  // every node replaced
}

// A bad value costs just its own key: it is logged once with the default used, and the rest of the
// node still loads. Where the poll period is replaced by 1 s, the node ends up with 10 ticks.
TEST_F(NodeFileTest, BadValuesAreLoggedAndReplaced) {
  LoadText(
      "[Boxes]\r\nmax_box=5000\r\n"
      "[Box0]\r\nProtocol=7\r\nCOM=0\r\npoll=1e12\r\nname=A\r\n"
      "[Box1]\r\nProtocol=3\r\nCOM=250\r\npoll=-4\r\nAddr=#1ff\r\n"
      "[Box2]\r\nProtocol=1\r\nCOM=-3\r\npoll=nan\r\n"
      "[Box3]\r\nProtocol=-1\r\ntimezone=40\r\nInFSDV=inf\r\n"
      "[Box4]\r\nProtocol=2\r\nCOM=100\r\n");
  const std::string log = SystemLogText();
  for (const char* line :
       {"QEL file [Boxes] max_box=5000 out of range, 100 used", "QEL file [Box0] Protocol=7 out of range, 0 used",
        "QEL file [Box0] poll=1e+12 out of range, 1 used", "QEL file [Box1] COM=250 out of range, 1 used",
        "QEL file [Box1] poll=-4 out of range, 1 used", "QEL file [Box1] Addr=511 out of range, 1 used",
        "QEL file [Box2] COM=-3 out of range, 1 used", "QEL file [Box2] poll=nan out of range, 1 used",
        "QEL file [Box3] Protocol=-1 out of range, 0 used", "QEL file [Box3] timezone=40 out of range, 0 used",
        "QEL file [Box3] InFSDV=inf out of range, 5 used", "QEL file [Box4] COM=100 out of range, 1 used"})
    EXPECT_EQ(CountOf(log, line), 1) << line;
  ASSERT_TRUE(GetNode(0) && GetNode(0)->fhNode);
  EXPECT_EQ(GetNode(0)->name, "A");
  EXPECT_EQ(GetNode(0)->poll, 10);
  EXPECT_EQ(GetNode(1)->comNode->COM, 1);
  EXPECT_EQ(GetNode(1)->comNode->Addr, 1);
  EXPECT_EQ(GetNode(1)->poll, 10);
  // For a K8055 node the COM key carries the board address, so the replacement value 1 shows up
  // there.
  EXPECT_EQ(GetNode(2)->velNode->address, 1);
  EXPECT_EQ(GetNode(3)->fhNode->timezone, 0);
  EXPECT_DOUBLE_EQ(GetNode(3)->InFSDV, 5.0);
  EXPECT_EQ(GetNode(4)->comNode->COM, 1);
}
