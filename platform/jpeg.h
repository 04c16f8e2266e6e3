// JPEG encoding and decoding through libjpeg-turbo.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

// rgb holds width*height*3 bytes, rows top to bottom. Writes the OS path,
// replacing any file there. Quality 1..100 (clamped).
bool WriteJpegFile(const std::string& osPath, const uint8_t* rgb, int width, int height, int quality, bool progressive);

// Encodes into memory (same rules as WriteJpegFile).
bool EncodeJpeg(std::vector<uint8_t>& out, const uint8_t* rgb, int width, int height, int quality, bool progressive);

// bgrx holds rows of stride bytes, 4 bytes a pixel in the order blue, green,
// red, unused (a 32-bit picture as it lies in memory here), so a painted
// picture is encoded without a conversion, and with the fast integer
// transform. scratch keeps the encoded bytes between calls, and its room is
// used again by the next. Otherwise as WriteJpegFile.
struct BgrxPicture {
  const uint8_t* bits;
  int width, height;
  size_t stride;  // bytes a row
};
bool WriteJpegFileBgrx(const std::string& osPath, const BgrxPicture& picture, int quality, bool progressive,
                       std::vector<uint8_t>& scratch);

// Writes already encoded bytes as WriteJpegFile does (the same picture served
// again).
bool WriteJpegBytes(const std::string& osPath, const std::vector<uint8_t>& jpeg);

// Decodes a JPEG into 24-bit RGB. False for data that is not a JPEG.
bool DecodeJpeg(const std::vector<uint8_t>& data, std::vector<uint8_t>& rgb, int& width, int& height);
bool ReadJpegFile(const std::string& osPath, std::vector<uint8_t>& rgb, int& width, int& height);
