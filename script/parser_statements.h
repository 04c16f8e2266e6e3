// What the statement interpreter's files share: the budget's message and
// the kinds of statements with the text each keyword consumes.
#pragma once
#include <cstdint>
#include <string_view>

namespace script_statements {

constexpr const char* kBudgetMessage = "Too many statements executed in one run";

// Statement kinds: an expression, a keyword, or a statement built-in.
enum StatementKindCode : uint8_t {
  skExpression,
  skBool,
  skBreak,
  skBp,
  skCase,
  skContinue,
  skChar,
  skDouble,
  skDefault,
  skDebug,
  skDelete,
  skElse,
  skEnum,
  skExit,
  skFwl,
  skFree,
  skHold,
  skIf,
  skInt,
  skReturn,
  skReload,
  skStruct,
  skSwitch,
  skVoid,
  skVisible,
  skWhile,
  skBuiltin,
  skKinds
};

// The text each keyword kind consumes.
constexpr std::string_view kKindText[skKinds] = {"",        "bool",   "break",    "bp",     "case",   "continue",
                                                 "char",    "double", "default:", "debug",  "delete", "else",
                                                 "enum",    "exit",   "fwl",      "free",   "hold",   "if",
                                                 "int",     "return", "reload",   "struct", "switch", "void",
                                                 "visible", "while",  ""};

}  // namespace script_statements
