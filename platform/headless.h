// The screen of a headless run. Qt's offscreen platform gives an 800 x 800
// screen unless told otherwise, which cuts the pages and hides the LED bar,
// so a run on it without a screen of the caller's own gets 1280 x 1024.
#pragma once
#include <string>

// Width and height of the headless screen.
constexpr int kHeadlessScreenWidth = 1280;
constexpr int kHeadlessScreenHeight = 1024;

// Made before the application object: when the offscreen platform is chosen
// through QT_QPA_PLATFORM with no configuration file of its own, the variable
// names one that holds the screen above. The destructor, once the application
// exists, gives the variable back its value, so that programs started later
// do not inherit a file they cannot read.
class HeadlessScreen {
 public:
  HeadlessScreen();
  ~HeadlessScreen();
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;

 private:
  int fd_ = -1;
  bool restore_ = false;
  std::string saved_;
};

// The QT_QPA_PLATFORM value that adds the screen file `file` to `value`, or
// "" when `value` is not the offscreen platform or already names a file.
std::string HeadlessPlatformValue(const std::string& value, const std::string& file);
