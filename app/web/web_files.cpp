// Files served from a folder: kept folders, opening below them safely, reading, the screen
// picture's serving and the pieces a Range header asks for.
#include "app/web/webserver_parts.h"
#include "app/web/web_routes.h"
#include "app/web/screenbytes.h"
#include "base/text/hex.h"

#include <openssl/rand.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/config/options.h"
#include "base/files/fileutil.h"
#include "base/system/appstate.h"
#include "platform/home.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string NewBoundary() {
  unsigned char r[12];
  if (RAND_bytes(r, sizeof r) != 1) {
    static std::atomic<unsigned> counter{0};
    const auto t = static_cast<uint64_t>(Clock::now().time_since_epoch().count()) + counter++;
    for (size_t i = 0; i < sizeof r; ++i) r[i] = static_cast<unsigned char>(t >> (8 * (i % 8)));
  }
  return "QEL-byteranges-" + HexText(r, sizeof r, HexCase::Lower);
}

}  // namespace

namespace web {

constexpr size_t kStreamAbove = 1 << 20;

std::string RealFolder(const std::string& folderText) {
  const std::string os = OsPath(AbsolutePath(folderText));
  if (os.empty()) return std::string();
  char* real = realpath(os.c_str(), nullptr);
  if (!real) return std::string();
  std::string r = real;
  std::free(real);
  return r;
}

std::string PathOfDescriptor(int fd) {
  char buf[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, PATH_MAX);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

bool ReadRange(int fd, off_t from, size_t count, std::string& out) {
  out.resize(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, out.data() + done, count - done, from + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return done == count;
}

// A served folder kept open, for as long as its path still leads to the
// same folder, so that its path is not resolved again for every request: a
// file is opened below it in one call that follows no link and cannot leave
// it. Any other file (through a link, in another letter case) goes the
// slow way, which resolves the folder afresh.
struct KeptFolder {
  std::string text;  // as the router names it
  std::string home;  // the program folder it was taken in
  std::string abs;   // its absolute path text
  std::string os;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  ~KeptFolder() {
    if (fd >= 0) close(fd);
  }
};

std::mutex g_keptLock;
std::vector<std::shared_ptr<const KeptFolder>> g_kept;

// The kept folder of the text, opened again when its path leads elsewhere
// now; null where a folder's path text does not map to its OS path as it
// stands (other letter case), which the slow way handles.
std::shared_ptr<const KeptFolder> KeptFolderOf(const std::string& text) {
  std::shared_ptr<const KeptFolder> kept;
  {
    std::lock_guard<std::mutex> lock(g_keptLock);
    for (const auto& k : g_kept)
      if (k->text == text && k->home == AppPaths.ProgramFolder) kept = k;
  }
  struct stat st {};
  if (kept && stat(kept->os.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == kept->dev &&
      st.st_ino == kept->ino)
    return kept;
  auto fresh = std::make_shared<KeptFolder>();
  fresh->text = text;
  fresh->home = AppPaths.ProgramFolder;
  fresh->abs = AbsolutePath(text);
  std::string direct = fresh->abs;
  std::replace(direct.begin(), direct.end(), '\\', '/');
  while (direct.size() > 1 && direct.back() == '/') direct.pop_back();
  fresh->os = OsPath(fresh->abs);
  while (fresh->os.size() > 1 && fresh->os.back() == '/') fresh->os.pop_back();
  if (fresh->os.empty() || fresh->os != direct) return nullptr;
  fresh->fd = open(fresh->os.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fresh->fd < 0 || fstat(fresh->fd, &st) != 0) return nullptr;
  fresh->dev = st.st_dev;
  fresh->ino = st.st_ino;
  std::lock_guard<std::mutex> lock(g_keptLock);
  g_kept.erase(std::remove_if(g_kept.begin(), g_kept.end(),
                              [&](const auto& k) { return k->text == text || k->home != fresh->home; }),
               g_kept.end());
  g_kept.push_back(fresh);
  return fresh;
}

// The file below the kept folder, opened so that its path cannot lead out
// of it; -1 where it cannot be opened so (missing in that letter case, a
// link, no kernel support), and the slow way decides.
int OpenBelow(const std::string& path, const std::string& folder, std::string* osPath) {
  const std::shared_ptr<const KeptFolder> kept = KeptFolderOf(folder);
  if (!kept) return -1;
  const std::string abs = AbsolutePath(path);
  std::string base = kept->abs;
  if (base.empty() || base.back() != '\\') base += '\\';
  if (abs.size() <= base.size() || abs.compare(0, base.size(), base) != 0) return -1;
  std::string rel = abs.substr(base.size());
  std::replace(rel.begin(), rel.end(), '\\', '/');
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
  for (;;) {
    const long fd = syscall(SYS_openat2, kept->fd, rel.c_str(), &how, sizeof how);
    if (fd < 0 && errno == EINTR) continue;
    if (fd >= 0 && osPath) *osPath = kept->os + "/" + rel;
    return static_cast<int>(fd);
  }
}

// Opens a regular file for serving. With a folder given, the file must lie
// inside that folder once every link is resolved (checked on the open
// descriptor, so a link swapped in afterwards changes nothing). -1 when it
// is missing or not allowed.
// below: where a file opened below its kept folder lies, and its state
// when opened; left empty when it was opened another way.
int OpenServed(const std::string& path, const std::string* folder, off_t& size, std::string* below = nullptr,
               struct stat* belowState = nullptr) {
  if (folder) {
    std::string os;
    const int fd = OpenBelow(path, *folder, &os);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size = st.st_size;
      if (below) *below = std::move(os);
      if (belowState) *belowState = st;
      return fd;
    }
    if (fd >= 0) close(fd);
  }
  const std::string os = OsPath(AbsolutePath(path));
  if (os.empty()) return -1;
  const int fd = open(os.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && folder) {
    const std::string base = RealFolder(*folder);
    const std::string real = PathOfDescriptor(fd);
    ok = !base.empty() && real.size() > base.size() + 1 && real.compare(0, base.size(), base) == 0 &&
         (base == "/" || real[base.size()] == '/');
  }
  if (!ok) {
    close(fd);
    return -1;
  }
  size = st.st_size;
  return fd;
}

// The whole file, or with a tail length its last whole 24-byte records when
// it is longer than that.
bool ReadServed(const std::string& path, const std::string* folder, std::string& out, long tail) {
  off_t size = 0;
  const int fd = OpenServed(path, folder, size);
  if (fd < 0) return false;
  off_t from = 0;
  size_t count = static_cast<size_t>(size);
  if (tail > 0 && size > tail) {
    count = static_cast<size_t>(tail / 24 * 24);
    from = size - static_cast<off_t>(count);
    std::string part;
    if (ReadRange(fd, from, count, part)) {
      close(fd);
      out = std::move(part);
      return true;
    }
    // A tail that cannot be read: the file is sent whole.
    from = 0;
    count = static_cast<size_t>(size);
  }
  const bool ok = ReadRange(fd, from, count, out);
  close(fd);
  return ok || !out.empty();
}

bool ServeFile(Answer& a, const std::string& path, const std::string* folder) {
  off_t size = 0;
  a.keptOs.clear();
  const int fd = OpenServed(path, folder, size, &a.keptOs, &a.keptState);
  if (fd < 0) return false;
  a.type = ContentTypeOf(FileExtension(path));
  a.stored = true;
  if (static_cast<size_t>(size) > kStreamAbove) {
    a.fd = std::shared_ptr<int>(new int(fd), [](int* p) {
      close(*p);
      delete p;
    });
    a.size = static_cast<size_t>(size);
    a.keptOs.clear();
    return true;
  }
  const bool ok = ReadRange(fd, 0, static_cast<size_t>(size), a.body);
  close(fd);
  if (!ok) a.keptOs.clear();
  return ok;
}

// The picture the tick wrote last; its previous version while the tick
// replaces it. Before the first picture exists, the tick (asked by the
// connection) gets a moment to make one.
bool ServeScreen(Answer& a) {
  const std::string path = ServerFolder + "\\screen.jpg";
  // Most often the file is still the one the capture wrote from memory.
  if (std::shared_ptr<const std::string> kept = KeptScreenBytes(AbsolutePath(path))) {
    a.type = ContentTypeOf(".jpg");
    a.stored = false;
    a.shared = std::move(kept);
    return true;
  }
  for (int i = 0; i < 75; ++i) {
    if (ServeFile(a, path, nullptr) || ServeFile(a, path + "~", nullptr) || ServeFile(a, path, nullptr)) {
      a.type = ContentTypeOf(".jpg");  // the previous version's name ends in "~"
      a.stored = false;                // a new picture any moment: pieces of two would not fit
      return true;
    }
    if (g_stopping.load() || ServerFolder.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The pieces of a stored file that a Range header asks for: 206 with one
// piece or a multipart answer, 416 when none lies in the file; a header that
// is not one to follow leaves the whole file.
void TakeRanges(Answer& a, const std::string& header) {
  const size_t size = a.fd ? a.size : a.body.size();
  std::vector<ByteRange> parts;
  const RangeOutcome outcome = ParseByteRanges(header, size, parts);
  if (outcome == kRangeWhole) return;
  if (outcome == kRangeUnsatisfiable) {
    a.status = 416;
    a.contentRange = "bytes */" + std::to_string(size);
    a.fd.reset();
    a.body.clear();
    return;
  }
  a.status = 206;
  std::vector<BodyPiece> pieces;
  if (parts.size() == 1) {
    a.contentRange = ContentRangeOf(parts[0], size);
    pieces.push_back(BodyPiece{std::string(), parts[0].first, parts[0].count});
  } else {
    const std::string boundary = NewBoundary();
    pieces = MultipartPieces(parts, a.type, size, boundary);
    a.type = "multipart/byteranges; boundary=" + boundary;
  }
  if (a.fd) {
    a.pieces = std::move(pieces);
    return;
  }
  std::string body;
  body.reserve(PiecesLength(pieces));
  for (const BodyPiece& p : pieces) {
    body += p.text;
    body.append(a.body, p.from, p.count);
  }
  a.body = std::move(body);
}

}  // namespace web
