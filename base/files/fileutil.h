// The program's path convention and every shared routine that touches files.
// Path texts use '\' as separator; '/' is accepted everywhere. Relative paths
// are relative to the program folder and lower-case. An absolute path starts
// with '\' (the Linux root) or with a drive ("C:\"), which does not exist here.
// Every routine that touches a file resolves its path with AbsolutePath and
// reaches the disk through OsPath. None of them throws.
#pragma once
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AppPathsRec {
  std::string TempFolder;         // parent of the program's temporary folder ('\' form)
  std::string ProgramPath;        // the executable ('\' form, case kept)
  std::string ProgramFolder;      // the program folder with a trailing '\' (case kept)
  std::string ProgramDrive;       // always empty here: one root, no drives
  std::string ProgramFolderName;  // last folder name of ProgramFolder plus '\'
};
extern AppPathsRec AppPaths;

// Once at start-up: program folder from FindProgramHome (or the given OS path
// when not empty), executable path, temporary folder parent.
void InitPaths(const std::string& programHomeOs = "");

// Names and texts (no file access)
std::string ExpandEnvironmentName(const std::string& name);
std::string ToBackslashes(const std::string& path);
std::string ToForwardSlashes(const std::string& path);
std::string AbsolutePath(const std::string& path);
std::string RelativePath(const std::string& path);
std::string NormalisePath(const std::string& path);
std::string FileNameOnly(const std::string& path);
std::string FileDirectory(const std::string& path);
std::string FileBaseName(const std::string& path);
std::string FileExtension(const std::string& path);
bool IsZipFile(const std::string& path);
bool HasExtension(const std::string& path, const std::string& ext);
bool IsScriptFile(const std::string& path, bool mustExist);
std::string ReplaceFileSuffix(const std::string& path, const std::string& suffix);
std::string SafeName(const std::string& text, int n);
bool IsNoneText(const std::string& text);
bool IsValidFileName(const std::string& text);
// True when the path (after AbsolutePath) lies inside the program folder.
bool IsBelowProgramFolder(const std::string& path);
// Lower-cases the part of an absolute path text below the program folder;
// other paths come back unchanged.
std::string LowerBelowProgramFolder(const std::string& absPath);
std::string LowerCase(const std::string& text);

// Files and folders
bool FileExistsApp(const std::string& path);
bool DirectoryExistsApp(const std::string& path);
// Modes "rb", "rt", "wb", "wt", "ab", "at"; "w"/"a" create missing folders.
// The t modes are binary here: writers put their own CR LF.
FILE* OpenFileCreatingDirs(const std::string& path, const char* mode);
// Creates the folder and every missing parent. True when it exists afterwards.
bool CreateFolders(const std::string& path);
std::string ReadLine(FILE* f);
bool ReadLineFixed(char* buffer, int size, FILE* f);
// The whole file; empty for a missing or empty file.
std::string ReadWholeFile(const std::string& path);

// Reads a whole file that must be a regular file of at most `limit` bytes.
// The open never blocks (a FIFO or a device is refused after opening, not
// waited on). Missing: the file is not there. Unreadable: it is there but
// could not be read; `why` says why in words.
enum class FileRead { Ok, Missing, Unreadable };
constexpr size_t kInputFileLimit = size_t{64} * 1024 * 1024;
FileRead ReadInputFile(const std::string& path, std::string& out, std::string& why, size_t limit = kInputFileLimit);
bool WriteBufferToFile(const void* data, const std::string& path, long count, const char* mode);
bool AppendFile(const void* data, const std::string& path, long count, bool binary);
bool AppendFile(const std::string& text, const std::string& path, bool binary);
void WriteString(const std::string& text, FILE* f);
void WriteText(const std::string& text, FILE* f);
long long FileSizeOf(const std::string& path);
double FileModifiedTime(const std::string& path);  // TDateTime, local time; 0 when missing
bool MoveFolder(const std::string& oldPath, const std::string& newPath);
void DeleteFileForced(const std::string& path);
// Renames a file, replacing any file at the new path.
bool RenameFileApp(const std::string& oldPath, const std::string& newPath);

// A folder search over a wildcard path ('*' and '?' in the last component).
struct FindState {
  void* handle = nullptr;  // open search, none before the first call
  bool started = false;
  std::string folder;     // OS path of the folder searched
  std::string pattern;    // last component of the wildcard
  std::string name;       // entry last delivered
  bool isFolder = false;  // it is a folder (symbolic links are never folders)
  bool isLink = false;
  FindState() = default;
  FindState(const FindState&) = delete;  // owns the open search
  FindState& operator=(const FindState&) = delete;
  ~FindState();
};
bool FindFiles(FindState& state, const std::string& wildcardPath);
void CloseFind(FindState& state);
// Deletes everything in the folder, never following symbolic links (a link
// is removed, not what it points to); with the flag the folder itself too.
// An empty text, the program folder itself and the root are refused.
void DeleteTree(const std::string& folder, bool removeFolder);

// Zip archives of chart logs
bool ZipFiles(const std::string& fileList, const std::string& archivePath);
// Extracts flat entry names only; a name that is absolute or holds a folder
// part or ".." is refused and makes the result false.
bool UnzipAll(const std::string& targetFolder, const std::string& archivePath);
// Reads one entry of an archive into memory.
bool ReadZipEntry(const std::string& archivePath, const std::string& entryName, std::string& out);
