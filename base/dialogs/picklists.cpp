/*
 * Builds the texts and name lists that selection lists show: half hours, lines of a list file,
 * files of a folder by extension, and serial ports. CollectFiles filters a folder search through
 * the extensions that ParseExtensionList cleans up. ListComPorts joins two steps, SerialPortNames
 * to find the ports and ComPortListText to lay them out. The functions keep no state between
 * calls, so each call reads the disk or device folder afresh.
 */
#include "base/dialogs/picklists.h"

#include "platform/home.h"
#include "base/files/fileutil.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

const char* const ScreenSizes[kScreenSizes] = {
    "640x240",   "640x480",   "800x600",  "960x720",   "1024x768",  "1152x864",  "1200x900",  "1280x720",  "1280x768",
    "1280x800",  "1280x1024", "1289x960", "1360x768",  "1360x1020", "1360x1024", "1366x768",  "1400x1050", "1400x1050",
    "1400x1050", "1440x900",  "1600x900", "1600x1200", "1680x1050", "1920x1080", "1920x1200", "9999x9999",
};

const char* const PeriodNames[4] = {"None", "Daily", "Weekly", "Monthly"};

// Even numbers are full hours and odd ones the half hour after: 17 gives 17 / 2 = 8 and 1 * 30, so
// "08:30".
std::string HalfHourText(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", i / 2, (i % 2) * 30);
  return text;
}

std::vector<std::string> ReadListFileLines(const std::string& path) {
  std::vector<std::string> lines;
  if (!HasExtension(path, ".dmi") && !HasExtension(path, ".txt")) return lines;
  if (!FileExistsApp(path)) return lines;
  FILE* f = OpenFileCreatingDirs(path, "rb");
  if (!f) return lines;
  while (lines.size() < size_t(kListFileLines)) {
    std::string line = ReadLine(f);  // skips blank lines; "" only at the end
    if (line.empty()) break;
    lines.push_back(line);
  }
  std::fclose(f);
  return lines;
}

std::vector<std::string> ParseExtensionList(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  // After the last part i is size + 1, which ends the loop. Empty parts do not count towards the
  // limit: "JPG;;.png" gives ".jpg" and ".png".
  while (i <= text.size() && out.size() < size_t(kListExtensionsMax)) {
    size_t j = text.find(';', i);
    if (j == std::string::npos) j = text.size();
    std::string ext = LowerCase(text.substr(i, j - i));
    i = j + 1;
    if (ext.empty()) continue;
    if (ext[0] != '.') ext.insert(0, ".");
    out.push_back(ext);
  }
  return out;
}

std::vector<std::string> CollectFiles(const std::string& folder, const std::string& extensions) {
  std::vector<std::string> files;
  const std::vector<std::string> exts = ParseExtensionList(extensions);
  // No extensions means no files, not all files.
  if (exts.empty()) return files;
  const std::string rel = RelativePath(folder);
  // The program folder itself is the empty relative path, not the root.
  const std::string prefix = rel.empty() ? std::string() : rel + "\\";
  const std::string pattern = prefix + "*.*";
  FindState state;
  for (bool more = FindFiles(state, pattern); more; more = FindFiles(state, pattern)) {
    if (state.name == "." || state.name == ".." || state.isFolder) continue;
    // The wanted extensions are lower case and compared exactly, so the path is lowered before its
    // extension is taken.
    std::string path = LowerCase(NormalisePath(prefix + state.name));
    const std::string ext = FileExtension(path);
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
    files.push_back(path);
    if (files.size() >= size_t(kListFilesMax)) break;
  }
  // The break at the limit also comes here, so the search is closed either way.
  CloseFind(state);
  return files;
}

// The loop runs to the end, so a later match replaces an earlier one. A result of 0 can mean the
// first entry or no match at all; callers cannot tell them apart.
int CurrentFileIndex(const std::vector<std::string>& files, const std::string& current) {
  const std::string name = FileNameOnly(current);
  if (name.empty()) return 0;
  int found = 0;
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].find(name) != std::string::npos) found = int(i);
  return found;
}

