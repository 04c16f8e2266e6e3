#include "base/files/db.h"
#include "platform/home.h"
#include "platform/pump.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferSize = 8192;
constexpr size_t kMinFree = 500;   // write the buffer out once less is free
constexpr size_t kNameLimit = 31;  // section names and key prefixes

struct ColourLetter {
  char letter;
  uint32_t colour;
};
// Writing takes the first entry that matches.
constexpr ColourLetter kColourLetters[] = {
    {'W', 0xFFFFFF}, {'b', 0x000000}, {'R', 0xFF0000}, {'G', 0x008000}, {'B', 0x0000FF},
    {'L', 0x00FF00}, {'Y', 0xFFFF00}, {'S', 0xC0C0C0}, {'g', 0x808080}, {'D', 0x3F3F3F},
    {'A', 0x00FFFF}, {'O', 0xFF6F00}, {'F', 0xFF00FF},
};

// Key searches and buffer writes of every Db share one count; every 1000th
// looks at the clock, and the window's messages run at most once a tenth of
// a second, so a quick load paints no half-loaded page.
std::atomic<unsigned> g_callCount{0};
std::atomic<int> g_openDbs{0};
std::atomic<int64_t> g_lastPumpNs{0};
constexpr int64_t kPumpEveryNs = 100'000'000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void CountCall() {
  if (++g_callCount % 1000 != 0) return;
  const int64_t now = NowNs();
  if (now - g_lastPumpNs.load() < kPumpEveryNs) return;
  g_lastPumpNs.store(now);
  ProcessPendingMessages();
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipLineBreaks(const std::string& data, size_t p) {
  while (p < data.size() && IsBreak(data[p])) ++p;
  return p;
}

// A UTF-8 byte-order mark that an editor put before the first line.
size_t TextStart(const std::string& data) { return data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "&#" + three decimal digits + ";" at i.
bool IsEscapeAt(const std::string& text, size_t i) {
  return i + 5 < text.size() && text[i] == '&' && text[i + 1] == '#' && IsDigit(text[i + 2]) && IsDigit(text[i + 3]) &&
         IsDigit(text[i + 4]) && text[i + 5] == ';';
}

std::string DecodeEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsEscapeAt(text, i)) {
      int n = (text[i + 2] - '0') * 100 + (text[i + 3] - '0') * 10 + (text[i + 4] - '0');
      out += static_cast<char>(n % 256);
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Control bytes are escaped so that a value stays on its line. A leading
// quote and a literal "&#nnn;" are escaped too, since the reader would
// otherwise drop the quote or decode the text.
void AppendEscaped(std::string& out, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || (c == '"' && i == 0) || (c == '&' && IsEscapeAt(text, i))) {
      char code[8];
      std::snprintf(code, sizeof code, "&#%03d;", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
}

// A number as a save writes one: an optional '-', digits, a fraction and an
// exponent, and nothing more. from_chars reads it to the double that sscanf
// does (both round correctly), at a fraction of the cost and without the
// locale switch; anything else is left to sscanf.
bool IsPlainNumber(const std::string& v) {
  size_t i = v[0] == '-' ? 1 : 0;
  auto digits = [&v, &i] {
    const size_t from = i;
    while (i < v.size() && IsDigit(v[i])) ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < v.size() && v[i] == '.' && (++i, !digits())) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    if (!digits()) return false;
  }
  return i == v.size();
}

// Numbers in files always use '.', whatever locale the forms layer set.
class CNumbers {
 public:
  CNumbers() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    old_ = c ? uselocale(c) : static_cast<locale_t>(0);
  }
  ~CNumbers() {
    if (old_) uselocale(old_);
  }
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

 private:
  locale_t old_;
};

mode_t CurrentUmask() {
  // Read, not set: umask() would change it for other threads meanwhile.
  FILE* f = std::fopen("/proc/self/status", "r");
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  std::fclose(f);
  return mask;
}

void SyncFolderOf(const std::string& osPath) {
  const size_t cut = osPath.find_last_of('/');
  const std::string folder = cut == 0 ? std::string("/") : osPath.substr(0, cut);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

Db::Db(const std::string& path, Direction direction) : readMode_(direction == Direction::Load) {
  // The first tenth of a second of a load or save runs no messages.
  if (g_openDbs.fetch_add(1) == 0) g_lastPumpNs.store(NowNs());
  path_ = AbsolutePath(path);
  if (readMode_) {
    data_ = ReadWholeFile(path_);
    openFailed_ = data_.empty();
    IndexSections();
    Rewind();
    return;
  }

  writeOk_ = false;
  openFailed_ = true;
  const size_t cut = path_.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) CreateFolders(path_.substr(0, cut));
  osPath_ = OsPath(path_);
  if (osPath_.empty() || osPath_[0] != '/') return;

  // Saving through a link replaces what it points to, not the link.
  struct stat st;
  if (lstat(osPath_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(osPath_.c_str(), nullptr)) {
      osPath_ = real;
      std::free(real);
    }
  }
  if (stat(osPath_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;

  // The temporary file stays private until it is complete.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = osPath_ + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      tempPath_ = temp;
      writeOk_ = true;
      openFailed_ = false;
      data_.reserve(kBufferSize);
      return;
    }
    if (errno != EEXIST && errno != EINTR) {
      NoteError();
      return;
    }
  }
}

Db::~Db() {
  g_openDbs.fetch_sub(1);
  if (!readMode_) {
    if (fd_ >= 0) Flush(true);
    else Discard();
  }
}

bool Db::OpenFailed() const { return openFailed_; }

void Db::Rewind() {
  const size_t start = readMode_ ? TextStart(data_) : 0;
  cursor_ = sectionStart_ = start;
  sectionFound_ = true;
  if (readMode_ && data_.compare(start, 2, "[]") == 0 && (data_.size() == start + 2 || IsBreak(data_[start + 2])))
    cursor_ = sectionStart_ = SkipLineBreaks(data_, start + 2);
}

bool Db::NextLine() {
  size_t p = cursor_;
  while (p < data_.size() && !IsBreak(data_[p])) ++p;
  cursor_ = SkipLineBreaks(data_, p);
  return cursor_ < data_.size();
}

void Db::IndexSections() {
  headers_.clear();
  const size_t start = TextStart(data_);
  DbTextWalk walk(data_);
  while (walk.Next()) {
    // A byte-order mark is part of the first line but not of its header.
    const size_t p = std::max(walk.Begin(), start);
    const size_t end = walk.End();
    if (p >= end || data_[p] != '[') continue;
    // A header counts only when a line follows it. The name runs to a "]";
    // a line with several holds one name for each.
    const size_t next = SkipLineBreaks(data_, end);
    if (next >= data_.size()) continue;
    for (size_t q = p + 2; q < end && q - p - 1 <= kNameLimit; ++q) {
      if (data_[q] != ']') continue;
      const std::string spelt = data_.substr(p + 1, q - p - 1);
      std::string name = spelt;
      for (char& c : name) c = LowerAscii(c);
      headers_[name].push_back(Header{p, next, spelt});
    }
  }
  check_ = walk.Finish();
}

bool Db::FindSection() {
  // The first header of the name at or after the cursor.
  std::string name = section_;
  for (char& c : name) c = LowerAscii(c);
  const auto found = headers_.find(name);
  if (found == headers_.end()) return false;
  std::vector<Header>& list = found->second;
  const auto it =
      std::lower_bound(list.begin(), list.end(), cursor_, [](const Header& h, size_t at) { return h.at < at; });
  if (it == list.end()) return false;
  cursor_ = sectionStart_ = it->body;
  it->selected = true;
  return true;
}

std::vector<std::string> Db::SectionKeys() const {
  std::vector<std::string> keys;
  if (!readMode_ || !sectionFound_) return keys;
  size_t p = sectionStart_;
  while (p < data_.size() && data_[p] != '[') {
    size_t end = p;
    while (end < data_.size() && !IsBreak(data_[end])) ++end;
    const size_t equals = data_.find('=', p);
    if (equals < end && equals > p) keys.push_back(data_.substr(p, equals - p));
    p = SkipLineBreaks(data_, end);
  }
  return keys;
}

std::vector<std::string> Db::UnselectedSections() const {
  std::vector<const Header*> left;
  for (const auto& entry : headers_)
    for (const Header& h : entry.second)
      if (!h.selected) left.push_back(&h);
  std::sort(left.begin(), left.end(), [](const Header* a, const Header* b) { return a->at < b->at; });
  std::vector<std::string> names;
  names.reserve(left.size());
  for (const Header* h : left) names.push_back(h->name);
  return names;
}

bool Db::FindKey(const std::string& key, long lineLimit) {
  CountCall();
  const size_t k = key.size();
  for (long line = 0; line < lineLimit; ++line) {
    if (cursor_ >= data_.size() || data_[cursor_] == '[') return false;
    if (cursor_ + k + 1 > data_.size()) return false;  // "key=" no longer fits
    if (data_.compare(cursor_, k, key) == 0 && data_[cursor_ + k] == '=') {
      cursor_ += k + 1;
      return true;
    }
    if (!NextLine()) return false;
  }
  return false;
}

bool Db::SelectSection(const std::string& name) {
  section_ = name.substr(0, kNameLimit);
  prefix_.clear();
  lastWritten_.clear();
  if (!readMode_) return true;
  if (section_.empty()) {
    Rewind();
    return true;
  }
  if (FindSection()) {
    sectionFound_ = true;
    return true;
  }
  LogDebug("DB: rewind looking for section " + section_);
  Rewind();
  sectionFound_ = FindSection();
  return sectionFound_;
}

bool Db::SelectSectionN(const std::string& name, int number) { return SelectSection(name + std::to_string(number)); }

void Db::SetKeyPrefix(const std::string& text) { prefix_ = text.substr(0, kNameLimit); }

void Db::SetKeyPrefixN(const std::string& text, int number) { SetKeyPrefix(text + std::to_string(number)); }

// ---- writing ----

void Db::NoteError() {
  if (error_ == 0) error_ = errno;
}

bool Db::WriteOut(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteError();
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      NoteError();
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void Db::Append(const std::string& text) {
  // After a failure nothing more reaches the disk: the file is dropped anyway.
  if (fd_ < 0 || !writeOk_) return;
  if (text.size() > kBufferSize - data_.size()) {
    if (!data_.empty()) {
      if (!WriteOut(data_.data(), data_.size())) writeOk_ = false;
      data_.clear();
    }
    if (text.size() > kBufferSize) {
      if (writeOk_ && !WriteOut(text.data(), text.size())) writeOk_ = false;
      return;
    }
  }
  if (writeOk_) data_ += text;
}

// The current section's header, when no line has been put under it since it
// was selected.
std::string Db::HeaderIfDue() {
  if (section_.empty() || section_ == lastWritten_) return "";
  lastWritten_ = section_;
  return "[" + section_ + "]\r\n";
}

void Db::PutValue(const std::string& key, const std::string& text) {
  if (readMode_ || key.empty()) return;
  std::string line = HeaderIfDue();
  if (!prefix_.empty()) line += prefix_ + "_";
  line += key;
  line += '=';
  AppendEscaped(line, text);
  line += "\r\n";
  Append(line);
  if (writeOk_) writeOk_ = Flush(false);
}

void Db::PutLine(const std::string& text) {
  if (readMode_) return;
  std::string line = HeaderIfDue();
  // A line break or control byte would make two lines of one, or a line no reader takes.
  for (char c : text) line += static_cast<unsigned char>(c) < 32 && c != '\t' ? ' ' : c;
  line += "\r\n";
  Append(line);
  if (writeOk_) writeOk_ = Flush(false);
}

void Db::PutString(const std::string& key, const std::string& text) { PutValue(key, text); }

void Db::PutInt(const std::string& key, int value) { PutValue(key, std::to_string(value)); }

void Db::PutBool(const std::string& key, bool value) { PutValue(key, value ? "1" : "0"); }

void Db::PutHex(const std::string& key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "#%x", static_cast<unsigned>(value));
  PutValue(key, text);
}

void Db::PutColour(const std::string& key, int colour) {
  for (const auto& entry : kColourLetters) {
    if (entry.colour == static_cast<uint32_t>(colour)) {
      PutValue(key, std::string(1, entry.letter));
      return;
    }
  }
  PutHex(key, colour);
}

void Db::PutDouble(const std::string& key, double value) {
  if (value >= INT_MIN && value <= INT_MAX && value == static_cast<double>(static_cast<int>(value))) {
    PutInt(key, static_cast<int>(value));
    return;
  }
  // The shortest text that reads back as the same double: "%g" would move a
  // date timer by up to an hour. to_chars ignores the locale.
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, value);
  PutValue(key, std::string(text, done.ptr));
}

