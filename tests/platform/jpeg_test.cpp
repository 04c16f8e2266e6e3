/*
 * Encodes small generated pictures to JPEG and decodes them again, in memory and through a file,
 * checking sizes, colours, frame kind and how failures are reported. Halves supplies packed RGB
 * rows, three bytes a pixel without padding, and the decoder is expected to give the same layout
 * back. As JPEG is lossy, colours are compared through ExpectNear, while exact byte comparison is
 * kept for encodings of the same pixels.
 */
#include "platform/jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Left half red, right half blue; smooth areas survive JPEG well.
std::vector<uint8_t> Halves(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      bool left = x < w / 2;
      p[0] = left ? 220 : 20;
      p[1] = left ? 30 : 40;
      p[2] = left ? 20 : 200;
    }
  return rgb;
}

// Looks at adjacent byte pairs without parsing segments; writing the bound as i + 1 keeps empty
// input from wrapping below zero.
bool HasMarker(const std::vector<uint8_t>& d, uint8_t m) {
  for (size_t i = 0; i + 1 < d.size(); ++i)
    if (d[i] == 0xFF && d[i + 1] == m) return true;
  return false;
}

void ExpectNear(const uint8_t* p, int r, int g, int b) {
  EXPECT_NEAR(p[0], r, 12);
  EXPECT_NEAR(p[1], g, 12);
  EXPECT_NEAR(p[2], b, 12);
}

}  // namespace

TEST(Jpeg, EncodeThenDecodeKeepsSizeAndColours) {
  const int w = 64, h = 40;
  std::vector<uint8_t> rgb = Halves(w, h), jpg;
  ASSERT_TRUE(EncodeJpeg(jpg, rgb.data(), w, h, 95, false));
  // Ends the test here on a shorter result, since the next lines index the first bytes.
  ASSERT_GE(jpg.size(), 4u);
  EXPECT_EQ(jpg[0], 0xFF);
  EXPECT_EQ(jpg[1], 0xD8);
  std::vector<uint8_t> back;
  int bw = 0, bh = 0;
  ASSERT_TRUE(DecodeJpeg(jpg, back, bw, bh));
  EXPECT_EQ(bw, w);
  EXPECT_EQ(bh, h);
  ASSERT_EQ(back.size(), size_t(w) * h * 3);
  // Columns 10 and 54 lie 22 pixels either side of the edge at 32, clear of the blur that
  // compression leaves there.
  ExpectNear(&back[(size_t(20) * w + 10) * 3], 220, 30, 20);
  ExpectNear(&back[(size_t(20) * w + 54) * 3], 20, 40, 200);
}

TEST(Jpeg, ProgressiveFlagChoosesTheFrameKind) {
  std::vector<uint8_t> rgb = Halves(32, 32), base, prog;
  ASSERT_TRUE(EncodeJpeg(base, rgb.data(), 32, 32, 80, false));
  ASSERT_TRUE(EncodeJpeg(prog, rgb.data(), 32, 32, 80, true));
  // 0xC0 starts a baseline frame header and 0xC2 a progressive one.
  EXPECT_TRUE(HasMarker(base, 0xC0));
  EXPECT_FALSE(HasMarker(base, 0xC2));
  EXPECT_TRUE(HasMarker(prog, 0xC2));
  std::vector<uint8_t> back;
  int w, h;
  ASSERT_TRUE(DecodeJpeg(prog, back, w, h));
  EXPECT_EQ(w, 32);
}

