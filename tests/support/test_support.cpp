/*
 * Gives a test a temporary program home and raw access to its files. TempHome creates the folder,
 * points QEL_HOME and InitPaths at it, and removes it when destroyed. Its helpers take paths
 * relative to that folder and use binary streams, so CR LF stays as written.
 */
#include "support/test_support.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string tmpl = (fs::temp_directory_path() / "qeltest-XXXXXX").string();
  // mkdtemp fills in the X's inside tmpl itself, so tmpl is the real path only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  os_ = tmpl;
  setenv("QEL_HOME", os_.c_str(), 1);
  InitPaths(os_);
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code form reports failure without throwing out of the destructor.
  fs::remove_all(os_, ec);
}

std::string TempHome::file(const std::string& rel) const { return os_ + "/" + rel; }
void TempHome::write(const std::string& rel, const std::string& bytes) const {
  fs::create_directories(fs::path(file(rel)).parent_path());
  WriteOsFile(file(rel), bytes);
}
std::string TempHome::read(const std::string& rel) const { return ReadOsFile(file(rel)); }
bool TempHome::exists(const std::string& rel) const { return fs::exists(file(rel)); }

std::string TempHome::logs() const {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(file("log_files"), ec)) all += ReadOsFile(e.path().string());
  return all;
}

std::string SystemLogText() { return ReadWholeFile(SystemLogFile()); }

// A file that cannot be opened reads as "", like an empty one.
std::string ReadOsFile(const std::string& osPath) {
  std::ifstream in(osPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteOsFile(const std::string& osPath, const std::string& bytes) {
  std::ofstream out(osPath, std::ios::binary | std::ios::trunc);
  out << bytes;
}
