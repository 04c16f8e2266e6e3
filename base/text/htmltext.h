// Text inserted into generated HTML pages.
#pragma once
#include <string>

// & < > " and ' as entities.
std::string HtmlEscape(const std::string& text);
