// The node windows as the main window opens them: the Edit and View menus
// and the node LEDs.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>

#include "app/mainform_fixture.h"
#include "app/screen_ui.h"
#include "base/system/appstate.h"
#include "nodes/monitor_ui.h"
#include "nodes/nodeconfig_ui.h"
#include "nodes/nodetable.h"

namespace {

class NodeWindows : public MainFormSuite {
 protected:
  static void SetUpTestSuite() {
    OpenForm("nodewindows");
    ASSERT_TRUE(AppStarted.load());
  }
  static void TearDownTestSuite() { CloseForm(); }
  void TearDown() override { DeleteAllNodes(); }
};

}  // namespace

TEST_F(NodeWindows, MenusAndLedsOpenThem) {
  LogOnLevel(15);
  CreateNode(2, 0, kProtocolFieldhub, nullptr);
  form_->MenuAction("Em_FH_Config")->trigger();
  ASSERT_EQ(OpenWindows<TFH_DlgForm>().size(), 1u);
  form_->MenuAction("Em_FH_Config")->trigger();
  EXPECT_EQ(OpenWindows<TFH_DlgForm>().size(), 1u);  // one dialog at a time
  OpenWindows<TFH_DlgForm>()[0]->close();

  form_->MenuAction("Vm_RawData")->trigger();
  QMetaObject::invokeMethod(form_, "NodeLEDMouseDown", Q_ARG(int, 2), Q_ARG(Qt::MouseButton, Qt::LeftButton));
  ASSERT_EQ(ViewDataWindows().size(), 2u);
  EXPECT_EQ(ViewDataWindows()[0]->Box->currentIndex(), 2);
  EXPECT_EQ(ViewDataWindows()[0]->parentWidget(), form_);
  // Another click on a node's LED brings that node's window forward instead
  // of opening one more at the same place.
  TViewData* nodeTwo = ViewDataWindows()[0];
  TViewData* nodeZero = ViewDataWindows()[1];
  for (int node : {2, 0, 2}) {
    QMetaObject::invokeMethod(form_, "NodeLEDMouseDown", Q_ARG(int, node), Q_ARG(Qt::MouseButton, Qt::LeftButton));
    ASSERT_EQ(ViewDataWindows().size(), 2u) << node;
    ASSERT_FALSE(ScreenWindows().empty());
    EXPECT_EQ(ScreenWindows().back(), node == 2 ? nodeTwo : nodeZero) << node;
  }
  // A window turned to another node no longer counts as the old node's.
  nodeTwo->Box->setCurrentIndex(1);
  QMetaObject::invokeMethod(form_, "NodeLEDMouseDown", Q_ARG(int, 2), Q_ARG(Qt::MouseButton, Qt::LeftButton));
  EXPECT_EQ(ViewDataWindows().size(), 3u);

  form_->MenuAction("Vm_Messages")->trigger();
  ASSERT_NE(CommsWindow(), nullptr);
  EXPECT_EQ(CommsWindow()->Node->currentIndex(), 0);
  QMetaObject::invokeMethod(form_, "NodeLEDMouseDown", Q_ARG(int, 2), Q_ARG(Qt::MouseButton, Qt::RightButton));
  EXPECT_EQ(OpenWindows<TViewMsg>().size(), 1u);
  EXPECT_EQ(CommsWindow()->Node->currentIndex(), 3);
  EXPECT_TRUE(IsNodeTraced(2));
  EXPECT_FALSE(IsNodeTraced(1));

  while (!ViewDataWindows().empty()) delete ViewDataWindows().front();
  delete CommsWindow();
  EXPECT_FALSE(IsNodeTraced(2));
}
