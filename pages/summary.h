// The HTML summary sheet of the open configuration: head, nodes, pages,
// instruments and events, written into the temporary folder. Every text
// taken from the configuration is escaped for HTML. Main thread.
#pragma once
#include <functional>
#include <string>

// The "Configured Pages" table of pages 1..100.
void WritePagesHtml(std::string& html);
// The instruments table. Positions are shown in per cent of the page area's
// width (both of them); a width of 0 or less shows 0,0.
void WriteGadgetsHtml(std::string& html, int pageAreaWidth);

// The events part; none gives the event table's own (WriteEventsHtml).
using HtmlPart = std::function<void(std::string&)>;

// The sheet's text ("\n" line ends).
std::string SummarySheetText(int pageAreaWidth, const HtmlPart& eventsHtml = {});
// TempFolder + "\" + the QEL file's name up to its first "." + "html".
std::string SummarySheetPath();
// Writes the sheet (CR LF line ends) and gives its path; "" when no QEL file
// is open, or when the file cannot be written (after the message "Summary
// File write failure" and the error).
std::string BuildSummarySheet(int pageAreaWidth, const HtmlPart& eventsHtml = {});
