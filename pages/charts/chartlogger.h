// The chart logger's model: one view of a chart log (and of one channel of a
// comparison log aligned with it) filled into plain records, the histogram,
// the integral, the CSV exports and the packing of finished logs. Every
// message the user is to see is handed back in order; the window shows them.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "nodes/scaling.h"
#include "pages/charts/chartlog.h"

constexpr int kLoggerMaxRecords = 2000;
constexpr int kLoggerPixelsPerDivision = 60;

// The division time the window uses for an instrument's interval: the
// interval when it is one of the logger's entries (10 s to one day), else
// 10 s, since a division time of 0 would never advance the readers.
int LoggerDivisionSeconds(int seconds);
// Milliseconds per chart record (one per pixel): seconds × 1000 ÷ 60.
uint32_t LoggerSampleMs(int secondsPerDivision);
// Records a view of the chart width holds: width − 50, at least 1, at most 2000.
int LoggerRecordsPerView(int chartWidth);
// The view start after dragging the chart dx pixels to the left (negative:
// to the right): a division per 60 pixels; under 1 pixel it stays.
double DragViewStart(double viewStart, int secondsPerDivision, int dx);

// A zipped log unpacked into the folder (TempFolder when empty): the path of
// its log there, or "" with the message added (prefix: "" for the main log).
std::string ExtractZippedLog(const std::string& archive, std::vector<std::string>& messages,
                             const std::string& folder = "", const std::atomic<bool>* cancel = nullptr);

struct LoggerRequest {
  std::string mainPath;     // the main edit's file, absolute (a ".zip" is unpacked)
  std::string comparePath;  // the comparison edit's file, absolute ("" none)
  int secondsPerDivision = 10;
  int chartWidth = 0;
  double viewStart = 0.0;  // 0: from the first record
  bool reset = false;      // work out the channels in use
  bool snap = false;       // start the view on a division
  int numCh = 1;           // channels counted for the integral
  int compareChannel = 0;  // 1..8 compares that channel; 0 none
  bool histogram = false;
  ScaleRange channel1;  // digital range of channel 1 onto its values
  int digitalMax[kLogChannels] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
};

struct LoggerView {
  std::vector<LogRecord> records;
  std::vector<double> compareTimes;  // per record, the comparison sample's time; 0 once it ended
  std::vector<std::string> messages;
  std::string mainRead;  // the file read (the unpacked copy of an archive)
  std::string compareRead;
  bool opened = false;    // the log's ends were read
  bool hasFirst = false;  // a first sample was found
  bool compared = false;  // a comparison was attempted (edits coloured)
  double viewStart = 0.0;
  double logStart = 0.0, logEnd = 0.0;
  int logCycle = 9;
  int numCh = 1;
  uint8_t visible = 0;  // bit n: channel n + 1 shown
  std::string day;      // the first sample's weekday, three letters
  bool hasIntegral = false;
  double integral = 0.0;  // the view's mean value × hours
};

// Fills the view from the log (under LogFileLock, with the two readers).
LoggerView ReadLoggerView(const LoggerRequest& rq);

// Blocks of 60 records take their mean per channel (values above the
// channel's maximum left out); the records of the last, incomplete block
// before the last record take theirs; the last record keeps its values.
void MakeHistogram(std::vector<LogRecord>& records, const int digitalMax[kLogChannels]);

// The CSV file of an export, beside the log (in the log folder when there is
// none), which lasts past the session where the temporary folder does not:
// the log's base name (or "Chart") + "_log.csv" for Excel Log, + "_chart.csv"
// for Excel Chart, so that neither export writes over the other.
enum class CsvExport { Log, Chart };
std::string LoggerCsvPath(const std::string& mainPath, CsvExport which);
// The header: the CSV path, then per channel "," + the label ("," in a label
// becomes ";"), "\r\n".
std::string LoggerCsvHeader(const std::string& csvPath, const std::vector<std::string>& labels);
// One record: the time (with weekday and date on a day's first line, else
// the time of day alone), then per channel "," + its value; "\r\n". lastDay
// carries the calendar day of the line before (0 at the start).
std::string LoggerCsvLine(const LogRecord& record, int channels, const ScaleRange& channel1, int& lastDay);
// "Excel Log": every raw record of the log. "" on success, else the message.
// The flag, when it turns true, ends the writing early (the program is closing).
std::string WriteExcelLog(const std::string& logPath, const std::string& csvPath,
                          const std::vector<std::string>& labels, const ScaleRange& channel1,
                          const std::atomic<bool>* stop = nullptr);
// "Excel Chart": the view's records. False when the CSV file cannot be made.
bool WriteExcelChart(const std::vector<LogRecord>& records, const std::string& csvPath,
                     const std::vector<std::string>& labels, const ScaleRange& channel1,
                     const std::atomic<bool>* stop = nullptr);

// The picture of a capture: the log path + ".jpg", else the log folder's "Chart.jpg".
std::string LoggerCapturePath(const std::string& mainPath);
// Packs a finished log into its archive (its base name + ".zip") and deletes
// it: the archive's path, or "" when the packing failed (the log is kept).
std::string ZipFinishedLog(const std::string& logPath, const std::atomic<bool>* stop = nullptr);
// The "Zip?" button is offered for a log, not an archive, whose period is over.
bool CanZipLog(const std::string& path);

class Gadget;
// The CSV labels of a Graph's channels: per channel the port's name and a
// blank when it has one, then the chart channel's unit.
std::vector<std::string> LoggerCsvLabels(const Gadget& gadget);
// Channel 1's digital range of the Graph's chart onto its values.
ScaleRange LoggerChannelRange(const Gadget& gadget, int channel);

// What the chart read-out shows of the record under a chart's cursor.
struct ChartCursorReading {
  bool valid = false;  // the cursor is on a record
  double time = 0.0;
  double values[kLogChannels] = {};  // engineering units
  std::string unit1, unit2;          // channels 1 and 2
  bool compare = false;              // comparison times exist and the first is above 0
  double compareTime = 0.0;          // of the cursor's record
};
// The date and time with the weekday, then "\rLOG = ...", "\rCmp=...",
// "\rCMP = ..." in compare mode, else "\rCh%d = value unit  " per channel;
// "Invalid Data" when the cursor is on no record. The annotation lines are
// added by the caller.
std::string ChartCursorText(const ChartCursorReading& reading, int channels);
// The operating point graph's read-out: "X=%f\rY=%f\r".
std::string ChartPointText(double x, double y);
