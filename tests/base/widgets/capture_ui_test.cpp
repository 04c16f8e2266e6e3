/*
 * Grabs a plain coloured widget into a JPEG below a temporary home folder, reads the file back to
 * compare size, colour and coding, and checks that bad arguments return false.
 */
#include "base/widgets/capture_ui.h"

#include "platform/jpeg.h"
#include "base/files/fileutil.h"
#include "support/test_support.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

bool HasMarker(const std::string& d, unsigned char m) {
  for (size_t i = 0; i + 1 < d.size(); ++i)
    if ((unsigned char)d[i] == 0xFF && (unsigned char)d[i + 1] == m) return true;
  return false;
}

}  // namespace

TEST(CaptureFormToJpeg, SavesTheWindowPicture) {
  TempHome h;
  QWidget w;
  w.resize(64, 48);
  QPalette pal = w.palette();
  pal.setColor(QPalette::Window, QColor(200, 40, 30));
  w.setPalette(pal);
  w.setAutoFillBackground(true);
  ASSERT_TRUE(CaptureFormToJpeg(&w, "caps\\Shot.jpg", false, 95));
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadJpegFile(h.file("caps/shot.jpg"), rgb, width, height));
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  // Centre pixel, three bytes each: (24 * 64 + 32) * 3 = 4704.
  const uint8_t* mid = &rgb[(size_t(24) * 64 + 32) * 3];
  EXPECT_NEAR(mid[0], 200, 12);
  EXPECT_NEAR(mid[1], 40, 12);
  EXPECT_NEAR(mid[2], 30, 12);
  // In JPEG, 0xFF 0xC2 opens a progressive frame, so it may appear only when the third argument is
  // true.
  EXPECT_FALSE(HasMarker(h.read("caps/shot.jpg"), 0xC2));

  // The name differs in case from the first save, yet both reach shot.jpg.
  ASSERT_TRUE(CaptureFormToJpeg(&w, "caps\\shot.jpg", true, 50));  // replaces it
  EXPECT_TRUE(HasMarker(h.read("caps/shot.jpg"), 0xC2));
}

TEST(CaptureFormToJpeg, FailsQuietly) {
  TempHome h;
  QWidget w;
  w.resize(10, 10);
  EXPECT_FALSE(CaptureFormToJpeg(nullptr, "x.jpg", false, 100));
  EXPECT_FALSE(CaptureFormToJpeg(&w, "C:\\x.jpg", false, 100));
  EXPECT_FALSE(CaptureFormToJpeg(&w, std::string(5000, 'x'), false, 100));
}
