// Operators' notes: the line written, its '<' '>' guard, the reading back of
// the annotations file and the nearness lines of the chart read-out.
#include <gtest/gtest.h>

#include <string>

#include "pages/charts/annotations.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/users/users.h"
#include "support/test_support.h"

namespace {

// 3 June 2024 12:00:00 UTC, standard time = wall clock.
constexpr int64_t kNoonMs = 1717416000000LL;

// Runs each test in a temporary home with the clock held at noon on 3 June 2024, so that written
// lines can be compared with fixed text.
class AnnotationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockOverride(kNoonMs, 0, 0);
    SetSystemLogPath("");
    SystemLogCycle = kLogCycleNone;
    SetCurrentUserName("Default Admin");
  }
  void TearDown() override {
    ClearAnnotations();
    ClearClockOverride();
    SetSystemLogPath("");
  }
  TempHome home;
  void WriteAnnotations(const std::string& text) {
    // AppendFile adds to what is there, so the old file goes first. AnnotationsFolder() gives the
    // path of the file itself, despite its name.
    DeleteFileForced(AnnotationsFolder());
    ASSERT_TRUE(AppendFile(text, AnnotationsFolder(), true));
  }
};

}  // namespace

TEST_F(AnnotationsTest, LineAndGuardedFields) {
  const double t = EncodeDateTime(2024, 6, 3, 9, 5, 7);
  // The log name loses its folder and becomes lower case. Angle brackets mark the fields, so those
  // inside a field turn into parentheses; the note comes last and can keep its own.
  EXPECT_EQ(AnnotationLine(t, "log_files\\Boiler_2024_W23.clg", "Ann<e>", "B>", "<Mix", "Valve <A> shut"),
            "03/06/2024 09:05:07<boiler_2024_w23.clg><Ann(e)><B)><(Mix>Valve <A> shut\r\n");
  EXPECT_EQ(SystemLogAnnotation("Al", "N<1>", "P", "ok"), "<Al><N(1)><P>ok\n");
  // Unlike the padded date in the file, this form has no leading zeros in day and month, and it
  // leaves the time out at midnight.
  EXPECT_EQ(DateTimeToStr(t), "3/6/2024 09:05:07");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 6, 3)), "3/6/2024");
}

TEST_F(AnnotationsTest, ApplyWritesTheFileOrTheSystemLog) {
  ASSERT_TRUE(ApplyAnnotation("log_files\\boiler_2024_w23.clg", "Al", "Day", "Mix", "Pump changed"));
  EXPECT_EQ(ReadWholeFile(AnnotationsFolder()),
            "03/06/2024 12:00:00<boiler_2024_w23.clg><Al><Day><Mix>Pump changed\r\n");
  // The log may already hold lines, so only what is added after this point is checked.
  const std::string before = home.exists("log_files/qel.log") ? home.read("log_files/qel.log") : "";
  // Naming the system log as the chart log sends the note there instead of to the annotations
  // file.
  ASSERT_TRUE(ApplyAnnotation(SystemLogFile(), "Al", "Night", "<P>", "Shift handover"));
  const std::string log = home.read("log_files/qel.log").substr(before.size());
  EXPECT_EQ(CountOf(log, "\r\n"), 1) << log;
  EXPECT_NE(log.find("<Al><Night><(P)>Shift handover"), std::string::npos) << log;
  // Nothing more in the annotations file.
  EXPECT_EQ(CountOf(ReadWholeFile(AnnotationsFolder()), "\n"), 1);
}

