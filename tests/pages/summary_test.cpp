// The summary sheet: the instruments and pages tables, escaping, an empty
// page area, and the sheet file.
#include "gadget_fixture.h"
#include "pages/pagetable.h"
#include "pages/summary.h"
#include "base/text/htmltext.h"
#include "base/system/appstate.h"

namespace {

// Checks the HTML of the summary sheet, first table by table as strings and then as the file
// written to disk. The tests fill GadgetList and PageTable, let the writers append to a string and
// compare rows or whole tables with literal text. BuildSummarySheet joins the parts and takes its
// folder and file name from the globals TempFolder and QelFilePath. The fixture therefore saves
// both before a test and puts them back afterwards, along with a reset page table.
class SummaryTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ResetAllPageData();
    savedTemp_ = TempFolder;
    savedPath_ = QelFilePath;
  }
  void TearDown() override {
    TempFolder = savedTemp_;
    QelFilePath = savedPath_;
    ResetAllPageData();
    GadgetTest::TearDown();
  }
  static std::string Table(int width) {
    std::string html;
    WriteGadgetsHtml(html, width);
    return html;
  }
  std::string savedTemp_, savedPath_;
};

const std::string kGadgetsHead =
    "<H2>Instruments</H2>\n<TABLE COLS=9 BORDER=1>\n<TR><TH WIDTH=95>Page X%Y%</TH>"
    "<TH WIDTH=150>Instrument Type</TH><TH>Caption</TH><TH>Node</TH><TH>Port</TH>"
    "<TH WIDTH=150>I/O Port Type</TH><TH>Scaler Function</TH><TH>Spoof</TH><TH>Raw range</TH>"
    "<TH>Scale range</TH><TH>Units/Image File/URL</TH><TH WIDTH=150>Remarks</TH>\n</TR>\n";

TEST_F(SummaryTest, InstrumentRowsInPageOrder) {
  Gadget* a = NewGadget(gkHBar, 2, "%");
  // Positions are printed as whole percentages of the width passed in, for top as well as left:
  // 400 of 800 gives 50, and 300 of 800 gives 37.5, cut to 37.
  a->view.left = 400;
  a->view.top = 300;
  a->caption = "Tank level";
  // Node and port count from 0 in the record and from 1 on the sheet, so 3 and 7 are printed as 4
  // and 8.
  a->port = PortAddress{3, 7, ANALOGUE_IN};
  a->range = ScaleRange{0, 4095, 0.0, 100.0};
  a->rem = "north";
  // Created second but on page 1, so its row must come first: rows follow the page number, not the
  // list.
  Gadget* b = NewGadget(gkLED, 1, "");
  b->view.left = 8;
  b->view.top = 16;
  // While spoofing, the Spoof column shows the value; otherwise it shows Live, as in the row of
  // the other gadget.
  b->Spoofing = true;
  b->SpoofValue = 1;
  b->ParserFile = "scripts\\x.qsa";
  b->range = ScaleRange{0, 1, 0.0, 2.9999};
  Gadget* gone = NewGadget(gkDial, 1, "");
  // A gadget marked deleted gets no row, even before it leaves the list.
  gone->MarkDeleted();
  EXPECT_EQ(Table(800), kGadgetsHead +
                            "<TR><TD>1 01,02</TD><TD>LED&nbsp;</TD><TD>&nbsp;</TD><TD>1</TD><TD>1</TD>"
                            "<TD>Analogue Input</TD><TD>scripts\\x.qsa&nbsp;</TD><TD>1&nbsp;</TD><TD>0..1</TD>"
                            "<TD>0..2.9999</TD><TD>&nbsp;</TD><TD>&nbsp;</TD></TR>\n"
                            "<TR><TD>2 50,37</TD><TD>HBar&nbsp;</TD><TD>Tank level&nbsp;</TD><TD>4</TD><TD>8</TD>"
                            "<TD>Analogue Input</TD><TD>&nbsp;</TD><TD>Live&nbsp;</TD><TD>0..4095</TD>"
                            "<TD>0..100</TD><TD>%&nbsp;</TD><TD>north&nbsp;</TD></TR>\n"
                            "</TABLE><BR><HR>\n");
}

