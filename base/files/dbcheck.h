// Signs that a key=value text (a QEL file) is not what a save wrote: a file
// cut short, or bytes that are no such text at all. A save ends every line,
// writes a section header only before a key of that section, and escapes
// every byte below 32, so none of these comes from a file that was written
// whole; a sparse or old file, with sections or keys left out, has none.
#pragma once
#include <string>
#include <vector>

struct DbTextCheck {
  // Cut short: the last line has no line break, or the text ends with a
  // section header whose keys never came.
  bool lastLineOpen = false;
  bool endsInHeader = false;
  // The text ends in a CR where its other lines end in CR LF: cut between
  // the two.
  bool endsInHalfBreak = false;
  // Lines that are neither "[name]" nor "key=value" (nor blank, nor a ';'
  // comment), or that hold a control byte other than TAB.
  int badLines = 0;
  int firstBadLine = 0;  // 1-based, as an editor counts; 0 = none
  int lines = 0;         // lines in all
  // Every section header that a line follows, in file order.
  std::vector<std::string> sections;

  bool CutShort() const { return lastLineOpen || endsInHeader || endsInHalfBreak; }
  bool Damaged() const { return CutShort() || badLines > 0; }
  // "cut short (its last line is incomplete)", "3 unreadable lines (the first
  // is line 12)", or both joined by "; "; empty when not damaged.
  std::string Why() const;
};

DbTextCheck CheckDbText(const std::string& data);

enum class DbLineKind { Blank, Header, Key, Bad };

// The text line by line as the check counts lines (CR LF, a lone CR and a
// lone LF each end one), building the check on the way; a reader indexes
// its sections in the same walk, so the text is read once.
class DbTextWalk {
 public:
  explicit DbTextWalk(const std::string& data);
  // The next line: false at the end of the text.
  bool Next();
  // The line: its first byte and its line break (or the end of the text).
  size_t Begin() const { return begin_; }
  size_t End() const { return end_; }
  // After the last Next.
  DbTextCheck Finish();

 private:
  const std::string& data_;
  DbTextCheck check_;
  DbLineKind last_ = DbLineKind::Blank;
  size_t begin_ = 0, end_ = 0, next_ = 0;
};
