// Where the program folder is, how a stored path text becomes an OS path,
// and the private temporary folder.
#pragma once
#include <string>

// $QEL_HOME when set, else $XDG_DATA_HOME/qel, else ~/.local/share/qel.
// Absolute OS path without a trailing '/'.
std::string FindProgramHome();

// The running executable's absolute OS path (/proc/self/exe).
std::string ExecutablePath();

// Folder of the defaults a new program folder is seeded from: $QEL_DEFAULTS
// when set, else <exe dir>/home when it exists, else <exe dir>/../share/qel/home.
std::string ShippedHomeFolder();

// Creates the program folder when missing and, when it is missing or empty,
// copies the shipped defaults into it (never overwriting anything, never
// following or copying a symbolic link). True when the folder exists afterwards.
bool SeedProgramHome(const std::string& home, const std::string& defaults);

// Copies one file of the shipped defaults (the same relative OS path in
// both folders) into the program folder when it is missing there, making
// its folders; never overwrites, never follows a link. True when the file
// is there afterwards. A program folder seeded by an older version lacks
// what was shipped since.
bool RestoreShippedFile(const std::string& relative);

// Sets the program folder that OsPath resolves below (absolute OS path).
void SetOsProgramHome(const std::string& home);
const std::string& OsProgramHome();

// Stored path text -> OS path. '\' becomes '/'. Below the program folder each
// component that does not exist exactly is matched case-insensitively against
// the folder's entries; the program folder's own prefix is taken as it is.
// A relative text is taken below the program folder. A Windows drive path
// ("C:\...") names nothing here and gives the empty OS path, which every
// file access refuses; so does the empty text.
std::string OsPath(const std::string& pathText);

// The parent for the program's temporary folder: $XDG_RUNTIME_DIR when set,
// else /tmp. The program folder inside it is "qeltmp" (under XDG_RUNTIME_DIR)
// or "qeltmp-<uid>" (under /tmp).
std::string TempParentFolder();
std::string PrivateTempFolderName();

// Creates the folder with mode 0700 when missing and checks that it is a real
// folder (not a link) owned by this user. False when it cannot be made safe.
bool MakePrivateFolder(const std::string& osPath);
