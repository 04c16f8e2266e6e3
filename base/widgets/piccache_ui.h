// The picture cache: every picture file that pages and instruments show is
// read and decoded once per opened configuration; callers get copies.
// Main thread only.
#pragma once
#include <QImage>
#include <string>

// One cached picture, newest first.
struct PicCache {
  PicCache* next = nullptr;
  std::string key;  // the file name exactly as given (case and slashes kept)
  QImage bitmap;
};
extern PicCache* PicCacheList;

// Fills bitmap with the picture of the file (".jpg" or ".bmp"; any other
// extension gives an empty image). An empty name means "media\null.bmp"; a
// file that is missing, empty or undecodable shows "media\error.bmp".
void LoadPicture(QImage& bitmap, const std::string& name, bool useCache);
void LoadErrorPicture(QImage& bitmap);
// A new entry at the head of the list, holding a copy.
void CachePicture(const QImage& bitmap, const std::string& name);
// The first entry whose key equals name; false when none does.
bool FindCachedPicture(QImage& bitmap, const std::string& name);
// Frees every entry (at configuration close and at shut-down).
void ClearPicCache();

// Picture files read since start (for the tests).
int PictureFileReads();
int PicCacheCount();
