/*
 * Checks picture loading through a cache that is keyed by the picture's name. Each test writes
 * small BMP or JPEG files into a temporary home, loads them by backslash path and looks at the
 * size and one pixel of the result. The sizes differ from file to file, so a size alone tells
 * which file was shown. Cache hits are told from disk reads by the growth of a read counter. The
 * cache is shared by the whole process, so the fixture empties it before and after every test.
 */
#include "base/widgets/piccache_ui.h"

#include "platform/jpeg.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The bytes are produced in memory by letting QImage save into a QBuffer over the array. The
// conversion to a string goes by length, so the zero bytes of a bitmap survive.
std::string BmpBytes(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes.toStdString();
}

// Repeats one colour triple for each pixel and encodes the block. JPEG loses some precision, so
// the pixels are compared with Near and not for equality.
std::string JpegBytes(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
  std::vector<uint8_t> out;
  EncodeJpeg(out, rgb.data(), width, height, 95, false);
  return std::string(out.begin(), out.end());
}

// Each channel may be off by up to 7; alpha is not compared.
bool Near(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) < 8 && std::abs(qGreen(a) - b.green()) < 8 && std::abs(qBlue(a) - b.blue()) < 8;
}

class PicCacheTest : public ::testing::Test {
 protected:
  // The cache is emptied first because several tests use the same name for different content. The
  // error picture is 3 by 2 and red, the null picture 1 by 1 and white, so a test can tell which
  // of them it got.
  void SetUp() override {
    ClearPicCache();
    home.write("media/error.bmp", BmpBytes(3, 2, Qt::red));
    home.write("media/null.bmp", BmpBytes(1, 1, Qt::white));
  }
  void TearDown() override { ClearPicCache(); }
  TempHome home;
};

}  // namespace

TEST_F(PicCacheTest, SameNameReadsOnceAnotherSpellingReadsAgain) {
  home.write("media/pump.jpg", JpegBytes(5, 4, 0, 0, 255));
  // The counter is taken as a starting value, so reads made earlier do not matter.
  const int reads = PictureFileReads();
  QImage a, b, c;
  LoadPicture(a, "media\\pump.jpg", true);
  ASSERT_EQ(a.size(), QSize(5, 4));
  EXPECT_TRUE(Near(a.pixel(2, 2), QColor(0, 0, 255)));
  LoadPicture(b, "media\\pump.jpg", true);
  EXPECT_EQ(PictureFileReads(), reads + 1);
  EXPECT_EQ(b, a);
  // Keys are compared exactly: another spelling is another entry.
  LoadPicture(c, "Media\\Pump.jpg", true);
  EXPECT_EQ(PictureFileReads(), reads + 2);
  EXPECT_EQ(c, a);
  EXPECT_EQ(PicCacheCount(), 2);
  // Without the cache every load reads.
  LoadPicture(c, "media\\pump.jpg", false);
  EXPECT_EQ(PictureFileReads(), reads + 3);
}

TEST_F(PicCacheTest, BmpOfAnyExtensionCase) {
  home.write("gadgetpics/tank.bmp", BmpBytes(7, 3, Qt::green));
  QImage image;
  // The file on disk ends in .bmp and the name asks for .BMP, so both the choice of decoder and
  // the file lookup have to ignore case.
  LoadPicture(image, "gadgetpics\\tank.BMP", true);
  ASSERT_EQ(image.size(), QSize(7, 3));
  EXPECT_TRUE(Near(image.pixel(6, 2), Qt::green));
}

TEST_F(PicCacheTest, MissingEmptyOrBrokenFilesShowTheErrorPicture) {
  home.write("media/empty.bmp", "");
  home.write("media/broken.jpg", "not a jpeg at all");
  home.write("media/broken.bmp", "BM not a bitmap");
  for (const char* name : {"media\\missing.jpg", "media\\empty.bmp", "media\\broken.jpg", "media\\broken.bmp"}) {
    // The picture starts at 9 by 9: a load that left it alone would fail the size check.
    QImage image(9, 9, QImage::Format_RGB32);
    LoadPicture(image, name, true);
    ASSERT_EQ(image.size(), QSize(3, 2)) << name;
    EXPECT_TRUE(Near(image.pixel(0, 0), Qt::red)) << name;
  }
}

TEST_F(PicCacheTest, EmptyNameShowsTheNullPicture) {
  QImage image;
  LoadPicture(image, "", true);
  ASSERT_EQ(image.size(), QSize(1, 1));
  EXPECT_TRUE(Near(image.pixel(0, 0), Qt::white));
}

TEST_F(PicCacheTest, OtherExtensionsGiveAnEmptyPictureAndNoErrorPicture) {
  home.write("media/anim.gif", "GIF89a....");
  home.write("media/photo.jpeg", JpegBytes(2, 2, 9, 9, 9));
  for (const char* name : {"media\\anim.gif", "media\\photo.jpeg"}) {
    QImage image(4, 4, QImage::Format_RGB32);
    LoadPicture(image, name, true);
    EXPECT_TRUE(image.isNull()) << name;
    QImage cached(4, 4, QImage::Format_RGB32);
    // The empty result is cached as well. A true return therefore means that the name has an
    // entry, not that there is a picture to draw.
    EXPECT_TRUE(FindCachedPicture(cached, name)) << name;
    EXPECT_TRUE(cached.isNull()) << name;
  }
}

TEST_F(PicCacheTest, MissingErrorPictureLeavesTheBitmapAsItWas) {
  // Overwrites the fixture's error picture with an empty file, so the fallback cannot be decoded
  // either.
  home.write("media/error.bmp", "");
  QImage image(6, 6, QImage::Format_RGB32);
  image.fill(Qt::blue);
  LoadPicture(image, "media\\missing.jpg", true);
  ASSERT_EQ(image.size(), QSize(6, 6));
  EXPECT_TRUE(Near(image.pixel(0, 0), Qt::blue));
}

TEST_F(PicCacheTest, AfterClearingAChangedFileShowsItsNewContent) {
  home.write("media/pump.jpg", JpegBytes(4, 4, 255, 0, 0));
  QImage image;
  LoadPicture(image, "media\\pump.jpg", true);
  EXPECT_TRUE(Near(image.pixel(1, 1), QColor(255, 0, 0)));
  home.write("media/pump.jpg", JpegBytes(8, 8, 0, 255, 0));
  LoadPicture(image, "media\\pump.jpg", true);
  EXPECT_EQ(image.size(), QSize(4, 4));  // entries are never replaced
  ClearPicCache();
  EXPECT_EQ(PicCacheCount(), 0);
  LoadPicture(image, "media\\pump.jpg", true);
  ASSERT_EQ(image.size(), QSize(8, 8));
  EXPECT_TRUE(Near(image.pixel(1, 1), QColor(0, 255, 0)));
}

TEST_F(PicCacheTest, CallersGetCopies) {
  QImage original(2, 2, QImage::Format_RGB32);
  original.fill(Qt::black);
  CachePicture(original, "x");
  QImage copy;
  ASSERT_TRUE(FindCachedPicture(copy, "x"));
  // Painting the copy must not reach the cached pixels; the second lookup still finds black.
  copy.fill(Qt::white);
  QImage again;
  ASSERT_TRUE(FindCachedPicture(again, "x"));
  EXPECT_TRUE(Near(again.pixel(0, 0), Qt::black));
  EXPECT_FALSE(FindCachedPicture(again, "X"));
}
