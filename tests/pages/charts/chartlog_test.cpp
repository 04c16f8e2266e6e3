// Chart log files: the record bytes, the resampling readers over fixtures
// built byte by byte, the last record and logs zipped by the system's zip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "pages/charts/chartlog.h"
#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "support/test_support.h"

namespace {

// 1 June 2024, a whole day: every time below adds binary fractions of a day.
const double kDay0 = EncodeDateTime(2024, 6, 1);

// Low byte first, whatever the byte order of the machine.
std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// One record spelled out byte by byte: the double's bits little-endian, then
// the eight channels.
std::string RecordBytes(double time, std::vector<uint16_t> values) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof time);
  std::memcpy(&bits, &time, sizeof bits);
  std::string s;
  // Shifting picks the bytes by value, so the expected record does not depend on how the machine
  // stores a double.
  for (int i = 0; i < 8; ++i) s += char((bits >> (8 * i)) & 0xFF);
  // Channels not given become 1001, the mark for not recorded. A record is thus always 8 + 8 * 2 =
  // 24 bytes.
  values.resize(8, 1001);
  for (uint16_t v : values) s += Le16(v);
  return s;
}

class ChartLogTest : public ::testing::Test {
 protected:
  // Now is 18:00 on 1 June 2024. It is set for each test because the readers reject a first record
  // too far ahead of CurrentTime.
  void SetUp() override { CurrentTime = kDay0 + 0.75; }
  // Every sample of reader n over the file at the step.
  std::vector<LogRecord> Samples(const std::string& rel, uint32_t step, int n = 0) {
    std::vector<LogRecord> out;
    FILE* f = OpenFileCreatingDirs(rel, "rb");
    if (!f) return out;
    // A reader keeps its place between calls, so it must be reset before it starts on another
    // file.
    ResetLogReader(n);
    while (const LogRecord* s = ReadLogSample(f, n, step)) {
      // The record is copied before the next call, so the list does not depend on what the reader
      // does with it afterwards.
      out.push_back(*s);
      // A limit for a reader that fails to stop; without it a fault would hang the test instead of
      // failing it.
      if (out.size() > 10000) break;
    }
    std::fclose(f);
    return out;
  }
  static std::vector<int> Channel(const std::vector<LogRecord>& s, int c) {
    std::vector<int> out;
    for (const LogRecord& r : s) out.push_back(r.values[c]);
    return out;
  }
  TempHome home;
};

TEST_F(ChartLogTest, RecordBytesAreLittleEndian) {
  LogRecord r;
  r.time = kDay0 + 0.5;
  // The values run 0x0001, 0x0102 up to 0x0708. High and low byte differ in each, so swapped bytes
  // would show.
  for (int c = 0; c < 8; ++c) r.values[c] = uint16_t(c * 0x0101 + 1);
  uint8_t b[kLogRecordSize];
  EncodeLogRecord(r, b);
  const std::string expect = RecordBytes(r.time, {1, 0x102, 0x203, 0x304, 0x405, 0x506, 0x607, 0x708});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), kLogRecordSize), expect);
  // 45444.5 as IEEE 754: 0x40E6309000000000.
  const uint8_t golden[8] = {0x00, 0x00, 0x00, 0x00, 0x90, 0x30, 0xE6, 0x40};
  // Fixed bytes check the time without RecordBytes, which could otherwise share a mistake with the
  // encoder.
  EXPECT_EQ(std::memcmp(b, golden, 8), 0);
  EXPECT_DOUBLE_EQ(kDay0, 45444.0);
  const LogRecord back = DecodeLogRecord(b);
  EXPECT_EQ(back.time, r.time);
  EXPECT_EQ(back.values[7], 0x708);
}

TEST_F(ChartLogTest, PerMille) {
  struct Row {
    double v, lo, hi;
    uint16_t p;
  };
  // Values outside the range are held to 0 or 1000, and fractions are cut off: 4.9995 of 10 is
  // 499.95 and gives 499. Not-a-number, an empty range and a reversed range all give 0. The last
  // row shows that a span of 2e300 still works.
  const Row rows[] = {{5, 0, 10, 500},          {-1, 0, 10, 0}, {11, 0, 10, 1000}, {4.9995, 0, 10, 499},
                      {std::nan(""), 0, 10, 0}, {3, 5, 5, 0},   {3, 10, 0, 0},     {1e300, -1e300, 1e300, 1000}};
  for (const Row& r : rows) EXPECT_EQ(LogPerMille(r.v, r.lo, r.hi), r.p) << r.v;
}