TEST_F(SummaryTest, TextsAreEscapedAndAnEmptyPageAreaDividesNothing) {
  Gadget* g = NewGadget(gkLabel, 1, "<u>\"");
  g->view.left = 100;
  g->view.top = 50;
  g->caption = "A&B <b>";
  g->rem = "x\"y\"";
  g->ParserFile = "scripts\\a&b.qsa";
  // With a width of zero or less there is nothing to divide by, so a gadget at 100,50 is listed at
  // 00,00.
  for (int width : {0, -5}) {
    const std::string html = Table(width);
    EXPECT_NE(html.find("<TR><TD>1 00,00</TD><TD>Label&nbsp;</TD><TD>A&amp;B &lt;b&gt;&nbsp;</TD>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("<TD>scripts\\a&amp;b.qsa&nbsp;</TD>"), std::string::npos);
    EXPECT_NE(html.find("<TD>&lt;u&gt;&quot;&nbsp;</TD><TD>x&quot;y&quot;&nbsp;</TD></TR>"), std::string::npos);
  }
  // The apostrophe is checked here because none of the row texts above contains one.
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
}

TEST_F(SummaryTest, PagesTable) {
  PageTable[3] = PAGEDATA{"Boiler <1>", "media\\b&w.jpg", 0x00FF8040, true, false, true, true};
  std::string html;
  WritePagesHtml(html);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with this heading.
  EXPECT_EQ(html.rfind("<BR>\n<H2>Configured Pages</H2>\n<TABLE BORDER=1 COLS=2><TR><TH>Page</TH><TH>Name</TH>"
                       "<TH>Background</TH><TH>Colour</TH><TH>Tile</TH><TH>Stretch</TH></TR>\n",
                       0),
            0u);
  // A page of the default colour is listed in the colour it is painted.
  EXPECT_NE(html.find("<TR><TD>1</TD><TD>&nbsp;</TD><TD>&nbsp;</TD><TD bgcolor=\"C0C0C0\">C0C0C0</TD>"
                      "<TD>.</TD><TD>W..</TD></TR>\n"),
            std::string::npos);
  // The last cell has one place each for wStretch, hStretch and excludeCycle, with a dot where the
  // flag is off: off, on, on gives .HX, and the default page gives W..
  EXPECT_NE(html.find("<TR><TD>3</TD><TD>Boiler &lt;1&gt;&nbsp;</TD><TD>media\\b&amp;w.jpg&nbsp;</TD>"
                      "<TD bgcolor=\"FF8040\">FF8040</TD><TD>T</TD><TD>.HX</TD></TR>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<TR><TD>100</TD>"), std::string::npos);
  // The closing text is 21 characters long, the line feed included.
  EXPECT_EQ(html.substr(html.size() - 21), "</TABLE><BR><HR><BR>\n");
}

TEST_F(SummaryTest, SheetFileNamedAfterTheQelFile) {
  TempFolder = "sheets";
  QelFilePath.clear();
  // Without a QEL file there is nothing to name the sheet after, so the result is an empty path.
  EXPECT_EQ(BuildSummarySheet(800), "");
  QelFilePath = "configs\\plant.v2.qel";
  NewGadget(gkHBar, 1, "");
  const std::string path = BuildSummarySheet(800, [](std::string& html) { html += "<H2>Events System</H2>\n"; });
  // The folder is dropped and the name is cut at its first dot, so plant.v2.qel gives plant.html
  // and not plant.v2.html.
  EXPECT_EQ(path, "sheets\\plant.html");
  const std::string text = home.read("sheets/plant.html");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("<HTML>\r\n<HEAD>\r\n<STYLE><!--\r\n", 0), 0u);
  EXPECT_NE(text.find("<TITLE>QEL Summary Sheet</TITLE>\r\n"), std::string::npos);
  EXPECT_NE(text.find("<H1>QEL Summary Sheet for configs\\plant.v2.qel</H1>\r\n<H2>Generated "), std::string::npos);
  const size_t nodes = text.find("<H2>Monitoring Nodes</H2>");
  const size_t pages = text.find("<H2>Configured Pages</H2>");
  const size_t gadgets = text.find("<H2>Instruments</H2>");
  const size_t events = text.find("<H2>Events System</H2>");
  EXPECT_LT(nodes, pages);
  EXPECT_LT(pages, gadgets);
  EXPECT_LT(gadgets, events);
  // npos is the largest value, so the comparison above would also pass if the events heading were
  // absent. The other headings are covered, each having to be less than a later one.
  EXPECT_NE(events, std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 18), "</BODY>\r\n</HTML>\r\n");
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  // The parts are built with bare line feeds, but in the file each one must follow a carriage
  // return. The text was shown above to begin with <HTML>, so p - 1 is in range.
  for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) ASSERT_EQ(text[p - 1], '\r');
  // Without a part of its own the event table writes the events.
  EXPECT_NE(SummarySheetText(800).find("<H2>Events System</H2>\n"), std::string::npos);
}

TEST_F(SummaryTest, WriteFailureIsReported) {
  home.write("blocker", "a file where the folder should be");
  // A plain file has the name of the folder, so the sheet cannot be created below it. The caller
  // gets an empty path and the user sees exactly one message.
  TempFolder = "blocker";
  QelFilePath = "configs\\plant.qel";
  EXPECT_EQ(BuildSummarySheet(800), "");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("Summary File write failure", 0), 0u);
}

}  // namespace
