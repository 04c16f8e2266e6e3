// Runs a piece of a test with a small tmpfs of its own over a folder (the
// tests run as root): a forked child enters a private mount namespace,
// mounts the tmpfs, runs the body and hands the body's text back through a
// pipe. The machine's mounts never see it. Helpers fill the tmpfs up and
// give room back, for tests of a full disk.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/forked.h"

namespace tmpfs {

// The text "tmpfs: unavailable" when this machine cannot mount one.
constexpr const char* kUnavailable = "tmpfs: unavailable";

// The body's text, kUnavailable, or "tmpfs: ..." when the child ended badly.
inline std::string Run(const std::string& folder, const std::string& options,
                       const std::function<std::string()>& body) {
  return forked::Run(
      [&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
          return kUnavailable;
        return body();
      },
      "tmpfs: ");
}

// Grows the filler file until the disk takes no more; then gives back the
// bytes asked for (tmpfs frees whole pages). The filler's size after.
inline long long Fill(const std::string& filler, long long giveBack = 0) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  static const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  long long size = lseek(fd, 0, SEEK_END);
  if (giveBack > 0) {
    size = size > giveBack ? size - giveBack : 0;
    if (ftruncate(fd, size) != 0) size = -1;
  }
  close(fd);
  return size;
}

// All the room back.
inline void Empty(const std::string& filler) { unlink(filler.c_str()); }

}  // namespace tmpfs
