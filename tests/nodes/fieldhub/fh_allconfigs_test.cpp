// Configuration transfers to every logged-on Fieldhub node, and the question
// before sending.
#include "nodes/fieldhub/fh_allconfigs.h"

#include "base/dialogs/msgbox.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/node_fixture.h"

#include <vector>

namespace {

// Checks the two transfers that go to all nodes at once: sending asks a question first and goes on
// when the answer is OK, while fetching starts without a question. A recording function takes the
// place of the message box, giving the answer set here and keeping the text it was asked. Of three
// nodes two are logged on, so a result of 2 shows that the third was skipped.
int g_answer = kMbResultOk;
std::vector<std::string> g_asked;

int Answer(const std::string& text, int) {
  g_asked.push_back(text);
  return g_answer;
}

class AllConfigsTest : public NodeTest {
 protected:
  // g_answer keeps its value from test to test, so a test that depends on it sets it first.
  void SetUp() override {
    NodeTest::SetUp();
    g_asked.clear();
    MessageBoxes().show = &Answer;
    for (int i : {0, 2, 5}) CreateNode(i, 0, kProtocolFieldhub, nullptr);
    NodeTable[0]->fhNode->SetLoggedOn();
    NodeTable[5]->fhNode->SetLoggedOn();  // node 2 is not logged on
  }
  void TearDown() override {
    MessageBoxes().show = nullptr;
    NodeTest::TearDown();
  }
  static int Queued(int node) { return NodeTable[node]->queueLength.load(); }
};

TEST_F(AllConfigsTest, SetAllSendsOnlyOnOk) {
  const std::string question = "Send stored Config\nto ALL Fieldhubs,\nare you sure?";
  // A box that times out counts as a refusal, just like No.
  for (int answer : {kMbResultNo, kMbResultTimeout}) {
    g_answer = answer;
    g_asked.clear();
    EXPECT_EQ(SetAllFieldhubConfigs(), 0);
    ASSERT_EQ(g_asked, std::vector<std::string>{question});
    for (int n : {0, 2, 5}) EXPECT_EQ(Queued(n), 0) << answer;
    EXPECT_EQ(CountOf(SystemLogText(), "SetAllConfigsClick"), 0);
  }
  g_answer = kMbResultOk;
  EXPECT_EQ(SetAllFieldhubConfigs(), 2);
  EXPECT_TRUE(NodeTable[0]->fhNode->setConfigBusy);
  EXPECT_TRUE(NodeTable[5]->fhNode->setConfigBusy);
  EXPECT_GT(Queued(0), 0);
  EXPECT_EQ(Queued(2), 0);
  EXPECT_EQ(CountOf(SystemLogText(), ">  SetAllConfigsClick\r\n"), 1);
}

TEST_F(AllConfigsTest, GetAllAsksEveryLoggedOnNode) {
  EXPECT_EQ(GetAllFieldhubConfigs(), 2);
  EXPECT_TRUE(g_asked.empty());
  EXPECT_TRUE(NodeTable[0]->fhNode->getConfigBusy);
  EXPECT_FALSE(NodeTable[2]->fhNode->getConfigBusy);
  EXPECT_TRUE(NodeTable[5]->fhNode->getConfigBusy);
  EXPECT_EQ(CountOf(SystemLogText(), ">  GetAllConfigsClick\r\n"), 1);
}

}  // namespace
