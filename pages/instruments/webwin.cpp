/*
 * Turns an address into one that a browser frame can load, and writes the small HTML page that
 * frames it. WriteWebWrapper does not normalise, so it expects the result of NormaliseWebUrl.
 */
#include "pages/instruments/webwin.h"

#include <atomic>

#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/text/htmltext.h"
#include "platform/home.h"

namespace {
std::atomic<int> g_counter{0};

bool StartsWith(const std::string& lower, const char* prefix) { return lower.rfind(prefix, 0) == 0; }
}  // namespace

std::string NormaliseWebUrl(const std::string& url) {
  const std::string lower = LowerCase(url);
  if (StartsWith(lower, "file://")) {
    if (url.size() >= 10 && url.compare(8, 2, ":/") == 0) return url;
    const std::string rest = url.substr(7);
    // AbsolutePath keeps an absolute path ("/srv/page.html") as it is.
    return "file://" + ToForwardSlashes(OsPath(AbsolutePath(rest)));
  }
  if (StartsWith(lower, "http://") || StartsWith(lower, "https://")) return url;
  return "http://" + url;
}

std::string WebWrapperPage(const std::string& normalisedUrl) {
  return "<HTML><BODY LEFTMARGIN=0 TOPMARGIN=0>\r\n<IFRAME SRC='" + HtmlEscape(normalisedUrl) +
         "' height='100%' width='100%' align=top border=0 scrolling=auto>\r\n</BODY></HTML>";
}

std::string WriteWebWrapper(const std::string& normalisedUrl) {
  // Each call takes a new number, so a page written earlier in the run is not overwritten unless
  // the counter is reset.
  const std::string name = TempFolder + "\\tmpwebwin_" + std::to_string(g_counter.fetch_add(1)) + ".html";
  const std::string page = WebWrapperPage(normalisedUrl);
  if (!WriteBufferToFile(page.data(), name, long(page.size()), "wt")) return "";
  return OsPath(AbsolutePath(name));
}

void ResetWebWrapperCounter() { g_counter.store(0); }