TEST_F(AnnotationsTest, ParseLines) {
  struct Row {
    std::string line;
    AnnotationParse result;
    std::string log, user, rest;
  };
  // A line whose date cannot be read, such as 31 February, is skipped; a good date followed by a
  // missing log or user field stops the reading. Numbers padded with spaces are accepted, and
  // everything after the user field is handed back unparsed.
  const Row rows[] = {
      {"03/06/2024 09:05:07<Log_Files\\Boiler.CLG><Al><Day><Mix>text", apEntry, "boiler.clg", "Al", "<Day><Mix>text"},
      {" 3/ 6/2024  9:05:07<b.clg><Al>x", apEntry, "b.clg", "Al", "x"},
      {"3x/06/2024 09:05:07<b.clg><Al>x", apSkip, "", "", ""},
      {"31/02/2024 09:05:07<b.clg><Al>x", apSkip, "", "", ""},
      {"garbage", apSkip, "", "", ""},
      {"03/06/2024 09:05:07 no fields", apStop, "", "", ""},
      {"03/06/2024 09:05:07<b.clg> no user", apStop, "", "", ""},
  };
  for (const Row& r : rows) {
    AnnotationEntry e;
    EXPECT_EQ(ParseAnnotationLine(r.line.c_str(), e), r.result) << r.line;
    if (r.result != apEntry) continue;
    EXPECT_EQ(e.logName, r.log);
    EXPECT_EQ(e.user, r.user);
    EXPECT_EQ(e.rest, r.rest);
    EXPECT_DOUBLE_EQ(e.time, EncodeDateTime(2024, 6, 3, 9, 5, 7));
  }
}

TEST_F(AnnotationsTest, LoadStopsAtAMissingFieldOrAnOverlongLine) {
  WriteAnnotations(
      "03/06/2024 09:00:00<a.clg><U1>one\n"
      "bad date line<a.clg><U2>skipped\n"
      "03/06/2024 09:01:00<a.clg><U3>two\n"
      "03/06/2024 09:02:00 missing fields\n"
      "03/06/2024 09:03:00<a.clg><U4>never read\n");
  // U1 and U3 count. The bad date is passed over, but the line without fields ends the load, so U4
  // is not reached.
  EXPECT_EQ(LoadAnnotations(), 2);
  EXPECT_EQ(QueueLength(AnnotationList), 2);
  WriteAnnotations("03/06/2024 09:00:00<a.clg><U1>one\n03/06/2024 09:01:00<a.clg><U2>" + std::string(400, 'x') +
                   "\n03/06/2024 09:02:00<a.clg><U3>three\n");
  // The second line, with 400 characters of text, ends the load, and the good third line is lost
  // with it.
  EXPECT_EQ(LoadAnnotations(), 1);
  // Loading again replaces the list: no note twice.
  EXPECT_EQ(LoadAnnotations(), 1);
  EXPECT_EQ(QueueLength(AnnotationList), 1);
  ClearAnnotations();
  EXPECT_EQ(QueueLength(AnnotationList), 0);
  // A last line without a line break is not read.
  WriteAnnotations("03/06/2024 09:00:00<a.clg><U1>one\n03/06/2024 09:01:00<a.clg><U2>two");
  EXPECT_EQ(LoadAnnotations(), 1);
}

TEST_F(AnnotationsTest, NearnessAtTenMinutesPerDivision) {
  WriteAnnotations(
      "03/06/2024 10:10:00<boiler_2024_w23.clg><Ten>ten away\n"
      "03/06/2024 10:05:00<boiler_2024_w23.clg><Five>five away\n"
      "03/06/2024 09:56:00<boiler_2024_w23.clg><Four>four away\n"
      "03/06/2024 10:00:00<other_2024_w23.clg><Other>other log\n"
      "03/06/2024 10:00:00<><Any>any log\n");
  ASSERT_EQ(LoadAnnotations(), 5);
  const double cursor = EncodeDateTime(2024, 6, 3, 10, 0, 0);
  // 10 minutes a division: 10000 ms a pixel. The archive of the log shares
  // its base name.
  for (const char* log : {"\\srv\\log_files\\boiler_2024_w23.clg", "tmp\\boiler_2024_w23.zip"}) {
    // At 10000 ms a pixel, the note ten minutes away is 60 pixels off and gets no line. Five
    // minutes is 30 pixels and gives one mark, four minutes is 24 and gives two, and a direct hit
    // fills the column. The order is that of the file, not of nearness. An empty log name matches
    // every chart, while another log's name keeps its note out.
    EXPECT_EQ(AnnotationLinesText(log, cursor, 10000),
              "\n"
              ">              3/6/2024 10:05:00 Five : five away\n"
              ">>             3/6/2024 09:56:00 Four : four away\n"
              ">>>>>>>>>>>>>>>3/6/2024 10:00:00 Any : any log\n")
        << log;
  }
}
