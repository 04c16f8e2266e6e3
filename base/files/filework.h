// File work that may take long, so that it can run on a thread of its own
// and be stopped: packing and unpacking archives. And the stamp that tells
// one version of a file from another.
#pragma once
#include <atomic>
#include <string>

// ZipFiles (fileutil.h) that ends early with a failure, leaving no archive,
// once the flag turns true (the program is closing). Entry names that are
// not plain ASCII are marked as UTF-8 in the archive.
bool ZipFiles(const std::string& fileList, const std::string& archivePath, const std::atomic<bool>* cancel);

enum class UnzipStatus { Done, NotArchive, NoSpace, Cancelled };
// UnzipAll (fileutil.h) told in full. NotArchive: it cannot be read as an
// archive, or an entry name is refused; NoSpace: the target folder's disk
// (its blocks, its inodes or the user's quota) ran out; Cancelled: the flag
// turned true. An entry not extracted whole is removed.
UnzipStatus UnzipArchive(const std::string& targetFolder, const std::string& archivePath,
                         const std::atomic<bool>* cancel = nullptr);

// A regular file written again, replaced or touched gets another stamp. A
// missing file's stamp equals none.
struct FileStamp {
  bool exists = false;
  long long size = 0;
  long long mtimeNs = 0;
  unsigned long long device = 0, inode = 0;
  bool operator==(const FileStamp& o) const {
    return exists && o.exists && size == o.size && mtimeNs == o.mtimeNs && device == o.device && inode == o.inode;
  }
};
FileStamp FileStampOf(const std::string& path);