void Db::PutPath(const std::string& key, const std::string& path) { PutValue(key, NormalisePath(path)); }

bool Db::Flush(bool closing) {
  CountCall();
  if (readMode_ || fd_ < 0) return true;
  if (!closing) {
    if (kBufferSize - data_.size() >= kMinFree) return true;
    const bool ok = WriteOut(data_.data(), data_.size());
    data_.clear();
    if (!ok) writeOk_ = false;
    return ok;
  }

  bool ok = writeOk_;
  if (ok && !data_.empty()) ok = WriteOut(data_.data(), data_.size());
  data_.clear();
  data_.shrink_to_fit();
  if (ok) {
    // The new file takes the old one's mode and owner; a new file is
    // private when it holds secrets.
    struct stat st;
    mode_t mode;
    if (stat(osPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
      if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // not ours to give away; the mode still holds
      }
    } else {
      mode = secret_ ? 0600 : (0666 & ~CurrentUmask());
    }
    ok = fchmod(fd_, mode) == 0;
    if (!ok) NoteError();
  }
  if (ok && fsync(fd_) != 0) {
    NoteError();
    ok = false;
  }
  if (close(fd_) != 0) {
    if (ok) NoteError();
    ok = false;
  }
  fd_ = -1;
  if (ok && !Commit()) {
    NoteError();
    ok = false;
  }
  if (!ok) Discard();
  writeOk_ = ok;
  return ok;
}

