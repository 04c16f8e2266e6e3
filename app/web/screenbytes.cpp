/*
 * Keeps one picture in a single slot: a store pairs the bytes with the file's stat result, and a
 * lookup returns them only while a fresh stat still matches. The mutex guards just the slot; both
 * sides call stat outside it.
 */
#include "app/web/screenbytes.h"

#include <sys/stat.h>

#include <mutex>

namespace {

struct Kept {
  std::string abs, os;
  std::shared_ptr<const std::string> jpeg;
  struct stat st {};
};

std::mutex g_lock;
Kept g_kept;

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
  // The change time also exposes a same-size rewrite whose modification time was set back.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void KeepScreenBytes(const std::string& absPath, const std::string& osPath, std::shared_ptr<const std::string> jpeg) {
  Kept k;
  k.abs = absPath;
  k.os = osPath;
  // On a null picture, failed stat or differing size, k.jpeg stays null, and storing k still
  // empties the slot.
  if (jpeg && stat(osPath.c_str(), &k.st) == 0 && S_ISREG(k.st.st_mode) &&
      static_cast<size_t>(k.st.st_size) == jpeg->size())
    k.jpeg = std::move(jpeg);
  std::lock_guard<std::mutex> lock(g_lock);
  g_kept = std::move(k);
}

std::shared_ptr<const std::string> KeptScreenBytes(const std::string& absPath, std::string* osPath,
                                                   struct stat* state) {
  std::string os;
  struct stat kept {};
  std::shared_ptr<const std::string> jpeg;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_kept.jpeg || g_kept.abs != absPath) return nullptr;
    os = g_kept.os;
    kept = g_kept.st;
    // Sharing ownership keeps these bytes alive if a store replaces the slot after the lock is
    // released.
    jpeg = g_kept.jpeg;
  }
  struct stat now {};
  if (stat(os.c_str(), &now) != 0 || !SameFile(now, kept)) return nullptr;
  if (osPath) *osPath = std::move(os);
  if (state) *state = now;
  return jpeg;
}
