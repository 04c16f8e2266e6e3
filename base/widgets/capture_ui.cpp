// Window pictures into JPEG files.
#include "base/widgets/capture_ui.h"

#include "platform/home.h"
#include "platform/jpeg.h"
#include "base/files/fileutil.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstring>
#include <vector>

// Call on the main thread, since QWidget rendering is not allowed elsewhere.
bool CaptureFormToJpeg(QWidget* window, const std::string& path, bool progressive, int quality) {
  if (!window) return false;
  std::string abs = AbsolutePath(path);
  if (abs.empty()) return false;
  // Rendered by the widget itself, so it works hidden and headless.
  QPixmap pm = window->grab();
  if (pm.isNull()) return false;
  // Fixes the layout at three bytes per pixel in R, G, B order, which the copy below counts on.
  QImage img = pm.toImage().convertToFormat(QImage::Format_RGB888);
  if (img.isNull() || img.width() <= 0 || img.height() <= 0) return false;
  const int w = img.width(), h = img.height();
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  // Copied row by row because QImage pads each line to a multiple of 4 bytes: at width 101 a row
  // has 303 bytes but occupies 304.
  for (int y = 0; y < h; ++y) std::memcpy(rgb.data() + size_t(y) * size_t(w) * 3, img.constScanLine(y), size_t(w) * 3);
  std::string dir = FileDirectory(abs);
  // Comes after the grab checks, so a failed grab creates no folders.
  if (!dir.empty()) CreateFolders(dir);
  std::string os = OsPath(abs);
  if (os.empty()) return false;
  return WriteJpegFile(os, rgb.data(), w, h, quality, progressive);
}
