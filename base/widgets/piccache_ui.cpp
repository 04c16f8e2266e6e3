/*
 * Loads pictures from disk through a linked list keyed by file name, with a fallback picture for
 * failures. LoadPicture tries the list first, then ReadPicture, and adds what was read. A failure
 * is not stored under its own name, so the next request tries the file again, while the error
 * picture is cached under its own key. The list is global and has no lock.
 */
#include "base/widgets/piccache_ui.h"

#include "platform/jpeg.h"
#include "base/files/fileutil.h"

#include <cstdint>
#include <cstring>
#include <vector>

PicCache* PicCacheList = nullptr;

namespace {

int g_fileReads = 0;

// The file's picture; false when it cannot be decoded. An extension other
// than ".jpg" and ".bmp" gives an empty image without reading the file.
bool ReadPicture(QImage& image, const std::string& name) {
  image = QImage();
  const bool jpeg = HasExtension(name, ".jpg");
  // Counts as success, so LoadPicture caches the empty image instead of showing the error picture.
  if (!jpeg && !HasExtension(name, ".bmp")) return true;
  ++g_fileReads;
  const std::string bytes = ReadWholeFile(name);
  if (bytes.empty()) return false;
  if (!jpeg) return image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "BMP");
  std::vector<uint8_t> data(bytes.begin(), bytes.end()), rgb;
  int width = 0, height = 0;
  if (!DecodeJpeg(data, rgb, width, height) || width <= 0 || height <= 0) return false;
  QImage decoded(width, height, QImage::Format_RGB888);
  // A QImage is null when its buffer could not be allocated, and its rows must not be written
  // then.
  if (decoded.isNull()) return false;
  // QImage rows are padded to 4 bytes; the decoder's are not.
  for (int y = 0; y < height; ++y)
    std::memcpy(decoded.scanLine(y), rgb.data() + size_t(y) * width * 3, size_t(width) * 3);
  image = decoded.convertToFormat(QImage::Format_RGB32);
  return true;
}

}  // namespace

// There is no check for an existing key: a second entry with the same name hides the older one,
// since the search starts at the head.
void CachePicture(const QImage& bitmap, const std::string& name) {
  auto* entry = new PicCache;
  entry->key = name;
  entry->bitmap = bitmap;
  entry->next = PicCacheList;
  PicCacheList = entry;
}

bool FindCachedPicture(QImage& bitmap, const std::string& name) {
  for (PicCache* e = PicCacheList; e; e = e->next) {
    if (e->key == name) {
      bitmap = e->bitmap;
      return true;
    }
  }
  return false;
}

void ClearPicCache() {
  while (PicCache* e = PicCacheList) {
    // The head moves on before the delete, because next lies inside the entry being freed.
    PicCacheList = e->next;
    delete e;
  }
}

void LoadErrorPicture(QImage& bitmap) { LoadPicture(bitmap, "media\\error.bmp", true); }

void LoadPicture(QImage& bitmap, const std::string& givenName, bool useCache) {
  const std::string name = givenName.empty() ? std::string("media\\null.bmp") : givenName;
  if (useCache && FindCachedPicture(bitmap, name)) return;
  if (FileExistsApp(name) && FileSizeOf(name) > 0) {
    QImage image;
    if (ReadPicture(image, name)) {
      bitmap = image;
      if (useCache) CachePicture(bitmap, name);
      return;
    }
    bitmap = QImage();
  }
  // The error picture itself missing must not recurse.
  if (name.find("error.bmp") == std::string::npos) LoadErrorPicture(bitmap);
}

int PictureFileReads() { return g_fileReads; }

int PicCacheCount() {
  int n = 0;
  for (PicCache* e = PicCacheList; e; e = e->next) ++n;
  return n;
}
