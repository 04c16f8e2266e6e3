/*
 * Stores chart samples as fixed-size records, plays them back at an even time step and unpacks
 * zipped logs. AppendLogRecord and ReadLogRecord go through the same byte layout, and
 * ReadLogSample interpolates between two neighbouring records kept in a LogReader, so its calls
 * depend on each other until ResetLogReader. UnpackLogArchive remembers each finished unpacking
 * with the file stamps of archive and log, and Fresh compares these to decide whether the work can
 * be skipped. That record is shared between threads under g_unpackedLock.
 */
#include "pages/charts/chartlog.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/files/filework.h"
#include "base/system/locks.h"

LogReader LogReaders[kLogReaders];

void EncodeLogRecord(const LogRecord& record, uint8_t out[kLogRecordSize]) {
  const uint64_t bits = std::bit_cast<uint64_t>(record.time);
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (8 * i));
  for (int c = 0; c < kLogChannels; ++c) {
    // Low byte first: 1000 is 0x03E8, so channel 0 puts E8 in byte 8 and 03 in byte 9.
    out[8 + 2 * c] = uint8_t(record.values[c]);
    out[9 + 2 * c] = uint8_t(record.values[c] >> 8);
  }
}

LogRecord DecodeLogRecord(const uint8_t in[kLogRecordSize]) {
  LogRecord r;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(in[i]) << (8 * i);
  r.time = std::bit_cast<double>(bits);
  for (int c = 0; c < kLogChannels; ++c) r.values[c] = uint16_t(in[8 + 2 * c] | (in[9 + 2 * c] << 8));
  return r;
}

uint16_t LogPerMille(double value, double scaleMin, double scaleMax) {
  const double span = scaleMax - scaleMin;
  // Written as a negation so that a NaN, for which every comparison is false, also ends here; the
  // test on p below works the same way. A value of 37.5 in 0..150 gives 250.
  if (!(span > 0)) return 0;
  const double p = (value - scaleMin) * 1000.0 / span;
  if (!(p >= 0)) return 0;
  if (p > 1000) return 1000;
  return uint16_t(p);
}

bool AppendLogRecord(const std::string& path, const LogRecord& record) {
  uint8_t bytes[kLogRecordSize];
  EncodeLogRecord(record, bytes);
  LogFileLockGuard lock;
  return AppendFile(bytes, path, kLogRecordSize, true);
}

bool ReadLogRecord(FILE* file, LogRecord& record) {
  if (!file) return false;
  uint8_t bytes[kLogRecordSize];
  const size_t n = std::fread(bytes, 1, kLogRecordSize, file);
  // A short read leaves the caller's record as it was.
  if (n != kLogRecordSize) return false;
  record = DecodeLogRecord(bytes);
  // The mark of an unrecorded channel, 1001, is cut as well and comes back as 1000.
  for (uint16_t& v : record.values)
    if (v > 1000) v = 1000;
  return true;
}

void ResetLogReader(int n) {
  // Clearing this flag is enough, since the next first sample sets the other fields anew.
  if (n >= 0 && n < kLogReaders) LogReaders[n].started = false;
}

const LogRecord* ReadLogSample(FILE* file, int n, uint32_t step) {
  if (n < 0 || n >= kLogReaders || !file || step == 0) return nullptr;
  LogReader& r = LogReaders[n];
  double d = 0.0;
  if (!r.started) {
    // Interpolation needs a record on either side, so a log with a single record gives no sample.
    if (!ReadLogRecord(file, r.a) || !ReadLogRecord(file, r.b)) return nullptr;
    r.t0 = r.a.time;
    static const double earliest = EncodeDateTime(2005, 1, 1);
    if (!(r.t0 >= earliest && r.t0 <= CurrentTime + 1.0)) return nullptr;
    r.out = r.a;
    r.elapsed = 0;
    r.started = true;
  } else {
    r.elapsed += step;
    // Whole milliseconds are summed and only then turned into days, so rounding does not build up
    // over a long stream.
    d = double(r.elapsed) / 86400000.0;
  }
  double v = r.a.time - r.t0;
  double u = r.b.time - r.t0;
  // Moves the pair forward until b is at or past the sample time, dropping records in between when
  // the step is longer than their spacing. Running out of records ends the stream.
  while (u < d) {
    r.a = r.b;
    v = u;
    if (!ReadLogRecord(file, r.b)) return nullptr;
    u = r.b.time - r.t0;
  }
  // Records 10 seconds apart with values 200 and 305 and a step of 1000 give w 0.1 for the second
  // sample: 210.5, cut to 210. If b is not later than a there is no span to divide by, and b's
  // values are taken as they are.
  if (r.b.time > r.a.time) {
    const double w = (d - v) / (u - v);
    for (int c = 0; c < kLogChannels; ++c) {
      const int a = r.a.values[c], b = r.b.values[c];
      if (a == b) {
        r.out.values[c] = uint16_t(b);
        continue;
      }
      double x = std::trunc(a + w * (b - a));
      if (!(x >= 0)) x = 0;
      if (x > 1000) x = 1000;
      r.out.values[c] = uint16_t(x);
    }
  } else {
    std::memcpy(r.out.values, r.b.values, sizeof r.out.values);
  }
  r.out.time = r.t0 + d;
  // Points into the reader, so the next sample from the same reader overwrites it.
  return &r.out;
}

