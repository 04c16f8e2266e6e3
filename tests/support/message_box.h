// Message boxes recorded instead of shown: install RecordMessage with
// SetMessageBoxHandler; every text lands in g_messages and is answered OK.
#pragma once
#include <string>
#include <vector>

#include "base/msgbox.h"

inline std::vector<std::string> g_messages;

inline int RecordMessage(const std::string& text, int) {
  g_messages.push_back(text);
  return MB_RESULT_OK;
}
