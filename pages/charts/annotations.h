// Operators' notes on logs: the "Annotations" file in the log folder (one
// line per note on a chart log), notes on the system log written into the
// system log itself, the list the chart read-out shows them from, and the
// nearness lines it lists.
#pragma once
#include <string>

#include "base/system/locks.h"

// One note read back from the annotations file.
struct AnnotationEntry : QueueItem {
  double time = 0.0;    // whole seconds
  std::string logName;  // file name only, lower case
  std::string user;
  std::string rest;  // everything after the user's '>', unchanged
};

// The notes of the annotations file while a chart read-out is shown.
extern LockedQueue AnnotationList;

// "d/m/yyyy hh:nn:ss" (the date alone at midnight), the program's fixed
// date and time texts of messages and read-outs.
std::string DateTimeToStr(double t);

// '<' and '>' written as '(' and ')', so an operator's text cannot end or
// start a field of the note.
std::string AnnotationField(const std::string& text);
// "dd/mm/yyyy hh:mm:ss<log><user><shift><product>text\r\n" for the log file's
// name (no folder, lower case).
std::string AnnotationLine(double t, const std::string& logPath, const std::string& user, const std::string& shift,
                           const std::string& product, const std::string& text);
// The system log's form: "<user><shift><product>text\n".
std::string SystemLogAnnotation(const std::string& user, const std::string& shift, const std::string& product,
                                const std::string& text);
// Writes the note: into the system log when logPath names the system log in
// use, else appended to the annotations file. False when it could not be
// written.
bool ApplyAnnotation(const std::string& logPath, const std::string& user, const std::string& shift,
                     const std::string& product, const std::string& text);

// How reading one line of the annotations file went.
enum AnnotationParse { apEntry, apSkip, apStop };
AnnotationParse ParseAnnotationLine(const char* line, AnnotationEntry& entry);
// Empties the list, then reads the annotations file into it; a line longer
// than the 300-byte buffer, a last line without a line break or a line
// without its log name or user ends the reading. The number of notes read.
int LoadAnnotations();
void ClearAnnotations();

// The notes on the log (name empty, the same file name, or the same base
// name) within one division of the cursor: "\n", then per note the nearness
// bar (one '>' per whole multiple of the distance that fits into a
// division, at most 15, padded to 15), its time and " user : rest\n".
// intervalMs is the chart's milliseconds per pixel (60 pixels a division).
std::string AnnotationLinesText(const std::string& logPath, double cursorTime, int intervalMs);
