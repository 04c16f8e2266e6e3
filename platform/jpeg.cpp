// JPEG through libjpeg. Errors inside the library jump back here instead of
// ending the process, so a broken picture only gives false.
#include "platform/jpeg.h"
#include "platform/textio.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace {

struct ErrorTrap {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void TrapExit(j_common_ptr cinfo) {
  ErrorTrap* t = reinterpret_cast<ErrorTrap*>(cinfo->err);
  std::longjmp(t->jump, 1);
}

void QuietMessage(j_common_ptr) {}

// Refuses pictures whose pixel buffer would be absurdly large (a corrupt or
// hostile header can claim 65535 x 65535).
constexpr unsigned long long kMaxPixels = 120ull * 1000 * 1000;

// Everything the encoder touches lives here, outside the frame that setjmp
// saves, so nothing needs to be volatile.
struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorTrap err;
  unsigned char* buf = nullptr;  // the caller's room, or the library's when it grew
  unsigned char* initial = nullptr;
  unsigned long size = 0;
  bool created = false;
  bool fast = false;  // integer transform, the quickest of the library
};

// Rows of stride bytes; 3 bytes a pixel in RGB order, or 4 in B, G, R, unused
// order (a 32-bit picture in memory on this byte order).
struct Pixels {
  const uint8_t* data;
  int width, height;
  size_t stride;
  bool bgrx;
};

bool EncodeInto(EncodeState& s, const Pixels& px, int quality, bool progressive) {
  const int width = px.width, height = px.height;
  const bool bgrx = px.bgrx;
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = TrapExit;
  s.err.pub.output_message = QuietMessage;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  jpeg_mem_dest(&s.cinfo, &s.buf, &s.size);
  s.initial = s.buf;
  s.cinfo.image_width = JDIMENSION(width);
  s.cinfo.image_height = JDIMENSION(height);
  s.cinfo.input_components = bgrx ? 4 : 3;
  s.cinfo.in_color_space = bgrx ? JCS_EXT_BGRX : JCS_RGB;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&s.cinfo);
  if (s.fast) s.cinfo.dct_method = JDCT_IFAST;
  jpeg_start_compress(&s.cinfo, TRUE);
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px.data + size_t(s.cinfo.next_scanline) * px.stride);
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

struct DecodeState {
  jpeg_decompress_struct cinfo;
  ErrorTrap err;
  bool created = false;
};

bool DecodeInto(DecodeState& s, const std::vector<uint8_t>& data, std::vector<uint8_t>& rgb, int& width, int& height) {
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = TrapExit;
  s.err.pub.output_message = QuietMessage;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (s.cinfo.num_components != 1 && s.cinfo.num_components != 3) return false;
  unsigned long long pixels = (unsigned long long)s.cinfo.image_width * (unsigned long long)s.cinfo.image_height;
  if (pixels == 0 || pixels > kMaxPixels) return false;
  s.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&s.cinfo);
  if (s.cinfo.output_components != 3) return false;
  const size_t stride = size_t(s.cinfo.output_width) * 3;
  rgb.assign(stride * s.cinfo.output_height, 0);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW row = rgb.data() + size_t(s.cinfo.output_scanline) * stride;
    if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) return false;
  }
  width = int(s.cinfo.output_width);
  height = int(s.cinfo.output_height);
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

bool EncodePixels(std::vector<uint8_t>& out, const Pixels& px, int quality, bool progressive) {
  const int width = px.width, height = px.height;
  const bool bgrx = px.bgrx;
  out.clear();
  if (!px.data || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
      px.stride < size_t(width) * (bgrx ? 4 : 3))
    return false;
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  EncodeState* s = new EncodeState();
  std::memset(&s->cinfo, 0, sizeof s->cinfo);
  s->fast = bgrx;
  // The vector's room is the first buffer; the library moves to one of its
  // own only when the picture does not fit.
  if (bgrx) {
    out.resize(std::max(out.capacity(), size_t(64 * 1024)));
    s->buf = out.data();
    s->size = static_cast<unsigned long>(out.size());
  }
  bool ok = EncodeInto(*s, px, quality, progressive);
  if (s->created) jpeg_destroy_compress(&s->cinfo);
  if (!ok || !s->buf || s->size == 0) {
    ok = false;
    out.clear();
  } else if (bgrx && s->buf == out.data()) {
    out.resize(s->size);
  } else {
    out.assign(s->buf, s->buf + s->size);
  }
  // The library's own buffer (every one without the caller's room) goes.
  if (s->buf != s->initial || !bgrx) std::free(s->buf);
  delete s;
  return ok;
}

// Written beside the target and renamed over it, so a reader (the web
// server serving the screen picture) never sees half a file.
bool WriteWholeFile(const std::string& osPath, const std::vector<uint8_t>& bytes) {
  std::string tmp = osPath + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAllFd(fd, bytes.data(), bytes.size());
  if (ok) ok = fchmod(fd, 0644) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(tmp.c_str(), osPath.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool EncodeJpeg(std::vector<uint8_t>& out, const uint8_t* rgb, int width, int height, int quality, bool progressive) {
  return EncodePixels(out, Pixels{rgb, width, height, size_t(width > 0 ? width : 0) * 3, false}, quality, progressive);
}

bool WriteJpegFile(const std::string& osPath, const uint8_t* rgb, int width, int height, int quality,
                   bool progressive) {
  std::vector<uint8_t> bytes;
  if (osPath.empty() || !EncodeJpeg(bytes, rgb, width, height, quality, progressive)) return false;
  return WriteWholeFile(osPath, bytes);
}

bool WriteJpegFileBgrx(const std::string& osPath, const BgrxPicture& picture, int quality, bool progressive,
                       std::vector<uint8_t>& scratch) {
  const Pixels px{picture.bits, picture.width, picture.height, picture.stride, true};
  if (osPath.empty() || !EncodePixels(scratch, px, quality, progressive)) return false;
  return WriteWholeFile(osPath, scratch);
}

bool WriteJpegBytes(const std::string& osPath, const std::vector<uint8_t>& jpeg) {
  return !osPath.empty() && !jpeg.empty() && WriteWholeFile(osPath, jpeg);
}

bool DecodeJpeg(const std::vector<uint8_t>& data, std::vector<uint8_t>& rgb, int& width, int& height) {
  rgb.clear();
  width = height = 0;
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  DecodeState* s = new DecodeState();
  std::memset(&s->cinfo, 0, sizeof s->cinfo);
  int w = 0, h = 0;
  bool ok = DecodeInto(*s, data, rgb, w, h);
  if (s->created) jpeg_destroy_decompress(&s->cinfo);
  delete s;
  if (!ok) {
    rgb.clear();
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool ReadJpegFile(const std::string& osPath, std::vector<uint8_t>& rgb, int& width, int& height) {
  rgb.clear();
  width = height = 0;
  if (osPath.empty()) return false;
  FILE* f = std::fopen(osPath.c_str(), "rbe");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err) return false;
  return DecodeJpeg(data, rgb, width, height);
}
