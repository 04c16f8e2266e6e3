/*
 * Builds one HTML string in memory and then saves it as a file. BuildSummarySheet drives the work:
 * SummarySheetText joins the head, the node table, the page table, the instrument table and the
 * events in that order, with the writers appending to the same string, and SummarySheetPath
 * derives the target from QelFilePath. The tables read the global PageTable and GadgetList as they
 * stand at the call. The disk is not touched until the whole text exists.
 */
#include "pages/summary.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "events/eventfile.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/pagetable.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/text/htmltext.h"
#include "base/system/locks.h"
#include "base/dialogs/msgbox.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "nodes/porttypes.h"

namespace {

std::string Printf(const char* format, long long a) {
  char text[48];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

// Per cent of the width, 0 for an empty page area.
long long PerCent(int position, int width) { return width > 0 ? (int64_t(position) * 100) / width : 0; }

// Stops inside the open H1 element; SummarySheetText appends the escaped file path straight after
// it and closes the tag.
const char* const kSheetHead =
    "<HTML>\n<HEAD>\n<STYLE><!--\nbody, th, td, h1, h2 {font-family: Courier;}\n"
    "th {text-align: center; background-color: silver;}\ntd {text-align: left;}\n"
    "h1, h2 {font-decoration: underscore;}\n--></STYLE>\n<TITLE>QEL Summary Sheet</TITLE>\n"
    "</HEAD>\n<BODY BGCOLOR=white>\n<CENTER>\n<H1>QEL Summary Sheet for ";

}  // namespace

void WritePagesHtml(std::string& html) {
  html +=
      "<BR>\n<H2>Configured Pages</H2>\n<TABLE BORDER=1 COLS=2><TR><TH>Page</TH><TH>Name</TH>"
      "<TH>Background</TH><TH>Colour</TH><TH>Tile</TH><TH>Stretch</TH></TR>\n";
  for (int page = 1; page <= kMaxPages; ++page) {
    const PAGEDATA& r = PageTable[page];
    char colour[16];
    std::snprintf(colour, sizeof colour, "%06X", unsigned(PageFaceColour(r) & 0xFFFFFF));
    html += "<TR><TD>" + std::to_string(page) + "</TD><TD>" + HtmlEscape(r.name) + "&nbsp;</TD><TD>" +
            HtmlEscape(r.background) + "&nbsp;</TD><TD bgcolor=\"" + colour + "\">" + colour + "</TD><TD>" +
            (r.tile ? "T" : ".") + "</TD><TD>" + (r.wStretch ? "W" : ".") + (r.hStretch ? "H" : ".") +
            (r.excludeCycle ? "X" : ".") + "</TD></TR>\n";
  }
  html += "</TABLE><BR><HR><BR>\n";
}

void WriteGadgetsHtml(std::string& html, int width) {
  html +=
      "<H2>Instruments</H2>\n<TABLE COLS=9 BORDER=1>\n<TR><TH WIDTH=95>Page X%Y%</TH>"
      "<TH WIDTH=150>Instrument Type</TH><TH>Caption</TH><TH>Node</TH><TH>Port</TH>"
      "<TH WIDTH=150>I/O Port Type</TH><TH>Scaler Function</TH><TH>Spoof</TH><TH>Raw range</TH>"
      "<TH>Scale range</TH><TH>Units/Image File/URL</TH><TH WIDTH=150>Remarks</TH>\n</TR>\n";
  // The list is walked once per page, which groups the rows by page and keeps list order within a
  // page. Instruments marked gsDeleted, or with a page number outside 1..kMaxPages, get no row.
  for (int page = 1; page <= kMaxPages; ++page) {
    for (const Gadget* g = GadgetList; g; g = g->next) {
      if (g->page != page || g->Has(gsDeleted)) continue;
      // With a width of 800, a left of 50 gives 5000 / 800 = 6 and prints as "06"; the integer
      // division drops the fraction.
      std::string row = "<TR><TD>" + std::to_string(page) + " " + Printf("%02lld", PerCent(g->view.left, width)) + "," +
                        Printf("%02lld", PerCent(g->view.top, width)) + "</TD>";
      row += "<TD>" + std::string(KindName(g->kind)) + "&nbsp;</TD>";
      row += "<TD>" + HtmlEscape(g->caption) + "&nbsp;</TD>";
      // Node and port index are stored from 0 and shown from 1.
      row += "<TD>" + std::to_string(int(g->port.node) + 1) + "</TD>";
      row += "<TD>" + std::to_string(int(g->port.index) + 1) + "</TD>";
      row += "<TD>" + HtmlEscape(PortTypeName(g->port)) + "</TD>";
      row += "<TD>" + HtmlEscape(g->ParserFile) + "&nbsp;</TD>";
      row += "<TD>" + (g->Spoofing ? std::to_string(g->SpoofValue) : std::string("Live")) + "&nbsp;</TD>";
      row += "<TD>" + std::to_string(g->range.raw_min) + ".." + std::to_string(g->range.raw_max) + "</TD>";
      row += "<TD>" + FormatValue(float(g->range.scale_min)) + ".." + FormatValue(float(g->range.scale_max)) + "</TD>";
      row += "<TD>" + HtmlEscape(g->units_image_URL) + "&nbsp;</TD>";
      row += "<TD>" + HtmlEscape(g->rem) + "&nbsp;</TD></TR>\n";
      html += row;
    }
  }
  html += "</TABLE><BR><HR>\n";
}

std::string SummarySheetText(int pageAreaWidth, const HtmlPart& eventsHtml) {
  std::string html = kSheetHead;
  html +=
      HtmlEscape(QelFilePath) + "</H1>\n<H2>Generated " + HtmlEscape(DateTimeText(CurrentTime)) + "</H2>\n</CENTER>\n";
  NodesHtmlTable(html);
  WritePagesHtml(html);
  WriteGadgetsHtml(html, pageAreaWidth);
  if (eventsHtml) eventsHtml(html);
  else WriteEventsHtml(html);
  html += "</BODY>\n</HTML>\n";
  return html;
}

std::string SummarySheetPath() {
  std::string name = FileNameOnly(QelFilePath);
  // "plant.v2.qel" has its first dot at 5, so substr keeps "plant." and the path ends in
  // "plant.html"; a name without a dot gets one added.
  const size_t dot = name.find('.');
  name = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
  return TempFolder + "\\" + name + "html";
}

std::string BuildSummarySheet(int pageAreaWidth, const HtmlPart& eventsHtml) {
  if (QelFilePath.empty()) return "";
  SetBusy(true);
  const std::string text = SummarySheetText(pageAreaWidth, eventsHtml);
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string path = SummarySheetPath();
  bool ok = false;
  int err = 0;
  // Binary mode matters because the loop above has already put in the CR; text mode on Windows
  // would expand the LF a second time.
  if (FILE* f = OpenFileCreatingDirs(path, "wb")) {
    ok = std::fwrite(crlf.data(), 1, crlf.size(), f) == crlf.size();
    if (!ok) err = errno;
    // fclose writes out what is still buffered, so a full disk may show up here and not at fwrite.
    // Testing ok keeps the errno of an earlier fwrite failure from being replaced.
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
  } else {
    err = errno;
  }
  // Ends the busy state on success and failure alike, and before the message box waits for the
  // user.
  SetBusy(false);
  if (!ok) {
    ShowMessageBox("Summary File write failure" + ErrorTextErrno(err), kMbStyleOk);
    return "";
  }
  return path;
}
