// Program folder, OS path resolution and the private temporary folder.
#include "platform/home.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Empty until SetOsProgramHome is called; OsPath then returns a relative text without placing it
// below any folder, and RestoreShippedFile refuses to work.
std::string g_home;

// An unset variable and an empty one both give "", so callers treat them alike.
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Stops at one character, so "/" and "//" both give "/" and never the empty text.
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string CurrentFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return "/";
  return buf.data();
}

// With the current folder "/srv", "data" gives "/srv/data". Components such as ".." are kept, not
// collapsed.
std::string MakeAbsolute(const std::string& p) {
  if (p.empty() || p[0] == '/') return p;
  std::string cwd = CurrentFolder();
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + p;
}

std::string UserHome() {
  std::string h = EnvValue("HOME");
  if (!h.empty() && h[0] == '/') return h;
  struct passwd pw;
  struct passwd* res = nullptr;
  std::vector<char> buf(16384);
  // The call returns 0 with a null res when the user has no entry, hence both tests. pw_dir points
  // into buf, and the return copies it into a string before buf is destroyed.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return "/tmp";
}

// Uses stat, so a link to a folder counts as a folder here, unlike in the lstat checks of the
// copying code.
bool IsFolderFollowing(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folds only A to Z, whatever the locale; the bytes of accented UTF-8 letters must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The entry of the folder whose name equals name in any case; the smallest
// by byte order when several do, so the choice is stable.
bool FindInAnyCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* d = opendir(folder.empty() ? "/" : folder.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!SameIgnoringCase(name, e->d_name)) continue;
    // For "data" with both "Data" and "DATA" present this keeps "DATA", since 'A' sorts before
    // 'a', in whatever order readdir lists them.
    if (!any || std::strcmp(e->d_name, found.c_str()) < 0) found = e->d_name;
    any = true;
  }
  closedir(d);
  return any;
}

// A folder that cannot be opened counts as not empty, which keeps SeedProgramHome from copying
// into it.
bool FolderIsEmpty(const std::string& p) {
  DIR* d = opendir(p.c_str());
  if (!d) return false;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    empty = false;
    break;
  }
  closedir(d);
  return empty;
}

bool MakeFolders(const std::string& p, mode_t mode) {
  if (p.empty()) return false;
  if (IsFolderFollowing(p)) return true;
  size_t slash = p.find_last_of('/');
  // Parents are made first: "/a/b/c" recurses to "/a/b", then "/a", where the slash at position 0
  // ends it. The result can be ignored, because the mkdir below fails when a parent is missing.
  if (slash != std::string::npos && slash > 0) MakeFolders(p.substr(0, slash), mode);
  if (mkdir(p.c_str(), mode) == 0) return true;
  // Another process may have made the folder since the check above, which is fine; a file of that
  // name is not.
  return errno == EEXIST && IsFolderFollowing(p);
}

bool CopyFileNoFollow(const std::string& from, const std::string& to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL refuses whatever already has the name, even a dangling link. The owner's read and write
  // bits are added, so a default with mode 0444 asks for 0644.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode & 0777) | S_IRUSR | S_IWUSR);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    // write may take fewer bytes than offered, so the rest is sent again from where it stopped.
    while (done < n) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  // Some file systems report a failed write only on close, so its result counts too.
  if (close(out) != 0) ok = false;
  // A partial file left behind would look like an existing one to later calls and never be
  // replaced.
  if (!ok) unlink(to.c_str());
  return ok;
}

// Copies the tree below from into to. Links in the defaults are not copied,
// and nothing that already exists at the destination is touched or entered
// unless it is a real folder.
void CopyTreeNoOverwrite(const std::string& from, const std::string& to) {
  DIR* d = opendir(from.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back(e->d_name);
  }
  // Closed before the recursion, so the depth of the tree does not add up open descriptors.
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string src = from + "/";
    src += n;
    std::string dst = to + "/";
    dst += n;
    struct stat s;
    // lstat reports a link as a link, so it matches neither the folder nor the file branch below
    // and is skipped.
    if (lstat(src.c_str(), &s) != 0) continue;
    struct stat ds;
    bool dstExists = lstat(dst.c_str(), &ds) == 0;
    if (S_ISDIR(s.st_mode)) {
      if (!dstExists) {
        // The owner's full access is added so that the recursion can write into the copy of a
        // read-only folder: 0555 becomes 0755.
        if (mkdir(dst.c_str(), (s.st_mode & 0777) | S_IRWXU) != 0) continue;
      } else if (!S_ISDIR(ds.st_mode)) {
        continue;
      }
      CopyTreeNoOverwrite(src, dst);
    } else if (S_ISREG(s.st_mode)) {
      if (!dstExists) CopyFileNoFollow(src, dst, s.st_mode);
    }
  }
}

}  // namespace

std::string FindProgramHome() {
  std::string h = EnvValue("QEL_HOME");
  // A relative QEL_HOME is accepted and resolved against the current folder, unlike XDG_DATA_HOME
  // below.
  if (!h.empty()) return StripTrailingSlashes(MakeAbsolute(h));
  std::string data = EnvValue("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (data.empty() || data[0] != '/') data = UserHome() + "/.local/share";
  return StripTrailingSlashes(StripTrailingSlashes(data) + "/qel");
}

std::string ExecutablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  // readlink adds no terminating NUL, so the length must come from its result.
  return std::string(buf.data(), size_t(n));
}

