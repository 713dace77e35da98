/*
 * Keeps one archive stream open between operations and lends it out again only if the path still
 * matches FStamp, which Opened sets and Take compares. Keep accepts back just the stream that
 * Opened or Take noted in FLent.
 */
#include "archive/idle_archive_file.h"

namespace {

// The same file (device and inode), with the same size, modification and change times.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void TIdleArchiveFile::Opened(const TLFNFileStream* file) {
  FLent = nullptr;
  if (file == nullptr || fstat(FileStreamHandle(file), &FStamp) != 0) return;
  FLent = file;
  FLentHandle = FileStreamHandle(file);
}

std::unique_ptr<TLFNFileStream> TIdleArchiveFile::Take(const std::string& path) {
  // Ownership leaves FFile before the checks, so a mismatch closes the stream on return.
  std::unique_ptr<TLFNFileStream> file = std::move(FFile);
  FLent = nullptr;
  struct stat now {};
  if (!file || stat(path.c_str(), &now) != 0 || !SameFile(now, FStamp)) return nullptr;
  FLent = file.get();
  FLentHandle = FileStreamHandle(file.get());
  return file;
}

void TIdleArchiveFile::Keep(std::unique_ptr<TLFNFileStream> file) {
  // A new stream can get a freed one's address, so the handle is compared too.
  const bool known = file && file.get() == FLent && FileStreamHandle(file.get()) == FLentHandle;
  FLent = nullptr;
  FFile = known ? std::move(file) : nullptr;
}

void TIdleArchiveFile::Drop() {
  FFile.reset();
  FLent = nullptr;
}
