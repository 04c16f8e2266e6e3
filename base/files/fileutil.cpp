// Path texts, file and folder helpers, folder search and zip archives.
#include "base/files/fileutil.h"
#include "base/files/filework.h"
#include "platform/textio.h"

#include "platform/home.h"
#include "base/system/logs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <unzip.h>
#include <zip.h>

// InitPaths fills this, and the path functions below read it. ProgramFolder carries a trailing
// backslash, which ProgramPrefix and InitPaths rely on when they cut its last character off.
AppPathsRec AppPaths;

namespace {

// Longer texts cannot name a file on Linux (PATH_MAX counts the terminator).
constexpr size_t kMaxPathText = 4096;

// Only ASCII letters change, so the bytes of UTF-8 names stay intact and the result does not
// depend on the locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(s[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Absolute in the program's sense: from the root, or a Windows drive path.
bool IsAbsoluteText(const std::string& p) {
  // Callers turn slashes into backslashes first, so /tmp/a arrives as \tmp\a and counts as
  // absolute.
  if (!p.empty() && p[0] == '\\') return true;
  // The backslash after the colon is required: "c:a" is not absolute and is resolved below the
  // program folder.
  return p.size() >= 3 && p[1] == ':' && p[2] == '\\';
}

// Length of the program folder prefix of an absolute text (trailing
// backslash included, or the whole text when it names the folder itself);
// 0 when the text is not below it.
size_t ProgramPrefix(const std::string& abs, bool anyCase) {
  // With ProgramFolder "\opt\qel\" (9 bytes), "\opt\qel\a.ini" gives 9, "\opt\qel" gives 8 and
  // "\opt\qelx" gives 0. Comparing the trailing backslash too keeps a sibling folder with a longer
  // name from matching.
  const std::string& pf = AppPaths.ProgramFolder;
  if (pf.empty()) return 0;
  std::string bare = pf.substr(0, pf.size() - 1);
  if (anyCase) {
    if (StartsWithNoCase(abs, pf)) return pf.size();
    if (abs.size() == bare.size() && StartsWithNoCase(abs, bare)) return abs.size();
  } else {
    if (abs.compare(0, pf.size(), pf) == 0) return pf.size();
    if (abs == bare) return abs.size();
  }
  return 0;
}

// The size test keeps a lone "/", so the root does not become an empty text.
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// OS path of a path text; empty when the text cannot name a file.
std::string OsOf(const std::string& path) {
  // Empty comes back for a text that is too long. An empty path is not refused here: AbsolutePath
  // makes it the program folder, so a caller for which that would be wrong must test for it first,
  // as DeleteTree does.
  std::string abs = AbsolutePath(path);
  if (abs.empty()) return "";
  return OsPath(abs);
}

std::string JoinOs(const std::string& folder, const std::string& name) {
  // A folder that already ends in "/" (the root) gets no second one, and an empty folder leaves
  // the name as it is.
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool MakeOsFolders(const std::string& os) {
  if (os.empty()) return false;
  struct stat st;
  if (stat(os.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Each turn that reaches a "/" or the end of the text handles one more level: "/a/b" tries "/a",
  // then "/a/b". Starting at 1 skips the leading slash, which would give an empty part.
  for (size_t i = 1; i <= os.size(); ++i) {
    if (i != os.size() && os[i] != '/') continue;
    std::string part = os.substr(0, i);
    if (stat(part.c_str(), &st) == 0) continue;
    // EEXIST is no failure, as another process may create the folder between the stat and the
    // mkdir. The closing stat decides whether the whole path is a folder.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// fopen mode: text modes are binary here; the stream is not inherited by
// programs the process starts.
std::string OsMode(const char* mode) {
  // Dropping "e" here lets the return add it exactly once: "rt" becomes "re" and "wb" becomes
  // "wbe".
  std::string m;
  for (const char* c = mode; *c; ++c)
    if (*c != 't' && *c != 'e') m += *c;
  return m + "e";
}

// Opens a subfolder for emptying without following a link, granting the
// owner full rights on it first when it lacks them.
int OpenFolderAt(int dirfd, const char* name) {
  int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0 && errno == EACCES) {
    // O_PATH needs no read right on the folder itself, so this open can work where the first was
    // refused. Such a handle cannot be read or given to fchmod, hence the chmod through /proc and
    // the second open.
    int p = openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (p < 0) return -1;
    std::string self = "/proc/self/fd/" + std::to_string(p);
    chmod(self.c_str(), S_IRWXU);  // the folder itself, reached through the open handle
    // Opening "." relative to the handle reaches the same folder even if its name has since been
    // given to something else.
    sub = openat(p, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(p);
  }
  if (sub < 0) return -1;
  struct stat st;
  if (fstat(sub, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(sub);
    return -1;
  }
  // Reading was possible, but removing entries also needs the write and search rights. A failed
  // fchmod is let pass; the removals then fail on their own.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(sub, (st.st_mode & 07777) | S_IRWXU);
  return sub;
}

void EmptyFolderAt(int fd) {
  // closedir closes the descriptor that fdopendir was given, so a duplicate goes in and the
  // caller's fd stays open for the calls below.
  int dupfd = dup(fd);
  if (dupfd < 0) return;
  DIR* d = fdopendir(dupfd);
  if (!d) {
    close(dupfd);
    return;
  }
  // The names are collected before anything is removed, so the deletions cannot disturb the
  // directory read, and the directory stream is closed before going down a level.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  for (const std::string& n : names) {
    struct stat st;
    // Links are looked at, not followed: a link to a folder takes the unlinkat branch and the
    // folder it points to keeps its contents.
    if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = OpenFolderAt(fd, n.c_str());
      if (sub >= 0) {
        EmptyFolderAt(sub);
        close(sub);
      }
      // Tried even when the subfolder could not be opened, since an empty one can still go. If
      // anything is left inside, the call fails and the folder stays.
      unlinkat(fd, n.c_str(), AT_REMOVEDIR);
    } else if (unlinkat(fd, n.c_str(), 0) != 0 && S_ISREG(st.st_mode)) {
      // fchmodat with flags 0 follows links, so this second attempt is held to regular files by
      // the S_ISREG test above.
      fchmodat(fd, n.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
      unlinkat(fd, n.c_str(), 0);
    }
  }
}

bool SortBefore(const std::string& a, const std::string& b) {
  // "." comes first and ".." second, then the other names without regard to case. The last byte
  // comparison separates names such as "A" and "a", so the order does not depend on how readdir
  // delivers them.
  auto rank = [](const std::string& s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  std::string la = LowerCase(a), lb = LowerCase(b);
  if (la != lb) return la < lb;
  return a < b;
}

// The snapshot behind FindState::handle: FindFiles creates it, DeliverNext walks it, and CloseFind
// frees it.
struct FindList {
  std::vector<std::string> names;
  size_t next = 0;
};

bool DeliverNext(FindState& s) {
  FindList* list = static_cast<FindList*>(s.handle);
  if (!list || list->next >= list->names.size()) {
    // Reaching the end also clears started, so the next FindFiles call with this state begins a
    // new search instead of returning false again.
    CloseFind(s);
    return false;
  }
  s.name = list->names[list->next++];
  struct stat st;
  // A name that has vanished since the listing is still delivered, with both flags false. A link
  // to a folder is reported as a link, not as a folder.
  bool known = lstat(JoinOs(s.folder, s.name).c_str(), &st) == 0;
  s.isFolder = known && S_ISDIR(st.st_mode);
  s.isLink = known && S_ISLNK(st.st_mode);
  return true;
}

// A wildcard of the program's searches as an fnmatch pattern: only '*' and
// '?' are special, and "*.*" means every name.
std::string FnmatchPattern(const std::string& wild) {
  if (wild == "*.*") return "*";
  std::string out;
  for (char c : wild) {
    // fnmatch would read brackets as a character set and a backslash as an escape. "a[1]*" becomes
    // "a\[1\]*" and so matches names that really hold "[1]".
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool SafeEntryName(const std::string& name) {
  // An entry must be a plain name directly in the target folder, so entries with a folder part are
  // refused as well. UnzipArchive then reports NotArchive but goes on with the other entries.
  if (name.empty() || name == ".") return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  // Two dots anywhere are enough: "a..b" is refused like "..".
  if (name.find("..") != std::string::npos) return false;
  // The name is built with the length from the archive and may hold a NUL. The C calls would stop
  // there and use a different name from the one tested here.
  if (name.find('\0') != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && IsDriveLetter(name[0])) return false;
  return true;
}

// An exhausted disk quota is treated like a full disk.
bool OutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// A null pointer means that the caller offers no way to cancel.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The entry's bytes are checked against the size and CRC its header gives:
// the library checks the CRC only when the data ran to the size it read,
// so a damaged size would pass a cut entry as whole.
UnzipStatus ExtractCurrentEntry(unzFile uf, const unz_file_info64& info, const std::string& targetText,
                                const std::atomic<bool>* cancel) {
  std::string os = OsOf(targetText);
  if (os.empty()) return UnzipStatus::NotArchive;
  struct stat st;
  // The exclusive create below fails on a name that exists, so an earlier file goes first. lstat
  // also sees a link whose target is missing.
  if (lstat(os.c_str(), &st) == 0) DeleteFileForced(targetText);
  if (unzOpenCurrentFile(uf) != UNZ_OK) return UnzipStatus::NotArchive;
  // Exclusive create: a link planted at the name is never written through.
  int fd = open(os.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Kept before unzCloseCurrentFile, which may change errno.
    const int error = errno;
    unzCloseCurrentFile(uf);
    return OutOfSpace(error) ? UnzipStatus::NoSpace : UnzipStatus::NotArchive;
  }
  UnzipStatus status = UnzipStatus::Done;
  std::vector<char> buf(65536);
  uLong crc = crc32(0L, Z_NULL, 0);
  ZPOS64_T written = 0;
  for (;;) {
    // Looked at before each block of at most 65536 bytes, so a cancel takes effect within one
    // block even in a large entry.
    if (Cancelled(cancel)) {
      status = UnzipStatus::Cancelled;
      break;
    }
    int n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()));
    if (n < 0) {
      status = UnzipStatus::NotArchive;
      break;
    }
    if (n == 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
    written += ZPOS64_T(n);
    // Cleared so that a failure which sets no errno is not taken for a full disk because of an
    // older value.
    errno = 0;
    if (!WriteAllFd(fd, buf.data(), size_t(n))) {
      status = OutOfSpace(errno) ? UnzipStatus::NoSpace : UnzipStatus::NotArchive;
      break;
    }
  }
  // Compared only when the data ran to their end; an earlier failure or cancel keeps its own
  // status.
  if (status == UnzipStatus::Done && (written != info.uncompressed_size || crc != info.crc))
    status = UnzipStatus::NotArchive;
  // A full disk may show only when the data reach it.
  if (close(fd) != 0 && status == UnzipStatus::Done)
    status = OutOfSpace(errno) ? UnzipStatus::NoSpace : UnzipStatus::NotArchive;
  // A CRC mismatch shows here.
  if (unzCloseCurrentFile(uf) != UNZ_OK && status == UnzipStatus::Done) status = UnzipStatus::NotArchive;
  // An entry that failed or was stopped leaves no partial file under its name.
  if (status != UnzipStatus::Done) unlink(os.c_str());
  return status;
}

bool PlainAscii(const std::string& text) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // pass as below 0x80.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// Frees the list of a search that its caller gave up before the end.
FindState::~FindState() { CloseFind(*this); }

void InitPaths(const std::string& programHomeOs) {
  std::string home = programHomeOs.empty() ? FindProgramHome() : programHomeOs;
  if (!home.empty() && home[0] != '/') {
    char cwd[4096];
    // A relative home is fixed to the working directory of this moment, so a later change of
    // directory does not move it. If getcwd fails it stays relative.
    if (getcwd(cwd, sizeof cwd)) home = JoinOs(cwd, home);
  }
  home = StripTrailingSlashes(home);
  SetOsProgramHome(home);
  // The root is handled apart because the general form would double its backslash.
  AppPaths.ProgramFolder = home == "/" ? std::string("\\") : ToBackslashes(home) + "\\";
  AppPaths.ProgramPath = ToBackslashes(ExecutablePath());
  AppPaths.ProgramDrive.clear();
  std::string bare = AppPaths.ProgramFolder.substr(0, AppPaths.ProgramFolder.size() - 1);
  // "\opt\qel\" loses its last backslash, "qel" is cut out, and the result is "qel\". For the root
  // nothing is left and the name stays empty.
  size_t b = bare.find_last_of('\\');
  std::string last = b == std::string::npos ? bare : bare.substr(b + 1);
  AppPaths.ProgramFolderName = last.empty() ? std::string() : last + "\\";
  AppPaths.TempFolder = ToBackslashes(TempParentFolder());
}

std::string ExpandEnvironmentName(const std::string& name) {
  if (name.empty()) return "";
  // A variable that is not set and one set to an empty text give the same result.
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::string ToBackslashes(const std::string& path) {
  std::string r = path;
  std::replace(r.begin(), r.end(), '/', '\\');
  return r;
}

std::string ToForwardSlashes(const std::string& path) {
  std::string r = path;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

std::string LowerCase(const std::string& text) {
  std::string r = text;
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string LowerBelowProgramFolder(const std::string& absPath) {
  // With the program folder "\opt\QEL\", "\opt\QEL\Data\A.ini" becomes "\opt\QEL\data\a.ini": the
  // folder keeps its own spelling and what lies below is lower-cased. Paths elsewhere keep their
  // case.
  size_t n = ProgramPrefix(absPath, false);
  if (n == 0) return absPath;
  return absPath.substr(0, n) + LowerCase(absPath.substr(n));
}

std::string AbsolutePath(const std::string& path) {
  // Empty is the sign for a text that cannot name a file; OsOf and RelativePath pass it on.
  if (path.size() >= kMaxPathText) return "";
  std::string p = ToBackslashes(path);
  // An absolute text returns here with its case and any ".." parts untouched; IsBelowProgramFolder
  // has to count those itself.
  if (IsAbsoluteText(p)) return p;
  std::string folder = AppPaths.ProgramFolder;
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (p.compare(0, 2, ".\\") == 0) p.erase(0, 2);
  while (p.compare(0, 3, "..\\") == 0) {
    p.erase(0, 3);
    // Each leading "..\" takes one folder off: from "\opt\qel", "..\X.ini" gives "\opt\X.ini",
    // which keeps its case as it is no longer below the program folder. Once the root is reached,
    // further ones change nothing. A ".." later in the text stays.
    size_t b = folder.find_last_of('\\');
    if (b != std::string::npos) folder.resize(b);
  }
  return LowerBelowProgramFolder(folder + "\\" + p);
}

std::string RelativePath(const std::string& path) {
  std::string p = ToBackslashes(path);
  if (p.empty()) return "";
  if (!IsAbsoluteText(p)) {
    // Resolved first, so that ".\a" and "a" end as the same text.
    p = AbsolutePath(p);
    if (p.empty()) return "";
  }
  size_t n = ProgramPrefix(p, false);
  // A path typed in another case still counts as below the program folder: "\OPT\QEL\A.ini" gives
  // "a.ini" when the folder is "\opt\qel\". The folder itself gives an empty text.
  if (n == 0) n = ProgramPrefix(p, true);
  if (n == 0) return p;  // elsewhere: absolute, case kept
  return LowerCase(p.substr(n));
}

std::string NormalisePath(const std::string& path) {
  if (path.empty()) return "";
  std::string rel = RelativePath(ToBackslashes(path));
  std::string abs = AbsolutePath(rel);
  // With the program folder "\a\", "\a\..\x" is "..\x" as a relative text but resolves to the
  // shorter "\x", which is returned. A relative text too long for AbsolutePath comes back empty
  // this way.
  if (abs.size() < rel.size()) return abs;
  // The program folder itself has an empty relative text, so it is given in full.
  return rel.empty() ? abs : rel;
}

bool IsBelowProgramFolder(const std::string& path) {
  std::string abs = AbsolutePath(path);
  if (abs.empty()) return false;
  // The prefix must match in exact case here, unlike in RelativePath. The folder itself passes.
  size_t n = ProgramPrefix(abs, false);
  if (n == 0) return false;
  // ".." components must not climb out again.
  int depth = 0;
  std::string rest = abs.substr(n);
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('\\', i);
    if (j == std::string::npos) j = rest.size();
    std::string c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // "a\..\b" counts 1, 0, 1 and passes; "a\..\..\b" reaches -1 and fails, even though it could
      // come back in later. The text alone is judged, without a look at the disk.
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

std::string FileNameOnly(const std::string& path) {
  std::string p = ToBackslashes(path);
  size_t b = p.find_last_of('\\');
  // The name comes back in lower case wherever the file lies, so ZipFiles stores lower-case entry
  // names.
  return LowerCase(b == std::string::npos ? p : p.substr(b + 1));
}

std::string FileDirectory(const std::string& path) {
  std::string p = ToBackslashes(path);
  size_t b = p.find_last_of('\\');
  // Both "a.txt" and "\a.txt" give an empty text; ReplaceFileSuffix tells them apart by looking
  // for the backslash.
  return b == std::string::npos ? std::string() : p.substr(0, b);
}

std::string FileBaseName(const std::string& path) {
  std::string name = FileNameOnly(path);
  // The first dot counts: "a.tar.gz" gives "a". A name without a dot gives an empty text, not the
  // whole name.
  size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string FileExtension(const std::string& path) {
  const size_t n = path.size();
  // The size tests here and for zip files keep the unsigned subtractions from wrapping below zero.
  if (n <= 4) return "";
  size_t from = n - 5;
  if (IsZipFile(path)) {
    if (n <= 8) return "";
    // The wider window takes in a second extension: in "rate.qel.zip" the search starts at index
    // 3, meets the dot at 4 and returns ".qel.zip". "abcdefgh.zip" still gives ".zip".
    from = n - 9;
  }
  // The last byte is left out, so a dot at the very end starts no extension.
  for (size_t i = from; i <= n - 2; ++i)
    if (path[i] == '.') return LowerCase(path.substr(i));
  return "";
}

bool IsZipFile(const std::string& path) {
  return path.size() >= 4 && LowerCase(path.substr(path.size() - 4)) == ".zip";
}

bool HasExtension(const std::string& path, const std::string& ext) { return FileExtension(path) == LowerCase(ext); }

bool IsScriptFile(const std::string& path, bool mustExist) {
  std::string ext = FileExtension(path);
  if (ext != ".qsa" && ext != ".qcs") return false;
  return !mustExist || FileExistsApp(path);
}

std::string ReplaceFileSuffix(const std::string& path, const std::string& suffix) {
  std::string dir = FileDirectory(path);
  std::string tail = FileBaseName(path) + suffix;
  // A bare name keeps no folder part; a leading backslash would mean the root.
  if (dir.empty() && ToBackslashes(path).find('\\') == std::string::npos) return tail;
  return dir + "\\" + tail;
}

std::string SafeName(const std::string& text, int n) {
  // The length is held to 0..254 and counts bytes. A UTF-8 letter of two bytes turns into two
  // underscores, and different texts can give the same name.
  if (n < 0) n = 0;
  if (n > 254) n = 254;
  std::string r = text.substr(0, std::min(text.size(), size_t(n)));
  for (char& c : r) {
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return r;
}

bool IsNoneText(const std::string& text) { return text.empty() || LowerCase(text) == "none"; }

bool IsValidFileName(const std::string& text) {
  for (unsigned char c : text) {
    // This range test also keeps 0 away from strchr, which would find the terminator and report a
    // match. Bytes from 128 up are refused; an empty text passes.
    if (c < 32 || c > 127) return false;
    if (std::strchr("*\\/:?|\"<'", c)) return false;
  }
  return true;
}

bool FileExistsApp(const std::string& path) {
  std::string os = OsOf(path);
  struct stat st;
  // stat follows links, so a link counts by its target and one that leads nowhere does not exist.
  // Whatever is not a folder counts as a file here.
  return !os.empty() && stat(os.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExistsApp(const std::string& path) {
  std::string os = OsOf(path);
  struct stat st;
  return !os.empty() && stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  std::string os = OsOf(path);
  if (os.empty()) return false;
  return MakeOsFolders(StripTrailingSlashes(os));
}

FILE* OpenFileCreatingDirs(const std::string& path, const char* mode) {
  if (!mode || !*mode) return nullptr;
  std::string p = ToBackslashes(path);
  if (p.empty()) return nullptr;
  // Holds for "r+" too, so a read mode does not go on to the open for a missing file or a folder.
  if (mode[0] == 'r' && !FileExistsApp(p)) return nullptr;
  if (mode[0] == 'w' || mode[0] == 'a') {
    std::string dir = FileDirectory(AbsolutePath(p));
    if (!dir.empty()) CreateFolders(dir);  // failure shows when the open fails
  }
  std::string os = OsOf(p);
  if (os.empty()) return nullptr;
  if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) {
    // Opened without blocking and held to regular files: a FIFO would wait
    // for a writer for ever, and a device never ends.
    const int fd = open(os.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Asked of the open handle, so the answer is about the very file that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      LogSystem("Cannot read " + p + ": not a regular file");
      return nullptr;
    }
    // The flag was needed only for the open; the stream reads in the ordinary blocking way.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    // fdopen takes the descriptor over only when it succeeds.
    if (!f) close(fd);
    return f;
  }
  return std::fopen(os.c_str(), OsMode(mode).c_str());
}

std::string ReadLine(FILE* f) {
  std::string line;
  if (!f) return line;
  int c;
  // Leading line ends are skipped too, so only the end of the file gives "".
  do {
    c = std::getc(f);
  } while (c == '\r' || c == '\n');
  while (c != EOF && c != '\r' && c != '\n') {
    line += char(c);
    c = std::getc(f);
  }
  if (c == EOF) return line;
  while (c == '\r' || c == '\n') c = std::getc(f);
  // The first byte of the next line goes back. From "a", two line ends and "b", the calls return
  // "a" and then "b", so blank lines do not show up.
  if (c != EOF) std::ungetc(c, f);
  return line;
}

bool ReadLineFixed(char* buffer, int size, FILE* f) {
  if (!buffer || size <= 0 || !f) return false;
  int i = 0;
  for (;;) {
    int c = std::getc(f);
    // A zero byte ends the text like the end of the file. False means that no line end was
    // reached, though the buffer may hold text.
    if (c == EOF || c == 0) {
      buffer[i] = 0;
      return false;
    }
    if (c == '\n') {
      buffer[i] = 0;
      return true;
    }
    // Tested after the line end, so a line that just fits is whole: with size 4, "abc" and its
    // line end return true. "abcd" returns false with "abc", and "d" is read by the next call.
    if (i >= size - 1) {  // full: the byte stays in the stream
      std::ungetc(c, f);
      buffer[i] = 0;
      return false;
    }
    buffer[i++] = char(c);
  }
}

FileRead ReadInputFile(const std::string& path, std::string& out, std::string& why, size_t limit) {
  out.clear();
  why.clear();
  const std::string os = OsOf(ToBackslashes(path));
  if (os.empty()) return FileRead::Missing;
  const int fd = open(os.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A name that does not exist is no error and leaves why empty; other failures to open give
    // Unreadable and a reason.
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::Missing;
    why = std::strerror(errno);
    return FileRead::Unreadable;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    why = "larger than " + std::to_string(limit) + " bytes";
  } else {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
      // A file that grows while read is still held to the limit.
      if (out.size() > limit) {
        why = "larger than " + std::to_string(limit) + " bytes";
        break;
      }
    }
  }
  close(fd);
  // why doubles as the failure flag: each failing branch above fills it. The bytes read up to then
  // are dropped, so a caller does not get part of a file.
  if (why.empty()) return FileRead::Ok;
  out.clear();
  return FileRead::Unreadable;
}

std::string ReadWholeFile(const std::string& path) {
  std::string out, why;
  // A missing file gives an empty text without a log line, so callers cannot tell it from an empty
  // file; ReadInputFile can.
  if (ReadInputFile(path, out, why) == FileRead::Unreadable)
    LogSystem("Cannot read " + ToBackslashes(path) + ": " + why);
  return out;
}

bool WriteBufferToFile(const void* data, const std::string& path, long count, const char* mode) {
  // A count of 0 is refused before the open, so mode "w" neither creates nor truncates a file for
  // it.
  if (count <= 0 || !data) return false;
  FILE* f = OpenFileCreatingDirs(path, mode);
  if (!f) return false;
  size_t n = std::fwrite(data, 1, size_t(count), f);
  bool ok = n == size_t(count);
  // Buffered bytes may fail only when they are flushed or the file is closed, so both results
  // count. The close is made even after an earlier failure.
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool AppendFile(const void* data, const std::string& path, long count, bool binary) {
  if (path.empty()) return false;
  // OsMode drops the "t", so both modes append the bytes unchanged.
  return WriteBufferToFile(data, path, count, binary ? "ab" : "at");
}

bool AppendFile(const std::string& text, const std::string& path, bool binary) {
  return AppendFile(text.data(), path, long(text.size()), binary);
}

void WriteString(const std::string& text, FILE* f) {
  if (f && !text.empty()) std::fwrite(text.data(), 1, text.size(), f);
}

void WriteText(const std::string& text, FILE* f) { WriteString(text, f); }

long long FileSizeOf(const std::string& path) {
  std::string os = OsOf(path);
  struct stat st;
  // 0 stands for a missing file, for anything but a regular file and for an empty one; FileStampOf
  // tells these apart through exists.
  if (os.empty() || stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return (long long)st.st_size;
}

FileStamp FileStampOf(const std::string& path) {
  FileStamp stamp;
  std::string os = OsOf(path);
  struct stat st;
  if (os.empty() || stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.exists = true;
  stamp.size = (long long)st.st_size;
  stamp.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  // Device and inode reveal a file that was replaced by another of the same size and time.
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  return stamp;
}

double FileModifiedTime(const std::string& path) {
  std::string os = OsOf(path);
  struct stat st;
  if (os.empty() || stat(os.c_str(), &st) != 0) return 0;
  time_t sec = st.st_mtim.tv_sec;
  struct tm tm;
  // The offset is the one in force at the file's own time, so a summer file read in winter keeps
  // its summer clock time.
  long offset = localtime_r(&sec, &tm) ? tm.tm_gmtoff : 0;
  // The result counts days, with the time of day as the fraction: 43200 seconds at offset 0 give
  // 0.5 + 25569 = 25569.5.
  return double(sec + offset) / 86400.0 + 25569.0 + double(st.st_mtim.tv_nsec) / 8.64e13;
}

bool MoveFolder(const std::string& oldPath, const std::string& newPath) {
  if (!DirectoryExistsApp(oldPath)) return false;
  std::string from = OsOf(oldPath), to = OsOf(newPath);
  if (from.empty() || to.empty()) return false;
  struct stat st;
  // Only ENOENT shows that the target name is free; a link that leads nowhere also blocks the
  // move.
  if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
  // The kernel refuses the rename if the target has appeared since the lstat, so an empty folder
  // created meanwhile is not replaced.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors can mean that the file system or the kernel does not know the flag; then the
  // plain rename has to do.
  if (errno != EINVAL && errno != ENOSYS) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void DeleteFileForced(const std::string& path) {
  std::string os = OsOf(path);
  if (os.empty()) return;
  if (unlink(os.c_str()) == 0) return;
  struct stat st;
  // chmod follows links, so the second attempt is for regular files only. The outcome is not
  // returned.
  if (lstat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  chmod(os.c_str(), (st.st_mode & 07777) | S_IWUSR);
  unlink(os.c_str());
}

bool RenameFileApp(const std::string& oldPath, const std::string& newPath) {
  std::string from = OsOf(oldPath), to = OsOf(newPath);
  if (from.empty() || to.empty()) return false;
  // Unlike MoveFolder, this replaces a file that already has the new name.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void CloseFind(FindState& state) {
  // Deleting null does nothing, so closing twice or before a search has begun does no harm.
  delete static_cast<FindList*>(state.handle);
  state.handle = nullptr;
  state.started = false;
}

bool FindFiles(FindState& state, const std::string& wildcardPath) {
  // Later calls go on with the stored list and ignore wildcardPath until the search has ended or
  // been closed.
  if (state.started) return DeliverNext(state);
  CloseFind(state);
  state.name.clear();
  state.isFolder = state.isLink = false;
  std::string abs = AbsolutePath(wildcardPath);
  if (abs.empty()) return false;
  size_t b = abs.find_last_of('\\');
  if (b == std::string::npos) return false;
  state.pattern = abs.substr(b + 1);
  if (state.pattern.empty()) return false;
  // For a pattern directly in the root, the text before the backslash is empty and the root must
  // be named itself.
  state.folder = OsPath(b == 0 ? std::string("\\") : abs.substr(0, b));
  if (state.folder.empty()) return false;
  DIR* d = opendir(state.folder.c_str());
  if (!d) return false;
  auto* list = new FindList();
  std::string pat = FnmatchPattern(state.pattern);
  // The whole folder is listed at once, so a caller may delete or rename the files it is given
  // while it goes on searching. "." and ".." are delivered too when the pattern matches them.
  while (dirent* e = readdir(d))
    if (fnmatch(pat.c_str(), e->d_name, FNM_CASEFOLD) == 0) list->names.push_back(e->d_name);
  closedir(d);
  if (list->names.empty()) {
    delete list;
    return false;
  }
  std::sort(list->names.begin(), list->names.end(), SortBefore);
  state.handle = list;
  state.started = true;
  return DeliverNext(state);
}

void DeleteTree(const std::string& folder, bool removeFolder) {
  // An empty text would mean the program folder: an unset folder setting
  // must never wipe the installation.
  if (folder.empty()) return;
  std::string os = OsOf(folder);
  if (os.empty()) return;
  os = StripTrailingSlashes(os);
  // Both sides lose their trailing slashes, so the program folder is recognised however it is
  // written.
  if (os == "/" || os == StripTrailingSlashes(OsProgramHome())) return;
  struct stat st;
  if (lstat(os.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {  // the link goes, what it points to stays
    if (removeFolder) unlink(os.c_str());
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  // Should a link have taken the name since the lstat, this open fails and nothing behind the link
  // is emptied.
  int fd = open(os.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat fs;
    if (fstat(fd, &fs) == 0 && (fs.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, (fs.st_mode & 07777) | S_IRWXU);
    EmptyFolderAt(fd);
    close(fd);
  }
  // rmdir takes only an empty folder, so one whose contents could not all be removed stays.
  if (removeFolder) rmdir(os.c_str());
}

bool ZipFiles(const std::string& fileList, const std::string& archivePath, const std::atomic<bool>* cancel) {
  std::string archOs = OsOf(archivePath);
  if (archOs.empty()) return false;
  std::string dir = FileDirectory(AbsolutePath(archivePath));
  if (!dir.empty()) CreateFolders(dir);
  zipFile zf = zipOpen64(archOs.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  int added = 0;
  std::vector<char> buf(65536);
  size_t start = 0;
  // start ends at size + 1 after the last item, which stops the loop. Empty items, as in "a;;b",
  // are passed over.
  while (ok && start <= fileList.size()) {
    size_t semi = fileList.find(';', start);
    if (semi == std::string::npos) semi = fileList.size();
    std::string item = fileList.substr(start, semi - start);
    start = semi + 1;
    if (item.empty()) continue;
    std::string os = OsOf(item);
    struct stat st;
    // Missing items, folders and the archive itself are skipped without failing the run.
    if (os.empty() || os == archOs || stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    FILE* f = std::fopen(os.c_str(), "rbe");
    if (!f) continue;
    zip_fileinfo zi;
    std::memset(&zi, 0, sizeof zi);
    time_t mt = st.st_mtim.tv_sec;
    struct tm tm;
    if (localtime_r(&mt, &tm)) {
      zi.tmz_date.tm_sec = uInt(tm.tm_sec);
      zi.tmz_date.tm_min = uInt(tm.tm_min);
      zi.tmz_date.tm_hour = uInt(tm.tm_hour);
      zi.tmz_date.tm_mday = uInt(tm.tm_mday);
      zi.tmz_date.tm_mon = uInt(tm.tm_mon);
      zi.tmz_date.tm_year = uInt(tm.tm_year + 1900);
    }
    // Entries carry no folder part, so files of the same name from different folders get the same
    // entry name.
    std::string name = FileNameOnly(item);
    // Sizes from 0xFFFFFFFF up do not fit the plain 32-bit size field and need the zip64 form.
    int zip64 = st.st_size >= 0xFFFFFFFFLL ? 1 : 0;
    // General purpose bit 11: the name is UTF-8, so other tools do not read
    // it in the old DOS code page.
    const uLong flags = PlainAscii(name) ? 0 : 0x800;
    if (zipOpenNewFileInZip4_64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                flags, zip64) != ZIP_OK) {
      std::fclose(f);
      ok = false;
      break;
    }
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
      if (Cancelled(cancel) || zipWriteInFileInZip(zf, buf.data(), unsigned(n)) != ZIP_OK) {
        ok = false;
        break;
      }
    // A file that cannot be read whole must not end up half in the archive:
    // callers delete the original after a successful zip.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
    if (ok) ++added;
  }
  if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
  // An archive that failed, was cancelled or received no file is removed.
  if (!ok || added == 0) {
    DeleteFileForced(archivePath);
    return false;
  }
  return true;
}

UnzipStatus UnzipArchive(const std::string& targetFolder, const std::string& archivePath,
                         const std::atomic<bool>* cancel) {
  if (!FileExistsApp(archivePath)) return UnzipStatus::NotArchive;
  std::string archOs = OsOf(archivePath);
  unzFile uf = unzOpen64(archOs.c_str());
  if (!uf) return UnzipStatus::NotArchive;
  unz_global_info64 gi;
  if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK || gi.number_entry == 0) {
    unzClose(uf);
    return UnzipStatus::NotArchive;
  }
  CreateFolders(targetFolder);
  UnzipStatus status = UnzipStatus::Done;
  int r = unzGoToFirstFile(uf);
  for (ZPOS64_T i = 0; i < gi.number_entry; ++i) {
    // Without a step to the next entry the rest cannot be reached, so the loop ends here, while a
    // single bad entry does not end it.
    if (r != UNZ_OK) {
      status = UnzipStatus::NotArchive;
      break;
    }
    char name[4096];
    unz_file_info64 fi;
    if (unzGetCurrentFileInfo64(uf, &fi, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        fi.size_filename >= sizeof name) {
      status = UnzipStatus::NotArchive;
    } else {
      // Built with the stored length, not up to the first NUL, so that SafeEntryName sees the
      // whole name.
      const std::string entry(name, size_t(fi.size_filename));
      std::string target = targetFolder + "\\";
      target += entry;
      const UnzipStatus one =
          SafeEntryName(entry) ? ExtractCurrentEntry(uf, fi, target, cancel) : UnzipStatus::NotArchive;
      // Running out of room or being stopped ends the unpacking.
      if (one == UnzipStatus::NoSpace || one == UnzipStatus::Cancelled) {
        status = one;
        break;
      }
      // One bad entry marks the whole result, and later good ones do not reset it; they are still
      // unpacked.
      if (one != UnzipStatus::Done) status = UnzipStatus::NotArchive;
    }
    // No step after the last entry, since it would report the end of the list as an error.
    if (i + 1 < gi.number_entry) r = unzGoToNextFile(uf);
  }
  unzClose(uf);
  return status;
}

bool ZipFiles(const std::string& fileList, const std::string& archivePath) {
  return ZipFiles(fileList, archivePath, nullptr);
}

bool UnzipAll(const std::string& targetFolder, const std::string& archivePath) {
  // False does not mean that nothing was unpacked: the good entries of a damaged archive are in
  // the folder.
  return UnzipArchive(targetFolder, archivePath) == UnzipStatus::Done;
}

bool ReadZipEntry(const std::string& archivePath, const std::string& entryName, std::string& out) {
  out.clear();
  if (!FileExistsApp(archivePath) || entryName.empty()) return false;
  unzFile uf = unzOpen64(OsOf(archivePath).c_str());
  if (!uf) return false;
  bool ok = unzLocateFile(uf, entryName.c_str(), 2) == UNZ_OK &&  // any case
            unzOpenCurrentFile(uf) == UNZ_OK;
  if (ok) {
    std::vector<char> buf(65536);
    for (;;) {
      int n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()));
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.append(buf.data(), size_t(n));
    }
    // The close reports a CRC mismatch, so even an entry that was read to its end can still be
    // refused, and out is then emptied.
    if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  }
  unzClose(uf);
  if (!ok) out.clear();
  return ok;
}
