// The screen of a headless run.
#include "platform/headless.h"

#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

std::string HeadlessPlatformValue(const std::string& value, const std::string& file) {
  const std::string name = "offscreen";
  if (value.compare(0, name.size(), name) != 0) return "";
  if (value.size() > name.size() && value[name.size()] != ':') return "";
  if (value.find("configfile=") != std::string::npos) return "";
  return value + ":configfile=" + file;
}

HeadlessScreen::HeadlessScreen() {
  const char* now = std::getenv("QT_QPA_PLATFORM");
  if (!now) return;
  // The file lives only in memory, for as long as the application object is
  // being made: nothing is left behind in any folder.
  const int fd = memfd_create("qel-headless-screen", MFD_CLOEXEC);
  if (fd < 0) return;
  char json[160];
  const int n = std::snprintf(json, sizeof json,
                              "{\"screens\":[{\"name\":\"headless\",\"x\":0,\"y\":0,\"width\":%d,"
                              "\"height\":%d,\"logicalDpi\":96}]}\n",
                              kHeadlessScreenWidth, kHeadlessScreenHeight);
  const std::string value = HeadlessPlatformValue(now, "/proc/self/fd/" + std::to_string(fd));
  if (value.empty() || write(fd, json, n) != n) {
    close(fd);
    return;
  }
  fd_ = fd;
  saved_ = now;
  restore_ = true;
  setenv("QT_QPA_PLATFORM", value.c_str(), 1);
}

HeadlessScreen::~HeadlessScreen() {
  if (restore_) setenv("QT_QPA_PLATFORM", saved_.c_str(), 1);
  if (fd_ >= 0) close(fd_);
}