TEST_F(ChartLogTest, AppendAndReadBack) {
  LogRecord r;
  r.time = kDay0;
  r.values[0] = 42;
  ASSERT_TRUE(AppendLogRecord("log_files\\new\\a.clg", r));  // missing folders made
  ASSERT_TRUE(AppendLogRecord("log_files\\new\\a.clg", r));
  // Only channel 0 was set, so the match also shows that a new LogRecord starts with 1001 in the
  // other channels.
  EXPECT_EQ(home.read("log_files/new/a.clg"), RecordBytes(kDay0, {42}) + RecordBytes(kDay0, {42}));
}

TEST_F(ChartLogTest, ReadRecordClampsAndStopsOnShortPieces) {
  // The ten bytes at the end are less than a 24-byte record, so the second read must fail instead
  // of filling in half a record.
  home.write("log_files/c.clg", RecordBytes(kDay0, {1001, 65535, 1000, 0}) + std::string(10, 'x'));
  FILE* f = OpenFileCreatingDirs("log_files\\c.clg", "rb");
  ASSERT_NE(f, nullptr);
  LogRecord r;
  ASSERT_TRUE(ReadLogRecord(f, r));
  EXPECT_EQ(r.values[0], 1000);
  EXPECT_EQ(r.values[1], 1000);
  EXPECT_EQ(r.values[2], 1000);
  EXPECT_EQ(r.values[3], 0);
  EXPECT_EQ(r.values[7], 1000);  // 1001: not recorded, read as full scale
  EXPECT_FALSE(ReadLogRecord(f, r));
  std::fclose(f);
}

TEST_F(ChartLogTest, ResamplingInterpolatesBetweenRecords) {
  // 0 and 1000 two minutes (1/720 day) apart; steps of one minute.
  home.write("log_files/two.clg",
             RecordBytes(kDay0 + 0.25, {0, 400}) + RecordBytes(kDay0 + 0.25 + 1.0 / 720, {1000, 400}));
  // Steps of 60000 ms over a gap of two minutes put the second sample halfway, at 500, while the
  // channel with equal ends stays at 400.
  const auto s = Samples("log_files\\two.clg", 60000);
  // 1/720 is not a binary fraction: only the first two samples are exact.
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0].values[0], 0);
  EXPECT_EQ(s[1].values[0], 500);
  EXPECT_EQ(s[0].values[1], 400);
  EXPECT_EQ(s[0].time, kDay0 + 0.25);
}

TEST_F(ChartLogTest, SamplesAtExactStepsBridgeGaps) {
  // Records at 0, 1/256 and 3/256 day after a quarter past; samples every
  // 1/512 day (168750 ms).
  const double t0 = kDay0 + 0.25;
  home.write("log_files/g.clg", RecordBytes(t0, {0, 7}) + RecordBytes(t0 + 1.0 / 256, {1000, 7}) +
                                    RecordBytes(t0 + 3.0 / 256, {0, 9}) + std::string(5, '\0'));
  const auto s = Samples("log_files\\g.clg", 168750);
  // The second gap is four steps long, so channel 0 falls from 1000 to 0 by 250 a step. The five
  // loose bytes at the end add no sample.
  EXPECT_EQ(Channel(s, 0), (std::vector<int>{0, 500, 1000, 750, 500, 250, 0}));
  // Equal values on both sides stay as they are; 7.5 and 8.5 truncate.
  EXPECT_EQ(Channel(s, 1), (std::vector<int>{7, 7, 7, 7, 8, 8, 9}));
  // Binary fractions of a day add up exactly, so the times can be compared for equality; a reader
  // that drifted would fail here.
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].time, t0 + double(i) / 512) << i;
}

TEST_F(ChartLogTest, InterpolationTruncates) {
  // 0 and 999 one step apart, sampled at half steps: 499.5 gives 499.
  const double t0 = kDay0 + 0.5;
  home.write("log_files/t.clg", RecordBytes(t0, {0}) + RecordBytes(t0 + 1.0 / 256, {999}));
  EXPECT_EQ(Channel(Samples("log_files\\t.clg", 168750), 0), (std::vector<int>{0, 499, 999}));
}

