// Chart logs: headerless files of 24-byte records (a TDateTime and eight
// unsigned 16-bit per mille values, little-endian), one file per log cycle
// period; the two program-wide resampling readers; the last record; zipped
// logs read back from their archives.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kLogRecordSize = 24;
constexpr int kLogChannels = 8;
constexpr uint16_t kLogNotRecorded = 1001;  // a channel the instrument does not record

struct LogRecord {
  double time = 0.0;
  uint16_t values[kLogChannels] = {kLogNotRecorded, kLogNotRecorded, kLogNotRecorded, kLogNotRecorded,
                                   kLogNotRecorded, kLogNotRecorded, kLogNotRecorded, kLogNotRecorded};
};

// The record's file bytes and back (little-endian whatever the host).
void EncodeLogRecord(const LogRecord& record, uint8_t out[kLogRecordSize]);
LogRecord DecodeLogRecord(const uint8_t in[kLogRecordSize]);

// Per mille of a value in a scale range: 0 below the range or for NaN, 1000
// above it, truncated toward zero; 0 for an empty or falling range.
uint16_t LogPerMille(double value, double scaleMin, double scaleMax);

// Appends one record under LogFileLock (missing folders are made).
bool AppendLogRecord(const std::string& path, const LogRecord& record);

// Reads 24 bytes; every value above 1000 becomes 1000. A short read gives
// false (the values are then as read).
bool ReadLogRecord(FILE* file, LogRecord& record);

// The two resampled streams: 0 for a main log, 1 for a comparison log. A
// caller uses one only while it holds LogFileLock and resets it before each
// stream.
struct LogReader {
  bool started = false;
  uint64_t elapsed = 0;  // milliseconds since the first sample
  double t0 = 0.0;       // time of the stream's first record
  LogRecord a, b;        // records around the sample time
  LogRecord out;
};
constexpr int kLogReaders = 2;
extern LogReader LogReaders[kLogReaders];

void ResetLogReader(int n);
// The next sample of reader n, step milliseconds after the one before, or
// none when the stream cannot go on (also for a step of 0, which would never
// advance, and for a reader number other than 0 or 1). The first sample is
// the first record; a first record dated before 1 January 2005 or more than a
// day after CurrentTime gives none.
const LogRecord* ReadLogSample(FILE* file, int n, uint32_t step);

// The last whole record of a log (a trailing piece shorter than a record is
// not one). False for a missing file or one without a whole record.
bool ReadLastLogRecord(const std::string& path, LogRecord& record);

// The archive of a finished log: its base name (up to the first dot) +
// ".zip" in the same folder.
std::string LogArchiveName(const std::string& logPath);
// Unpacks a zipped log into the folder (TempFolder when empty) and gives the
// path of the log inside it: the archive's file name without ".zip" plus
// ".clg"; "" when the archive cannot be unpacked or holds no such log.
std::string UnpackZippedLog(const std::string& archivePath, const std::string& folder = "");

enum class LogUnpackStatus { Done, NotArchive, FolderFull, NotInArchive, Cancelled };
struct LogUnpack {
  LogUnpackStatus status = LogUnpackStatus::NotArchive;
  std::string path;    // the unpacked log (Done)
  std::string name;    // the log's file name, as the archive should hold it
  std::string folder;  // where it was unpacked
};
// The same, told in full. An archive is unpacked once while it is
// unchanged: while neither it nor its unpacked log changed since, the log is
// given again without unpacking. A copy of the log left in the folder
// before is removed first, so it never stands in for one the archive lacks.
// Any thread; the flag stops a long unpacking (Cancelled).
LogUnpack UnpackLogArchive(const std::string& archivePath, const std::string& folder = "",
                           const std::atomic<bool>* cancel = nullptr);
// Whether UnpackLogArchive would give the log at once, without unpacking.
bool LogArchiveUnpacked(const std::string& archivePath, const std::string& folder = "");
