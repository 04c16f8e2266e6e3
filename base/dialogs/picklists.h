// The contents of the selection lists that many dialogs share, apart from
// the list controls themselves.
#pragma once
#include <string>
#include <vector>

constexpr int kScreenSizes = 26;
extern const char* const ScreenSizes[kScreenSizes];

constexpr int kListFileLines = 100;
constexpr int kListFilesMax = 200;
constexpr int kListExtensionsMax = 5;

// "None", "Daily", "Weekly", "Monthly": the log cycles 0..3.
extern const char* const PeriodNames[4];

// "%02d:%02d" of half hour i (0..47).
std::string HalfHourText(int i);

// Lines of a drop menu item file (".dmi" or ".txt"): blank lines skipped,
// at most 100; nothing for another extension or a missing file.
std::vector<std::string> ReadListFileLines(const std::string& path);

// ";"-separated extensions (the first 5), each lower-cased with a leading ".".
std::vector<std::string> ParseExtensionList(const std::string& text);

// The files of a folder with one of the extensions, as normalised lower-case
// path texts, in the folder search's order; at most 200.
std::vector<std::string> CollectFiles(const std::string& folder, const std::string& extensions);

// Of a sorted file list, the index of the last entry containing the current
// file's name part (lower-cased); 0 when none does or the name is empty.
int CurrentFileIndex(const std::vector<std::string>& files, const std::string& current);

// The serial ports of this machine. COM n is the device that the program
// folder's "dev\comN" links to when that link exists, else /dev/ttyS<n-1>:
// each COM number whose device exists is named "COMn", in number order; the
// serial devices (ttyS, ttyUSB, ttyACM) that no COM number
// reaches follow under their device names ("ttyUSB0"). A ttyS device whose
// serial driver reports no UART is not a port. False when the device folder
// cannot be read. The folders are parameters for the tests.
bool SerialPortNames(std::vector<std::string>& names, const std::string& devFolder = "/dev",
                     const std::string& sysTtyFolder = "/sys/class/tty");

// The header, then each name followed by ", " or, after every fourth, by a
// line break; "None found" instead of names when the list could not be read.
std::string ComPortListText(const std::vector<std::string>& names, bool readable);
std::string ListComPorts();
