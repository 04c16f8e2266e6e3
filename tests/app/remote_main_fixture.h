// The real main window, seen and clicked through its web server as a browser
// would, on a port the suite picks once.
#pragma once
#include "app/mainform_fixture.h"
#include "app/remote_browser.h"

#include "app/web/webserver.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "support/process.h"

class RemoteMainSuite : public MainFormSuite, public RemoteBrowser {
 protected:
  RemoteMainSuite() : RemoteBrowser(port_) {}
  // For the suite's SetUpTestSuite: the window under the name, and the port.
  static void OpenRemoteForm(const char* name) {
    OpenForm(name);
    ASSERT_TRUE(AppStarted.load());
    port_ = FreePort();
  }
  static void TearDownTestSuite() {
    DestroyWebServer();
    ServerActive = false;
    CloseForm();
  }
  inline static int port_ = 0;
};
