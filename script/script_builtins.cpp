/*
 * Keeps one process-wide atomic pointer to the installed built-in set and finds names in it by
 * linear search. With no set installed, or a set without the table asked for, a lookup gives
 * nullptr.
 */
#include "script/script_builtins.h"
#include <atomic>

namespace {
std::atomic<const ScriptBuiltinSet*> g_builtins{nullptr};
}

void InstallScriptBuiltins(const ScriptBuiltinSet* set) { g_builtins.store(set); }

const ScriptBuiltinSet* InstalledScriptBuiltins() { return g_builtins.load(); }

ScriptFunction FindScriptFunction(std::string_view name) {
  const ScriptBuiltinSet* set = g_builtins.load();
  if (!set || !set->functions) return nullptr;
  // The first equal name wins, and letter case counts: "get_fsd" does not find "get_FSD".
  for (size_t i = 0; i < set->functionCount; ++i)
    if (set->functions[i].name && name == set->functions[i].name) return set->functions[i].call;
  return nullptr;
}

ScriptStatementFunction FindScriptStatement(std::string_view name) {
  const ScriptBuiltinSet* set = g_builtins.load();
  if (!set || !set->statements) return nullptr;
  for (size_t i = 0; i < set->statementCount; ++i)
    if (set->statements[i].name && name == set->statements[i].name) return set->statements[i].run;
  return nullptr;
}