std::function<void(const std::string&)>& DbSaveStepHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

namespace {

void SaveStep(const std::string& osPath) {
  if (const auto& hook = DbSaveStepHook()) hook(osPath);
}

}  // namespace

// Puts the closed temporary file in place. The previous file becomes
// name + "~"; a hard link keeps the real name present throughout.
bool Db::Commit() {
  const std::string backup = osPath_ + "~";
  struct stat st;
  const bool exists = lstat(osPath_.c_str(), &st) == 0;
  if (exists && !keepBackup_) {
    const std::string linkTemp = tempPath_ + "~";
    if (link(osPath_.c_str(), linkTemp.c_str()) == 0) {
      if (rename(tempPath_.c_str(), osPath_.c_str()) != 0) {
        unlink(linkTemp.c_str());
        return false;
      }
      tempPath_.clear();
      SaveStep(osPath_);
      if (rename(linkTemp.c_str(), backup.c_str()) != 0) unlink(linkTemp.c_str());
      SyncFolderOf(osPath_);
      SaveStep(osPath_);
      return true;
    }
    // No hard links here: move the old file aside and back on failure.
    const bool moved = rename(osPath_.c_str(), backup.c_str()) == 0;
    if (moved) SaveStep(osPath_);
    if (rename(tempPath_.c_str(), osPath_.c_str()) != 0) {
      if (moved) rename(backup.c_str(), osPath_.c_str());
      return false;
    }
    tempPath_.clear();
    SyncFolderOf(osPath_);
    SaveStep(osPath_);
    return true;
  }
  if (rename(tempPath_.c_str(), osPath_.c_str()) != 0) return false;
  tempPath_.clear();
  SyncFolderOf(osPath_);
  SaveStep(osPath_);
  return true;
}