namespace {

// stat follows links, so a link whose target is gone does not exist here.
bool Exists(const std::string& os) {
  struct stat st;
  return !os.empty() && stat(os.c_str(), &st) == 0;
}

// Gives a link and the node it leads to the same text, so that they can be compared. A path that
// cannot be resolved comes back unchanged.
std::string RealOf(const std::string& os) {
  char buffer[PATH_MAX];
  return realpath(os.c_str(), buffer) ? std::string(buffer) : os;
}

// A ttyS node is a port only when its driver found a UART (type 0 is none);
// a driver without the attribute is taken at its word.
bool UartPresent(const std::string& sysTtyFolder, const std::string& name) {
  FILE* f = std::fopen((sysTtyFolder + "/" + name + "/type").c_str(), "rb");
  if (!f) return true;
  int type = 0;
  const bool read = std::fscanf(f, "%d", &type) == 1;
  std::fclose(f);
  // An attribute without a readable number counts as present; only a 0 actually read rules the
  // port out.
  return !read || type != 0;
}

// The number after a device name prefix, or -1.
int DeviceNumber(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return -1;
  // At most six digits, so n stays below 1000000 and cannot overflow.
  if (name.size() - prefix.size() > 6) return -1;
  int n = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

bool SerialPortNames(std::vector<std::string>& names, const std::string& devFolder, const std::string& sysTtyFolder) {
  // Cleared before the folder is opened, so a failure leaves an empty list and no old names.
  names.clear();
  DIR* d = opendir(devFolder.c_str());
  if (!d) return false;
  static const char* const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
  // Ordered by prefix and then by number, so ttyUSB2 comes before ttyUSB10, which sorting by text
  // would reverse.
  std::set<std::pair<int, int>> devices;  // (prefix, number)
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    for (int p = 0; p < 3; ++p) {
      int n = DeviceNumber(name, kPrefixes[p]);
      if (n >= 0) devices.insert({p, n});
    }
  }
  closedir(d);
  auto deviceName = [](int p, int n) { return std::string(kPrefixes[p]) + std::to_string(n); };

  std::set<std::string> reached;  // real paths of devices that a COM number names
  for (int com = 1; com <= 99; ++com) {
    std::string link = OsPath("dev\\com" + std::to_string(com));
    struct stat st;
    std::string device;
    // lstat looks at the link itself, so a dangling link still claims its COM number: the ttyS
    // device is not tried in its place, and the Exists check below drops the number.
    if (!link.empty() && lstat(link.c_str(), &st) == 0) {
      device = link;  // a link that leads nowhere is a missing port
    } else if (devices.count({0, com - 1}) && UartPresent(sysTtyFolder, deviceName(0, com - 1))) {
      device = devFolder + "/" + deviceName(0, com - 1);
    }
    if (device.empty() || !Exists(device)) continue;
    names.push_back("COM" + std::to_string(com));
    // With dev\com3 linked to /dev/ttyUSB0, COM3 is listed and /dev/ttyUSB0 is noted here, so the
    // loop below does not list the same device again as ttyUSB0.
    reached.insert(RealOf(device));
  }
  // A ttyS device can turn up here too: when com1 links to another device, ttyS0 has no COM number
  // and is listed under its own name.
  for (const auto& [p, n] : devices) {
    if (p == 0 && !UartPresent(sysTtyFolder, deviceName(p, n))) continue;
    const std::string os = devFolder + "/" + deviceName(p, n);
    if (reached.count(RealOf(os))) continue;
    names.push_back(deviceName(p, n));
  }
  return true;
}

std::string ComPortListText(const std::vector<std::string>& names, bool readable) {
  std::string text = "List of COM Ports\non this machine.\n\n";
  if (!readable) return text + "None found";
  int count = 0;
  for (const std::string& name : names) {
    text += name;
    // The last name gets a separator as well: five names give four on one line, then the fifth
    // followed by ", ".
    text += (++count % 4 == 0) ? "\n" : ", ";
  }
  return text;
}

std::string ListComPorts() {
  std::vector<std::string> names;
  const bool readable = SerialPortNames(names);
  return ComPortListText(names, readable);
}