std::string ShippedHomeFolder() {
  std::string d = EnvValue("QEL_DEFAULTS");
  if (!d.empty()) return StripTrailingSlashes(MakeAbsolute(d));
  std::string exe = ExecutablePath();
  size_t slash = exe.find_last_of('/');
  std::string dir = slash == std::string::npos ? CurrentFolder() : exe.substr(0, slash);
  // An executable directly in the root leaves an empty text before its slash.
  if (dir.empty()) dir = "/";
  std::string beside = (dir == "/" ? "" : dir) + "/home";
  if (IsFolderFollowing(beside)) return beside;
  return (dir == "/" ? "" : dir) + "/../share/qel/home";
}

bool SeedProgramHome(const std::string& home, const std::string& defaults) {
  if (home.empty()) return false;
  // Must be read before MakeFolders, which would make a new folder look like an old one.
  bool existed = IsFolderFollowing(home);
  if (!existed && !MakeFolders(home, 0755)) return false;
  if ((!existed || FolderIsEmpty(home)) && !defaults.empty() && IsFolderFollowing(defaults))
    CopyTreeNoOverwrite(defaults, home);
  // Tells only whether the folder exists; files that could not be copied do not change the result.
  return IsFolderFollowing(home);
}

bool RestoreShippedFile(const std::string& relative) {
  if (g_home.empty() || relative.empty() || relative[0] == '/' || relative.find("..") != std::string::npos)
    return false;
  // Folders already there are taken in whatever case they have.
  const std::string to = OsPath(relative);
  struct stat s;
  // Whatever is already there stays untouched: a regular file is success, while a link or a folder
  // of that name is failure.
  if (lstat(to.c_str(), &s) == 0) return S_ISREG(s.st_mode);
  const std::string from = ShippedHomeFolder() + "/" + relative;
  if (lstat(from.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  const size_t slash = to.find_last_of('/');
  // No check is needed here: the copy fails when its folder is missing.
  MakeFolders(to.substr(0, slash), 0755);
  return CopyFileNoFollow(from, to, s.st_mode);
}

// OsPath compares this text as a prefix and expects a '/' right after it, so the trailing slash
// has to go.
void SetOsProgramHome(const std::string& home) { g_home = StripTrailingSlashes(home); }

const std::string& OsProgramHome() { return g_home; }

// Walks the part below the program folder one component at a time, correcting each against the
// disk. With home "/h" and "data/map.txt" on disk, "Data\Map.TXT" gives "/h/data/map.txt".
// Components that match nothing keep their spelling, so the result can also name a file about to
// be created.
std::string OsPath(const std::string& pathText) {
  if (pathText.empty()) return "";
  std::string p = pathText;
  std::replace(p.begin(), p.end(), '\\', '/');
  // A drive path names nothing here; the empty OS path makes every access fail
  // instead of reaching a folder named "C:" below the current one.
  if (p.size() >= 3 && p[1] == ':' && p[2] == '/') return "";
  const std::string& home = g_home;
  if (p[0] != '/') {
    if (home.empty()) return p;
    p = (home == "/" ? "" : home) + "/" + p;
  }
  std::string rest;
  if (home.empty()) return p;
  if (home == "/") {
    rest = p.substr(1);
  } else if (p.compare(0, home.size(), home) == 0 && (p.size() == home.size() || p[home.size()] == '/')) {
    rest = p.substr(home.size());
  } else {
    return p;  // outside the program folder: taken as it is
  }
  // The walk drops slashes, so a trailing one is noted here and put back at the end.
  bool trailing = !rest.empty() && rest.back() == '/';
  std::string cur = home == "/" ? "" : home;
  bool lost = false;  // a component did not exist: nothing below it can
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    std::string comp = rest.substr(i, j - i);
    i = j + 1;
    // Doubled slashes leave empty components, which are dropped: "a//b" gives "a/b".
    if (comp.empty()) continue;
    std::string cand = cur + "/";
    cand += comp;
    if (!lost) {
      struct stat st;
      // lstat lets a dangling link count as an exact match. An exact match wins over other
      // spellings without the folder being listed.
      if (lstat(cand.c_str(), &st) != 0) {
        std::string found;
        if (comp != "." && comp != ".." && FindInAnyCase(cur, comp, found))
          cand.replace(cur.size() + 1, std::string::npos, found);  // cur + "/" + found
        else lost = true;
      }
    }
    cur = cand;
  }
  if (cur.empty()) cur = "/";
  if (trailing && cur.back() != '/') cur += '/';
  return cur;
}

std::string TempParentFolder() {
  std::string r = EnvValue("XDG_RUNTIME_DIR");
  if (!r.empty() && r[0] == '/') return StripTrailingSlashes(r);
  return "/tmp";
}

std::string PrivateTempFolderName() {
  std::string r = EnvValue("XDG_RUNTIME_DIR");
  // Must be the same test as in TempParentFolder, since the two results are joined. In the shared
  // /tmp the user id keeps users apart.
  if (!r.empty() && r[0] == '/') return "qeltmp";
  return "qeltmp-" + std::to_string(getuid());
}

bool MakePrivateFolder(const std::string& osPath) {
  if (osPath.empty()) return false;
  // An existing entry passes here; the checks below decide whether it can be used.
  if (mkdir(osPath.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Checked through the opened folder so that a link swapped in cannot be
  // followed between the check and the mode change.
  int fd = open(osPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
  if (ok && (st.st_mode & 0777) != 0700) ok = fchmod(fd, 0700) == 0;
  close(fd);
  if (!ok) return false;
  struct stat ls;
  // Looks the path up afresh, so it fails if the name no longer leads to a real folder of this
  // user after the open.
  return lstat(osPath.c_str(), &ls) == 0 && S_ISDIR(ls.st_mode) && ls.st_uid == getuid();
}
