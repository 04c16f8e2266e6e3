/*
 * Checks that a screen description is added to Qt's offscreen platform setting only where none is
 * given, and that the environment variable holds it just for the lifetime of a HeadlessScreen.
 */
#include "platform/headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

TEST(HeadlessScreen, OnlyTheOffscreenPlatformWithoutAScreenFileGetsOne) {
  const struct {
    const char* value;
    // Empty means the value is to be left alone; "offscreenish" catches a bare prefix match.
    const char* expected;
  } cases[] = {
      {"offscreen", "offscreen:configfile=F"},
      {"offscreen:fontengine=freetype", "offscreen:fontengine=freetype:configfile=F"},
      {"offscreen:configfile=/x/screen.json", ""},  // the caller's own screen
      {"offscreenish", ""},
      {"xcb", ""},
      {"minimal", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HeadlessPlatformValue(c.value, "F"), c.expected) << c.value;
}

TEST(HeadlessScreen, TheVariableNamesTheScreenWhileTheApplicationIsMadeAndIsGivenBack) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  {
    HeadlessScreen screen;
    const std::string value = std::getenv("QT_QPA_PLATFORM");
    const std::string key = "configfile=";
    ASSERT_NE(value.find(key), std::string::npos) << value;
    // The file name runs to the end of the value because configfile is appended last. It is read
    // inside the block, while the screen object still exists.
    std::ifstream in(value.substr(value.find(key) + key.size()));
    std::stringstream json;
    json << in.rdbuf();
    EXPECT_NE(json.str().find("\"width\":1280"), std::string::npos) << json.str();
    EXPECT_NE(json.str().find("\"height\":1024"), std::string::npos) << json.str();
  }
  EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  {
    HeadlessScreen screen;
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "xcb");
  }
  unsetenv("QT_QPA_PLATFORM");
  { HeadlessScreen screen; }
  // A variable that was unset must be unset again, not left as an empty string.
  EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);
}