void Db::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

// ---- reading ----

std::string Db::GetValue(const std::string& key, const std::string& defaultText) {
  if (!readMode_ || key.empty()) return defaultText;
  const std::string full = prefix_.empty() ? key : prefix_ + "_" + key;
  if (!sectionFound_) {
    LogDebug("DB: failed to find key " + full + " from start of file");
    return defaultText;
  }
  if (!FindKey(full, 10)) {
    LogDebug("DB: failed to find key " + full + " looking forward 10 lines");
    cursor_ = sectionStart_;
    if (!FindKey(full, LONG_MAX)) {
      cursor_ = sectionStart_;
      LogDebug("DB: failed to find key " + full + " from start of file");
      return defaultText;
    }
  }
  taken_.push_back(cursor_ - full.size() - 1);

  size_t begin = cursor_;
  const bool quoted = begin < data_.size() && data_[begin] == '"';
  if (quoted) ++begin;
  size_t lineEnd = begin;
  while (lineEnd < data_.size() && !IsBreak(data_[lineEnd])) ++lineEnd;
  size_t end = lineEnd;
  if (quoted && end > begin && data_[end - 1] == '"') --end;
  std::string value = data_.substr(begin, end - begin);
  cursor_ = SkipLineBreaks(data_, lineEnd);

  if (value.find("&#") != std::string::npos) return DecodeEscapes(value);
  return value.empty() ? defaultText : value;
}

std::string Db::GetString(const std::string& key) { return GetValue(key, ""); }

