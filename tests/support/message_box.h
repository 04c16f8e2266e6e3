// Message boxes recorded instead of shown: install RecordMessage with
// MessageBoxes().show; every text lands in g_messages and is answered OK.
#pragma once
#include <string>
#include <vector>

#include "base/dialogs/msgbox.h"

inline std::vector<std::string> g_messages;

inline int RecordMessage(const std::string& text, int) {
  g_messages.push_back(text);
  return kMbResultOk;
}

// RecordAndAnswer records the same way and answers every box with
// g_boxAnswer.
inline int g_boxAnswer = kMbResultTimeout;
inline int RecordAndAnswer(const std::string& text, int style) {
  RecordMessage(text, style);
  return g_boxAnswer;
}
