// The Db reader over any bytes: sections and keys asked for are those the
// input names itself, plus numbered ones, in and out of file order.
#include "fuzz_support.h"

#include <vector>

#include "base/files/db.h"

// Writes the input to fuzz.ini, opens it through Db, and scans the same text line by line for
// names to ask for. Each section found is then read with the typed getters, and again through
// GetString under a numbered prefix. The second pass repeats it all after a Rewind and three
// numbered section lookups, so the reader is also met in the state those leave behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempHome& home = FuzzHome();
  const std::string text = FuzzBytes(data, size);
  WriteOsFile(home.file("fuzz.ini"), text);
  Db db("fuzz.ini", Direction::Load);
  if (db.OpenFailed()) return 0;
  std::vector<std::string> sections, keys;
  size_t at = 0;
  // Either cap ends the scan, which bounds the nested loops below whatever the input's length.
  while (at < text.size() && sections.size() < 12 && keys.size() < 24) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']')
      sections.push_back(line.substr(1, line.size() - 2));
    else if (line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
    // On a last line without a newline this gives text.size() + 1, which ends the loop.
    at = end + 1;
  }
  sections.push_back("Missing");
  keys.push_back("Missing");
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& s : sections) {
      if (!db.SelectSection(s)) continue;
      for (const std::string& k : keys) {
        db.GetValue(k, "d");
        db.GetInt(k, -1);
        db.GetDouble(k, 0.5);
        db.GetColour(k, 0);
        db.GetBool(k, false);
      }
      db.SetKeyPrefixN("P", 3);
      for (const std::string& k : keys) db.GetString(k);
      db.SetKeyPrefix("");
    }
    db.Rewind();
    for (int n = 0; n < 3; ++n) db.SelectSectionN("Node", n);
  }
  return 0;
}