TEST_F(ChartLogTest, SameTimeTakesTheLaterRecord) {
  const double t0 = kDay0 + 0.5;
  home.write("log_files/s.clg", RecordBytes(t0, {100}) + RecordBytes(t0, {900}));
  const auto s = Samples("log_files\\s.clg", 1000);
  // Two records at one time leave no span to divide by: the result is a single sample, not an
  // endless or empty stream.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].values[0], 900);
}

TEST_F(ChartLogTest, StreamsThatYieldNothing) {
  const std::string two = RecordBytes(kDay0, {1}) + RecordBytes(kDay0 + 1.0 / 256, {2});
  // A single record gives no samples, since the readers work between two records.
  home.write("log_files/one.clg", RecordBytes(kDay0, {5}));
  // The first record is one hour before 1 January 2005, the earliest start that is accepted.
  home.write("log_files/old.clg", RecordBytes(EncodeDateTime(2004, 12, 31, 23), {1}) + RecordBytes(kDay0, {2}));
  // The start is 1/64 day, or 22.5 minutes, beyond the one day ahead of CurrentTime that is still
  // allowed.
  home.write("log_files/future.clg",
             RecordBytes(CurrentTime + 1.0 + 1.0 / 64, {1}) + RecordBytes(CurrentTime + 2.0, {2}));
  home.write("log_files/nan.clg", RecordBytes(std::nan(""), {1}) + RecordBytes(kDay0, {2}));
  home.write("log_files/two.clg", two);
  EXPECT_TRUE(Samples("log_files\\one.clg", 1000).empty());
  EXPECT_TRUE(Samples("log_files\\old.clg", 1000).empty());
  EXPECT_TRUE(Samples("log_files\\future.clg", 1000).empty());
  EXPECT_TRUE(Samples("log_files\\nan.clg", 1000).empty());
  EXPECT_TRUE(Samples("log_files\\two.clg", 0).empty());  // a zero step never advances
  EXPECT_FALSE(Samples("log_files\\two.clg", 1000, 1).empty());
  EXPECT_TRUE(Samples("log_files\\two.clg", 1000, 2).empty());  // only readers 0 and 1
  // A first record exactly at the limits is accepted.
  home.write("log_files/edge.clg", RecordBytes(EncodeDateTime(2005, 1, 1), {1}) + RecordBytes(CurrentTime + 1.0, {2}));
  // Steps of a whole day keep the span from 2005 to 2024 at about 7,090 samples, below the cap in
  // Samples().
  EXPECT_FALSE(Samples("log_files\\edge.clg", 86400000).empty());
}

TEST_F(ChartLogTest, TwoReadersKeepTheirOwnStreams) {
  const double t0 = kDay0 + 0.5;
  home.write("log_files/a.clg", RecordBytes(t0, {0}) + RecordBytes(t0 + 1.0 / 256, {1000}));
  home.write("log_files/b.clg", RecordBytes(t0, {1000}) + RecordBytes(t0 + 1.0 / 256, {0}));
  FILE* a = OpenFileCreatingDirs("log_files\\a.clg", "rb");
  FILE* b = OpenFileCreatingDirs("log_files\\b.clg", "rb");
  ResetLogReader(0);
  ResetLogReader(1);
  std::vector<int> va, vb;
  for (int i = 0; i < 3; ++i) {
    // The calls alternate between the files, so any state shared by the two readers would mix the
    // rising values with the falling ones. A quarter of the 1/256 day gap moves each by 250.
    const LogRecord* x = ReadLogSample(a, 0, 84375);  // 1/1024 day
    const LogRecord* y = ReadLogSample(b, 1, 84375);
    ASSERT_TRUE(x && y);
    va.push_back(x->values[0]);
    vb.push_back(y->values[0]);
  }
  EXPECT_EQ(va, (std::vector<int>{0, 250, 500}));
  EXPECT_EQ(vb, (std::vector<int>{1000, 750, 500}));
  std::fclose(a);
  std::fclose(b);
}

