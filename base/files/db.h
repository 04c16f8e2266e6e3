// Sectioned key=value text files: qel.ini, QEL files, tariff files and
// scaling presets. One object per open file, a reader (Load) or a writer (Save).
//
// A reader loads the whole file and searches forward from where the last
// lookup ended, so keys asked for in file order cost one line each. Its
// section headers are indexed once, so selecting a section costs the same
// whether the file holds it or not.
// A writer streams "key=value" lines (CR LF) into a temporary file beside the
// target; only a fully successful close puts it in place, keeping the
// previous version as name + "~". A failed save leaves the old file as it was.
//
// Key searches and buffer writes (all objects together) run
// ProcessPendingMessages at most once every 100 ms, and not in the first
// 100 ms after a first object opens, so the window stays alive during long
// loads/saves without painting a quick one half-done.
// Main thread only.
#pragma once
#include "base/files/dbcheck.h"
#include "base/files/direction.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class Db {
 public:
  Db(const std::string& path, Direction direction);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Reader: the file was missing, empty or unreadable. Writer: the temporary
  // file could not be created.
  bool OpenFailed() const;
  // Reader: always true. Writer: false once any write (or the close and the
  // replacement of the file) has failed.
  bool WriteOk() const { return readMode_ || writeOk_; }
  // Writer: the errno of the first step that failed (0 = none, or not known).
  int Error() const { return error_; }
  // Reader: the file's bytes as read.
  const std::string& Text() const { return data_; }
  // Reader: CheckDbText of those bytes, made in the walk that indexes the
  // sections. Writer: nothing found.
  const DbTextCheck& TextCheck() const { return check_; }

  // Writer: a file that does not exist yet is created with mode 0600 (an
  // existing file always keeps its own mode). Call before the closing Flush.
  void SetSecretFile() { secret_ = true; }
  // Writer: the file is replaced without becoming name + "~"; the backup
  // there stays as it is (it is whole where the file is not).
  void SetKeepBackup() { keepBackup_ = true; }

  void Rewind();
  bool SelectSection(const std::string& name);
  bool SelectSectionN(const std::string& name, int number);
  void SetKeyPrefix(const std::string& text);
  void SetKeyPrefixN(const std::string& text, int number);

  // Writers; a missing (empty) key is ignored.
  void PutValue(const std::string& key, const std::string& text);
  // A line as it stands (a comment, a line kept from the file read), under
  // the current section's header.
  void PutLine(const std::string& text);
  void PutString(const std::string& key, const std::string& text);
  void PutInt(const std::string& key, int value);
  void PutBool(const std::string& key, bool value);
  void PutHex(const std::string& key, int value);
  void PutColour(const std::string& key, int colour);
  void PutDouble(const std::string& key, double value);
  void PutPath(const std::string& key, const std::string& path);

  // Readers: the value of the key in the current section (key prefix
  // applied), or the default when the key is missing or its value empty.
  std::string GetValue(const std::string& key, const std::string& defaultText);
  std::string GetString(const std::string& key);
  std::string GetStringDefault(const std::string& key, const std::string& defaultText);
  int GetInt(const std::string& key, int defaultValue);
  // GetInt, with the system colours of window text and button face made the
  // plain colours ColourAsRead gives.
  int GetColour(const std::string& key, int defaultColour);
  bool GetBool(const std::string& key, bool defaultValue);
  double GetDouble(const std::string& key, double defaultValue);

  // Reader: the lines (numbered from 1, as an editor counts them) that no
  // key lookup has taken so far; blank lines and those that begin with "["
  // (section headers, which hold no value) aside. A file the writer made,
  // read by the readers of its writers, gives none.
  std::vector<int> UntakenLines() const;
  // Reader: the sections of the file (by their header's name, in file order)
  // that no selection has found so far: records no reader took.
  std::vector<std::string> UnselectedSections() const;
  // Reader: the keys of the section selected last, in file order.
  std::vector<std::string> SectionKeys() const;

  // Writer: Flush(false) writes the buffer out once fewer than 500 bytes are
  // free. Flush(true) writes the rest, syncs and closes the file and puts it
  // in place; a caller that must report the outcome calls it and then asks
  // WriteOk. The destructor does the closing flush when nobody did.
  bool Flush(bool closing);

 private:
  bool NextLine();
  bool FindSection();
  void IndexSections();
  bool FindKey(const std::string& key, long lineLimit);
  void Append(const std::string& text);
  std::string HeaderIfDue();
  bool WriteOut(const char* data, size_t length);
  bool Commit();
  void Discard();
  void NoteError();

  std::string path_;         // AbsolutePath of the file
  std::string osPath_;       // the file on disk (writer: the real target)
  std::string tempPath_;     // writer: the temporary file being written
  std::string section_;      // at most 31 bytes
  std::string prefix_;       // at most 31 bytes; empty = none
  std::string lastWritten_;  // writer: section whose header was written last
  bool readMode_ = true;
  bool openFailed_ = false;
  bool writeOk_ = true;
  int error_ = 0;
  bool secret_ = false;
  bool keepBackup_ = false;
  bool sectionFound_ = true;  // reader: false after a failed selection
  int fd_ = -1;               // writer: the temporary file, open until closed
  std::string data_;          // reader: the file's bytes; writer: the buffer
  size_t cursor_ = 0;         // reader: where the next search starts
  size_t sectionStart_ = 0;   // reader: first line after the section header
  // Reader: every header that a line follows, by its name in lower case, in
  // file order: where the header line and the line after it start.
  struct Header {
    size_t at, body;
    std::string name;  // as the file spells it
    bool selected = false;
  };
  std::unordered_map<std::string, std::vector<Header>> headers_;
  DbTextCheck check_;
  std::vector<size_t> taken_;  // reader: starts of the lines found
};

// Called after each step of a save that changes what a name holds (the new
// file renamed into place, the old one renamed to name + "~"), with the
// file's OS path: a test stands a crash at each. Empty: nothing is called.
std::function<void(const std::string&)>& DbSaveStepHook();

// The plain colour a stored colour stands for: the system colours of window
// text and button face are black and 0xC0C0C0, other values themselves.
int ColourAsRead(int stored);

// Removes the temporary files a save into path left behind when its process
// was killed before the end (path + ".tmp<pid>_<n>", and the same with "~",
// of a process no longer running; regular files only). Returns how many went.
int RemoveStaleSaveFiles(const std::string& path);
