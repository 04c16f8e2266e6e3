// The screen picture as the capture last wrote it, kept in memory so that
// the web server sends those bytes without reading the file back. They
// stand for the file only while the file on disk is still the one written
// (same identity, size and times); anything else that writes or replaces it
// is served from the file as before.
#pragma once
#include <sys/stat.h>

#include <memory>
#include <string>

// The same file, unchanged: identity, size and times.
bool SameFile(const struct stat& a, const struct stat& b);

// Capture thread, once the file at osPath (the OS path of the absolute path
// text absPath) holds jpeg whole.
void KeepScreenBytes(const std::string& absPath, const std::string& osPath, std::shared_ptr<const std::string> jpeg);
// Any thread: the bytes of the file at the absolute path text, when they
// are the ones kept; null otherwise. osPath and state: the file's OS path
// and its state as it was just found.
std::shared_ptr<const std::string> KeptScreenBytes(const std::string& absPath, std::string* osPath = nullptr,
                                                   struct stat* state = nullptr);
