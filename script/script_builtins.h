// The hook through which the built-in functions and statements of the script
// language reach the interpreter. The interpreter itself knows the keywords,
// the constants and the memory built-ins (malloc, calloc, new, sizeof, free,
// delete); everything else is looked up in the set installed here.
//
// A built-in is called with the Parser's cursor just after its name and
// reads its own arguments with the Parser's argument readers:
//   ParenArgument()  one parenthesised numeric argument, "(n)"
//   Accept('(') / Accept(',') / Accept(')') and Expression()  numeric lists
//   TextArgument()   a text argument (consumes a leading "(" or ",", and
//                    the ")" that closes an opened list)
// A function built-in returns its value; NaN (or any value once the error
// flag is set) makes the expression fail with "Invalid numeric result".
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "script/script_host.h"

class Parser;
class Gadget;

using ScriptFunction = double (*)(Parser& parser);
using ScriptStatementFunction = void (*)(Parser& parser);

struct ScriptBuiltin {
  const char* name;  // whole identifier, e.g. "get_input"
  ScriptFunction call;
};

struct ScriptStatement {
  const char* name;  // keyword at the start of a statement, e.g. "print"
  ScriptStatementFunction run;
};

struct ScriptBuiltinSet {
  const ScriptBuiltin* functions = nullptr;
  size_t functionCount = 0;
  const ScriptStatement* statements = nullptr;
  size_t statementCount = 0;
};

// Installs the set (kept by pointer; it must live as long as scripts run).
// Once at start-up before any script runs; nullptr removes it.
void InstallScriptBuiltins(const ScriptBuiltinSet* set);
const ScriptBuiltinSet* InstalledScriptBuiltins();

// Lookup of a whole name in the installed set; nullptr when absent.
ScriptFunction FindScriptFunction(std::string_view name);
ScriptStatementFunction FindScriptStatement(std::string_view name);

// ---- the program's library ----
// Every function and statement built-in of the script language that the
// interpreter does not know itself (points, instruments, pages, events,
// messages, files, time, mathematics, texts). They reach the program only
// through the Parser's host.
void InstallProgramScriptBuiltins();

// The print formatter: reads the format and up to 15 more text arguments at
// the cursor and gives the formatted text (at most 255 characters, also
// left in the Parser's print buffer); "" after an error.
std::string FormatScriptText(Parser& parser);
// Instrument search patterns, any case: "", "*" and "**" match all; "*x*"
// contains, "*x" ends with, "x*" starts with, else equal.
bool MatchScriptPattern(const std::string& pattern, const std::string& text);
// An instrument handle as scripts hold it, and back (none for a number that
// cannot be one; the host still checks it).
double ScriptHandleOf(ScriptGadget gadget);
ScriptGadget ScriptGadgetOf(double handle);
