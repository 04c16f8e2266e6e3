/*
 * Checks how a typed web address is made complete and how it is wrapped in a small HTML page with
 * a frame. An address without a scheme gets http, a relative file path becomes absolute with
 * forward slashes, and the result is escaped into a numbered page in the temporary folder.
 */
#include "pages/instruments/webwin.h"

#include <gtest/gtest.h>

#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "platform/home.h"
#include "support/test_support.h"

TEST(WebWin, AddressesAreNormalised) {
  TempHome home;
  home.write("media/page.html", "<p>x</p>");
  // Built at run time because the temporary home differs from run to run.
  const std::string folder = ToForwardSlashes(OsPath(AbsolutePath("media")));
  struct Case {
    const char* url;
    std::string expected;
  } cases[] = {
      {"www.example.org/x", "http://www.example.org/x"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"HTTP://Host/A", "HTTP://Host/A"},
      {"https://host/", "https://host/"},
      {"file://C:/pages/a.htm", "file://C:/pages/a.htm"},
      {"file:///srv/www/a.html", "file:///srv/www/a.html"},
      {"FILE://media/page.html", "file://" + folder + "/page.html"},
      {"file://media\\page.html", "file://" + folder + "/page.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseWebUrl(c.url), c.expected) << c.url;
}

TEST(WebWin, WrapperEscapesTheAddressAndCounts) {
  // The address sits in a single-quoted attribute, so an unescaped quote would end it early.
  EXPECT_EQ(WebWrapperPage("http://h/?a=1&b='x'><script>"),
            "<HTML><BODY LEFTMARGIN=0 TOPMARGIN=0>\r\n<IFRAME SRC='http://h/?a=1&amp;b=&#39;x&#39;&gt;&lt;script&gt;' "
            "height='100%' width='100%' align=top border=0 scrolling=auto>\r\n</BODY></HTML>");
  TempHome home;
  TempFolder = home.file("tmp");
  // The counter is global; without the reset the file numbers would depend on earlier tests.
  ResetWebWrapperCounter();
  const std::string first = WriteWebWrapper("http://a/");
  const std::string second = WriteWebWrapper("http://b/");
  EXPECT_EQ(first, home.file("tmp/tmpwebwin_0.html"));
  EXPECT_EQ(second, home.file("tmp/tmpwebwin_1.html"));
  EXPECT_EQ(home.read("tmp/tmpwebwin_1.html"), WebWrapperPage("http://b/"));
}