TEST_F(ChartLogTest, LastRecordIgnoresATrailingPiece) {
  // The file is 24 + 24 + 7 = 55 bytes long. The last whole record starts at 24; simply stepping
  // back 24 bytes from the end would start at 31, inside it.
  home.write("log_files/l.clg", RecordBytes(kDay0, {1}) + RecordBytes(kDay0 + 0.5, {2}) + std::string(7, '\x55'));
  LogRecord r;
  ASSERT_TRUE(ReadLastLogRecord("log_files\\l.clg", r));
  EXPECT_EQ(r.time, kDay0 + 0.5);
  EXPECT_EQ(r.values[0], 2);
  // One byte short of a record.
  home.write("log_files/short.clg", std::string(23, '\0'));
  EXPECT_FALSE(ReadLastLogRecord("log_files\\short.clg", r));
  EXPECT_FALSE(ReadLastLogRecord("log_files\\missing.clg", r));
}

TEST_F(ChartLogTest, ArchiveNames) {
  EXPECT_EQ(LogArchiveName("log_files\\boiler_2024_w05.clg"), "log_files\\boiler_2024_w05.zip");
  // The name is cut at its first dot, not its last, so "a.b.clg" and "a.clg" share one archive
  // name.
  EXPECT_EQ(LogArchiveName("a.b.clg"), "a.zip");
}

TEST_F(ChartLogTest, ZippedLogMadeBySystemZipReadsBack) {
  const double t0 = kDay0 + 0.5;
  const std::string log = RecordBytes(t0, {0}) + RecordBytes(t0 + 1.0 / 256, {1000});
  home.write("log_files/boiler_2024_w22.clg", log);
  const std::string zipTool = "/usr/bin/zip";
  // A missing tool fails the test instead of skipping it, so the check against a foreign zip file
  // cannot drop out unnoticed.
  ASSERT_EQ(std::system(("test -x " + zipTool).c_str()), 0) << "the system zip tool is needed";
  // The -j option stores the bare file name without a folder, and the archive takes the base name
  // of the log.
  const std::string cmd =
      "cd '" + home.file("log_files") + "' && " + zipTool + " -q -j boiler_2024_w22.zip boiler_2024_w22.clg";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  home.write("log_files/boiler_2024_w22.clg", "");  // only the archive holds the data now

  home.write("tmp/.keep", "");
  const std::string unpacked = UnpackZippedLog("log_files\\boiler_2024_w22.zip", "tmp");
  ASSERT_FALSE(unpacked.empty());
  EXPECT_EQ(FileNameOnly(unpacked), "boiler_2024_w22.clg");
  EXPECT_EQ(ReadWholeFile(unpacked), log);
  // Steps of a quarter of the gap give five samples, the last one exactly on the second record.
  const auto s = Samples(unpacked, 84375);
  EXPECT_EQ(Channel(s, 0), (std::vector<int>{0, 250, 500, 750, 1000}));

  // An archive without that log, or no archive, gives nothing.
  EXPECT_EQ(UnpackZippedLog("log_files\\missing.zip", "tmp"), "");
  home.write("log_files/other.txt", "x");
  // This archive is valid but holds only other.txt, so opening it works and finding a log in it
  // does not.
  ASSERT_EQ(std::system(("cd '" + home.file("log_files") + "' && " + zipTool + " -q -j wrong.zip other.txt").c_str()),
            0);
  EXPECT_EQ(UnpackZippedLog("log_files\\wrong.zip", "tmp"), "");
}

TEST_F(ChartLogTest, ZippedLogMadeByZipFilesReadsBack) {
  const double t0 = kDay0 + 0.5;
  const std::string log = RecordBytes(t0, {10}) + RecordBytes(t0 + 1.0 / 512, {20});
  home.write("log_files/m_2024_m06.clg", log);
  // Here the program's own writer makes the archive, so writer and reader are checked against each
  // other as well as against the system tool.
  ASSERT_TRUE(ZipFiles("log_files\\m_2024_m06.clg", "log_files\\m_2024_m06.zip"));
  const std::string unpacked = UnpackZippedLog("log_files\\m_2024_m06.zip", "tmp");
  ASSERT_FALSE(unpacked.empty());
  EXPECT_EQ(ReadWholeFile(unpacked), log);
  std::string entry;
  // The entry is found under the bare file name, which shows that ZipFiles leaves the log_files
  // folder out of it.
  ASSERT_TRUE(ReadZipEntry("log_files\\m_2024_m06.zip", "m_2024_m06.clg", entry));
  EXPECT_EQ(entry, log);
}

}  // namespace
