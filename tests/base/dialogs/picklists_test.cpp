#include "base/dialogs/picklists.h"

#include "base/files/fileutil.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(ComPortList, HeaderNamesAndLineBreaks) {
  EXPECT_EQ(ComPortListText({}, true), "List of COM Ports\non this machine.\n\n");
  EXPECT_EQ(ComPortListText({"COM1"}, true), "List of COM Ports\non this machine.\n\nCOM1, ");
  EXPECT_EQ(ComPortListText({"COM1", "COM2", "COM3", "COM4", "COM5", "ttyUSB0"}, true),
            "List of COM Ports\non this machine.\n\nCOM1, COM2, COM3, COM4\nCOM5, ttyUSB0, ");
  EXPECT_EQ(ComPortListText({"COM1"}, false), "List of COM Ports\non this machine.\n\nNone found");
}

TEST(ComPortList, NamesComNumbersAndTheDevicesNoneReaches) {
  TempHome home;
  const std::string dev = home.file("fakedev"), sys = home.file("fakesys");
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyUSB0", "ttyUSB1", "ttyACM2", "ttyX9", "tty"})
    home.write(std::string("fakedev/") + name, "");
  home.write("fakesys/ttyS0/type", "4\n");
  home.write("fakesys/ttyS1/type", "0\n");  // a ttyS node without a UART
  fs::create_directories(home.file("dev"));
  // COM3 links to a USB adapter: listed as COM3, not again as ttyUSB0;
  // COM3's own ttyS2 is then reached by nothing and shows its device name.
  ASSERT_EQ(symlink((dev + "/ttyUSB0").c_str(), home.file("dev/com3").c_str()), 0);
  // A link that leads nowhere is a missing port.
  ASSERT_EQ(symlink((dev + "/gone").c_str(), home.file("dev/com7").c_str()), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(SerialPortNames(names, dev, sys));
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM3", "ttyS2", "ttyUSB1", "ttyACM2"}));

  EXPECT_FALSE(SerialPortNames(names, home.file("nodev"), sys));
  EXPECT_TRUE(names.empty());
}

TEST(PickLists, ExtensionListAndCurrentFile) {
  EXPECT_EQ(ParseExtensionList("JPG;.bmp;;txt;a;b;c"), (std::vector<std::string>{".jpg", ".bmp", ".txt", ".a", ".b"}));
  const std::vector<std::string> files = {"media\\a.jpg", "media\\pump.jpg", "media\\xpump.jpg", "media\\z.jpg"};
  EXPECT_EQ(CurrentFileIndex(files, "Media\\PUMP.jpg"), 2);  // the last one containing it
  EXPECT_EQ(CurrentFileIndex(files, ""), 0);
  EXPECT_EQ(CurrentFileIndex(files, "other.jpg"), 0);
}

TEST(PickLists, HalfHoursAndScreenSizes) {
  EXPECT_EQ(HalfHourText(0), "00:00");
  EXPECT_EQ(HalfHourText(1), "00:30");
  EXPECT_EQ(HalfHourText(47), "23:30");
  EXPECT_STREQ(ScreenSizes[11], "1289x960");
  EXPECT_STREQ(ScreenSizes[25], "9999x9999");
}
