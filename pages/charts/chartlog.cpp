#include "pages/charts/chartlog.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/appstate.h"
#include "base/datetime.h"
#include "base/fileutil.h"
#include "base/locks.h"

LogReader LogReaders[LOG_READERS];

void EncodeLogRecord(const LogRecord& record, uint8_t out[LOG_RECORD_SIZE]) {
  const uint64_t bits = std::bit_cast<uint64_t>(record.time);
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (8 * i));
  for (int c = 0; c < LOG_CHANNELS; ++c) {
    out[8 + 2 * c] = uint8_t(record.values[c]);
    out[9 + 2 * c] = uint8_t(record.values[c] >> 8);
  }
}

LogRecord DecodeLogRecord(const uint8_t in[LOG_RECORD_SIZE]) {
  LogRecord r;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(in[i]) << (8 * i);
  r.time = std::bit_cast<double>(bits);
  for (int c = 0; c < LOG_CHANNELS; ++c) r.values[c] = uint16_t(in[8 + 2 * c] | (in[9 + 2 * c] << 8));
  return r;
}

uint16_t LogPerMille(double value, double scaleMin, double scaleMax) {
  const double span = scaleMax - scaleMin;
  if (!(span > 0)) return 0;
  const double p = (value - scaleMin) * 1000.0 / span;
  if (!(p >= 0)) return 0;
  if (p > 1000) return 1000;
  return uint16_t(p);
}

bool AppendLogRecord(const std::string& path, const LogRecord& record) {
  uint8_t bytes[LOG_RECORD_SIZE];
  EncodeLogRecord(record, bytes);
  LogFileLockGuard lock;
  return AppendFile(bytes, path, LOG_RECORD_SIZE, true);
}

bool ReadLogRecord(FILE* file, LogRecord& record) {
  if (!file) return false;
  uint8_t bytes[LOG_RECORD_SIZE];
  const size_t n = std::fread(bytes, 1, LOG_RECORD_SIZE, file);
  if (n != LOG_RECORD_SIZE) return false;
  record = DecodeLogRecord(bytes);
  for (uint16_t& v : record.values)
    if (v > 1000) v = 1000;
  return true;
}

void ResetLogReader(int n) {
  if (n >= 0 && n < LOG_READERS) LogReaders[n].started = false;
}

const LogRecord* ReadLogSample(FILE* file, int n, uint32_t step) {
  if (n < 0 || n >= LOG_READERS || !file || step == 0) return nullptr;
  LogReader& r = LogReaders[n];
  double d = 0.0;
  if (!r.started) {
    if (!ReadLogRecord(file, r.a) || !ReadLogRecord(file, r.b)) return nullptr;
    r.t0 = r.a.time;
    static const double earliest = EncodeDateTime(2005, 1, 1);
    if (!(r.t0 >= earliest && r.t0 <= CurrentTime + 1.0)) return nullptr;
    r.out = r.a;
    r.elapsed = 0;
    r.started = true;
  } else {
    r.elapsed += step;
    d = double(r.elapsed) / 86400000.0;
  }
  double v = r.a.time - r.t0;
  double u = r.b.time - r.t0;
  while (u < d) {
    r.a = r.b;
    v = u;
    if (!ReadLogRecord(file, r.b)) return nullptr;
    u = r.b.time - r.t0;
  }
  if (r.b.time > r.a.time) {
    const double w = (d - v) / (u - v);
    for (int c = 0; c < LOG_CHANNELS; ++c) {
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
  return &r.out;
}

bool ReadLastLogRecord(const std::string& path, LogRecord& record) {
  const long long size = FileSizeOf(path);
  if (size < LOG_RECORD_SIZE) return false;
  FILE* f = OpenFileCreatingDirs(path, "rb");
  if (!f) return false;
  // The last whole record, even when a record is being appended right now.
  const long long at = (size / LOG_RECORD_SIZE - 1) * LOG_RECORD_SIZE;
  const bool ok = fseeko(f, off_t(at), SEEK_SET) == 0 && ReadLogRecord(f, record);
  std::fclose(f);
  return ok;
}

std::string LogArchiveName(const std::string& logPath) {
  const std::string folder = FileDirectory(logPath);
  std::string name = FileNameOnly(logPath);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".zip";
  return folder.empty() ? name : folder + "\\" + name;
}

std::string UnpackZippedLog(const std::string& archivePath, const std::string& folder) {
  const std::string target = folder.empty() ? TempFolder : folder;
  if (target.empty()) return "";
  std::string name = FileNameOnly(archivePath);
  if (name.size() <= 4) return "";
  name.resize(name.size() - 4);
  if (!UnzipAll(target, archivePath)) return "";
  const std::string log = ToBackslashes(target) + "\\" + LowerCase(name) + ".clg";
  return FileExistsApp(log) ? log : "";
}
