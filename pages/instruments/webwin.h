// The web page instrument's navigation: the address normalised, and the
// wrapper page that shows it in a frame. The control (panels_ui.cpp) loads
// the wrapper into its browser, or shows the address with a link where the
// program was built without a browser engine.
#pragma once
#include <string>

// Compared in lower case: "file://" without a drive letter ("file://C:/")
// names a path relative to the program folder (an absolute one stays
// absolute), made absolute with '/' separators; an address with none of
// http://, https:// and file:// gets "http://" in front.
std::string NormaliseWebUrl(const std::string& url);
// The wrapper page around the normalised address (HTML-escaped).
std::string WebWrapperPage(const std::string& normalisedUrl);
// Writes the next wrapper page (TempFolder\tmpwebwin_<n>.html, n counting
// from 0 over the run) and gives its path as an OS path; empty on failure.
std::string WriteWebWrapper(const std::string& normalisedUrl);
// Tests: the counter starts again at 0.
void ResetWebWrapperCounter();
