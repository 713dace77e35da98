// The archive file a reader has closed at the end of an operation, held open for the next one.
// The application serves every request of a book with its own operation; opening the file
// again for each of them costs more than most requests. The handle is given back only while
// the archive's path still names the same file with the same times and size as when the
// handle was opened or last given back, so a book replaced or rewritten since is opened anew,
// exactly as if it had been closed; the bytes buffered in the handle stay valid with it.
//
//   file = idle.Take(path);                // null when nothing is held or the file changed
//   if (!file) { file = open(path); idle.Opened(file.get()); }
//   ...
//   idle.Keep(std::move(file));            // instead of closing it
//   idle.Drop();                           // closes what is held, forgets what was handed out
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "archive/buffered_stream.h"

class TIdleArchiveFile {
 public:
  // Notes the state of a file just opened, before anything is read from it.
  void Opened(const TLFNFileStream* file);
  // The file held, when `path` is that same file, unchanged; otherwise the file held is closed
  // and the result is null.
  std::unique_ptr<TLFNFileStream> Take(const std::string& path);
  // Holds a file that came from Opened or Take; any other file (another part of a disk set)
  // is closed.
  void Keep(std::unique_ptr<TLFNFileStream> file);
  // Closes the file held and forgets the one handed out: whoever frees a file other than
  // through Keep calls this first.
  void Drop();

 private:
  std::unique_ptr<TLFNFileStream> FFile;
  // The file handed out by Opened or Take, its handle, and its state at that moment.
  const TLFNFileStream* FLent = nullptr;
  int FLentHandle = -1;
  struct stat FStamp {};
};