TEST(Jpeg, QualityIsClampedAndMatters) {
  // Noise makes the size depend on the quality.
  std::vector<uint8_t> rgb(64 * 64 * 3);
  unsigned s = 1;
  // Unsigned wraparound makes the sequence repeatable; the first step gives 1103527590, whose bits
  // 16 to 23 are 198.
  for (auto& b : rgb) b = uint8_t((s = s * 1103515245 + 12345) >> 16);
  std::vector<uint8_t> low, high, below, above;
  ASSERT_TRUE(EncodeJpeg(low, rgb.data(), 64, 64, 10, false));
  ASSERT_TRUE(EncodeJpeg(high, rgb.data(), 64, 64, 95, false));
  EXPECT_LT(low.size(), high.size());
  ASSERT_TRUE(EncodeJpeg(below, rgb.data(), 64, 64, -5, false));
  ASSERT_TRUE(EncodeJpeg(above, rgb.data(), 64, 64, 1000, false));
  std::vector<uint8_t> q1, q100;
  EncodeJpeg(q1, rgb.data(), 64, 64, 1, false);
  EncodeJpeg(q100, rgb.data(), 64, 64, 100, false);
  // Quality -5 must give the very bytes of quality 1, and 1000 those of 100.
  EXPECT_EQ(below, q1);
  EXPECT_EQ(above, q100);
}

TEST(Jpeg, BadInputGivesFalseWithoutEndingTheProcess) {
  std::vector<uint8_t> rgb = Halves(16, 16), jpg, out;
  // Starting at 7 lets the first bad input show that a failed decode sets both sizes to 0.
  int w = 7, h = 7;
  EXPECT_FALSE(EncodeJpeg(jpg, nullptr, 16, 16, 80, false));
  EXPECT_FALSE(EncodeJpeg(jpg, rgb.data(), 0, 16, 80, false));
  EXPECT_FALSE(EncodeJpeg(jpg, rgb.data(), 16, -1, 80, false));
  ASSERT_TRUE(EncodeJpeg(jpg, rgb.data(), 16, 16, 80, false));

  std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00},
      std::vector<uint8_t>(jpg.begin(), jpg.begin() + 30),  // cut inside the header
      std::vector<uint8_t>(200, 0xFF),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(DecodeJpeg(bad[i], out, w, h)) << i;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
  // Scrambled scan data: any result, but no crash and a consistent buffer.
  std::vector<uint8_t> mangled = jpg;
  // Changes every third byte from the middle on, stopping short of the last two, where the
  // end-of-image marker sits.
  for (size_t i = mangled.size() / 2; i < mangled.size() - 2; i += 3) mangled[i] ^= 0x5A;
  if (DecodeJpeg(mangled, out, w, h)) {
    EXPECT_EQ(out.size(), size_t(w) * h * 3);
  }
  // A header claiming a huge picture is refused before any allocation.
  std::vector<uint8_t> huge = jpg;
  for (size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // Height and width follow the marker, a two-byte length and a precision byte, high byte
      // first; 65500 squared at three bytes a pixel is 12,870,750,000 bytes.
      huge[i + 5] = 0xFF;
      huge[i + 6] = 0xDC;  // height 65500
      huge[i + 7] = 0xFF;
      huge[i + 8] = 0xDC;  // width 65500
      break;
    }
  EXPECT_FALSE(DecodeJpeg(huge, out, w, h));
}

TEST(Jpeg, FileRoundTripReplacesTheOldFile) {
  std::string t = (fs::temp_directory_path() / "qeljpeg-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so t holds the real directory name afterwards.
  ASSERT_TRUE(mkdtemp(t.data()));
  std::string p = t + "/shot.jpg";
  std::vector<uint8_t> rgb = Halves(20, 10), out;
  ASSERT_TRUE(WriteJpegFile(p, rgb.data(), 20, 10, 90, true));
  // Swapping the sides still reads 600 bytes, and lets the read below tell the second picture from
  // the first.
  ASSERT_TRUE(WriteJpegFile(p, rgb.data(), 10, 20, 90, false));
  int w = 0, h = 0;
  ASSERT_TRUE(ReadJpegFile(p, out, w, h));
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 20);
  // A single entry means that neither write left another file beside the picture.
  EXPECT_EQ(std::distance(fs::directory_iterator(t), fs::directory_iterator()), 1);
  EXPECT_FALSE(WriteJpegFile(t + "/missing/x.jpg", rgb.data(), 20, 10, 90, false));
  EXPECT_FALSE(ReadJpegFile(t + "/none.jpg", out, w, h));
  fs::remove_all(t);
}