std::string Db::GetStringDefault(const std::string& key, const std::string& defaultText) {
  return GetValue(key, defaultText);
}

int Db::GetInt(const std::string& key, int defaultValue) {
  const std::string v = GetValue(key, "");
  if (v.empty()) return defaultValue;
  // Decimal digits from a position; the number wraps at 32 bits.
  auto decimal = [&v](size_t from, uint32_t& n) {
    n = 0;
    size_t i = from;
    for (; i < v.size() && IsDigit(v[i]); ++i) n = n * 10u + static_cast<uint32_t>(v[i] - '0');
    return i > from;
  };
  uint32_t n = 0;
  if (v[0] == '-') return decimal(1, n) ? static_cast<int>(0u - n) : defaultValue;
  if (IsDigit(v[0])) {
    decimal(0, n);  // a fraction is dropped
    return static_cast<int>(n);
  }
  for (const auto& entry : kColourLetters)
    if (v[0] == entry.letter) return static_cast<int>(entry.colour);
  if (v[0] == '#') {
    size_t i = 1;
    for (; i < v.size(); ++i) {
      const char c = LowerAscii(v[i]);
      uint32_t d;
      if (IsDigit(c)) d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else break;
      n = (n << 4) | d;
    }
    return i > 1 ? static_cast<int>(n) : defaultValue;
  }
  return defaultValue;
}

int ColourAsRead(int stored) {
  switch (static_cast<uint32_t>(stored)) {
    case 0x80000008u: return 0x000000;  // system window text
    case 0x8000000Fu: return 0xC0C0C0;  // system button face
    default: return stored;
  }
}

int Db::GetColour(const std::string& key, int defaultColour) { return ColourAsRead(GetInt(key, defaultColour)); }

bool Db::GetBool(const std::string& key, bool defaultValue) {
  const std::string v = GetValue(key, defaultValue ? "1" : "0");
  if (v.empty()) return defaultValue;
  return v[0] != '0';
}

double Db::GetDouble(const std::string& key, double defaultValue) {
  const std::string v = GetValue(key, "");
  if (v.empty()) return defaultValue;
  double d = 0;
  if (IsPlainNumber(v)) {
    const auto done = std::from_chars(v.data(), v.data() + v.size(), d);
    if (done.ec == std::errc() && done.ptr == v.data() + v.size()) return d;
  }
  CNumbers c;
  return std::sscanf(v.c_str(), "%lf", &d) == 1 ? d : defaultValue;
}

std::vector<int> Db::UntakenLines() const {
  std::vector<size_t> taken = taken_;
  std::sort(taken.begin(), taken.end());
  std::vector<int> lines;
  size_t p = TextStart(data_);
  int number = 1;
  if (data_.compare(p, 2, "[]") == 0 && (data_.size() == p + 2 || IsBreak(data_[p + 2]))) p += 2;
  while (p < data_.size()) {
    size_t end = p;
    while (end < data_.size() && !IsBreak(data_[end])) ++end;
    if (end > p && data_[p] != '[' && !std::binary_search(taken.begin(), taken.end(), p)) lines.push_back(number);
    // CR LF, a lone LF or a lone CR each end one line.
    p = end;
    if (p < data_.size()) {
      p += data_.compare(p, 2, "\r\n") == 0 ? 2 : 1;
      ++number;
    }
  }
  return lines;
}

int RemoveStaleSaveFiles(const std::string& path) {
  const std::string os = OsPath(AbsolutePath(path));
  const size_t cut = os.find_last_of('/');
  if (os.empty() || cut == std::string::npos) return 0;
  const std::string folder = os.substr(0, cut ? cut : 1);
  const std::string stem = os.substr(cut + 1) + ".tmp";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, stem.size(), stem) != 0) continue;
    // Exactly <pid>_<n>, or <pid>_<n>~ (the link to the old version a save
    // makes just before its rename): anything else is not ours to remove.
    const char* p = name.c_str() + stem.size();
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '_' || pid <= 0) continue;
    const char* n = end + 1;
    if (!std::isdigit(static_cast<unsigned char>(*p)) || !std::isdigit(static_cast<unsigned char>(*n))) continue;
    std::strtoul(n, &end, 10);
    if (*end == '~') ++end;
    if (*end != '\0') continue;
    // A process still running may be saving into it right now.
    if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    std::string full = folder + "/";
    full += name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(full.c_str()) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}
