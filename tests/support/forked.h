// Runs a piece of a test in a forked child and hands the text it gives back
// through a pipe: for bodies that change what the whole process sees (a
// namespace of its own, a mount), which must not reach the test program.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace forked {

// The body's text, or prefix + "no pipe" / "no fork" / "child ended badly: ...".
inline std::string Run(const std::function<std::string()>& body, const std::string& prefix) {
  int fds[2];
  if (pipe(fds) != 0) return prefix + "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return prefix + "no fork";
  if (pid == 0) {
    close(fds[0]);
    const std::string out = body();
    size_t at = 0;
    while (at < out.size()) {
      const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return prefix + "child ended badly: " + out;
  return out;
}

}  // namespace forked
