// Shared helpers for the tests: a private program folder per test.
#pragma once
#include <string>

// Makes a fresh temporary program folder, points QEL_HOME and the path layer
// at it, and removes it again on destruction.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& os() const { return os_; }    // OS path, no trailing '/'
  std::string file(const std::string& rel) const;  // OS path of a file below it
  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;  // "" when missing
  bool exists(const std::string& rel) const;
  std::string logs() const;  // every file of log_files, joined
 private:
  std::string os_;
};

std::string ReadOsFile(const std::string& osPath);
void WriteOsFile(const std::string& osPath, const std::string& bytes);

// The system log written so far.
std::string SystemLogText();

// How often what occurs in text, occurrences not overlapping.
inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}