bool ReadLastLogRecord(const std::string& path, LogRecord& record) {
  // A size of 100 bytes holds four whole records, so reading starts at byte 72 and the last 4
  // bytes are ignored.
  const long long size = FileSizeOf(path);
  if (size < kLogRecordSize) return false;
  FILE* f = OpenFileCreatingDirs(path, "rb");
  if (!f) return false;
  // The last whole record, even when a record is being appended right now.
  const long long at = (size / kLogRecordSize - 1) * kLogRecordSize;
  const bool ok = fseeko(f, off_t(at), SEEK_SET) == 0 && ReadLogRecord(f, record);
  std::fclose(f);
  return ok;
}

std::string LogArchiveName(const std::string& logPath) {
  const std::string folder = FileDirectory(logPath);
  std::string name = FileNameOnly(logPath);
  // Cuts at the first dot, not the last: "Line1.old.clg" gives "Line1.zip".
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".zip";
  return folder.empty() ? name : folder + "\\" + name;
}

namespace {

struct Unpacked {
  std::string archive;  // absolute
  FileStamp archiveStamp, logStamp;
};
// Guards the map only. The unpacking runs outside it, so a long one does not hold up other
// threads.
std::mutex g_unpackedLock;
std::map<std::string, Unpacked> g_unpacked;  // by the unpacked log's absolute path

struct UnpackTarget {
  std::string folder, name, log, key, archive;
};

bool Target(const std::string& archivePath, const std::string& folder, UnpackTarget& t) {
  t.folder = ToBackslashes(folder.empty() ? TempFolder : folder);
  t.name = FileNameOnly(archivePath);
  // The last four characters are dropped as the extension, so a name must be longer than that.
  // "Line1.ZIP" becomes "line1.clg".
  if (t.folder.empty() || t.name.size() <= 4) return false;
  t.name.resize(t.name.size() - 4);
  t.name = LowerCase(t.name) + ".clg";
  t.log = t.folder + "\\" + t.name;
  t.key = AbsolutePath(t.log);
  t.archive = AbsolutePath(archivePath);
  return true;
}

// True only if the log was unpacked from this same archive and both files still carry the stamps
// noted then; a replaced or deleted log fails the test.
bool Fresh(const UnpackTarget& t) {
  std::lock_guard<std::mutex> lock(g_unpackedLock);
  const auto it = g_unpacked.find(t.key);
  return it != g_unpacked.end() && it->second.archive == t.archive &&
         it->second.archiveStamp == FileStampOf(t.archive) && it->second.logStamp == FileStampOf(t.log);
}

}  // namespace

bool LogArchiveUnpacked(const std::string& archivePath, const std::string& folder) {
  UnpackTarget t;
  return Target(archivePath, folder, t) && Fresh(t);
}

LogUnpack UnpackLogArchive(const std::string& archivePath, const std::string& folder, const std::atomic<bool>* cancel) {
  LogUnpack result;
  UnpackTarget t;
  if (!Target(archivePath, folder, t)) return result;
  result.name = t.name;
  result.folder = t.folder;
  if (Fresh(t)) {
    result.status = LogUnpackStatus::Done;
    result.path = t.log;
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(g_unpackedLock);
    // Forgotten before the old log is deleted, so an unpacking that fails or is cancelled leaves
    // no entry behind and the next call starts afresh.
    g_unpacked.erase(t.key);
  }
  const FileStamp before = FileStampOf(t.archive);
  // What an earlier unpacking left must not pass for this archive's log.
  DeleteFileForced(t.log);
  switch (UnzipArchive(t.folder, archivePath, cancel)) {
    case UnzipStatus::Done: break;
    case UnzipStatus::NoSpace:
      result.status = LogUnpackStatus::FolderFull;
      DeleteFileForced(t.log);
      return result;
    case UnzipStatus::Cancelled: result.status = LogUnpackStatus::Cancelled; return result;
    // The status is already NotArchive, the default of LogUnpack.
    case UnzipStatus::NotArchive: DeleteFileForced(t.log); return result;
  }
  const FileStamp log = FileStampOf(t.log);
  // The archive was readable but held no file of the expected name.
  if (!log.exists) {
    result.status = LogUnpackStatus::NotInArchive;
    return result;
  }
  result.status = LogUnpackStatus::Done;
  result.path = t.log;
  // Kept only when the archive did not change while it was read.
  if (before == FileStampOf(t.archive)) {
    std::lock_guard<std::mutex> lock(g_unpackedLock);
    g_unpacked[t.key] = Unpacked{t.archive, before, log};
  }
  return result;
}

std::string UnpackZippedLog(const std::string& archivePath, const std::string& folder) {
  const LogUnpack u = UnpackLogArchive(archivePath, folder);
  return u.status == LogUnpackStatus::Done ? u.path : "";
}
