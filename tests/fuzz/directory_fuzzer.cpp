// Directory reading of any bytes in each incomplete-archive mode, every sort order of the view
// taken over what was read, the names and comments of every entry, and a read again after the
// file was cut short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/zip_reader.h"
#include "platform/rtl/exceptions.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath("book.zip");
  fuzz::WriteBytes(path, {reinterpret_cast<const char*>(data), size});
  for (TIncompleteZipMode mode : {izAssumeMulti, izAssumeBad, izAssumeNotAZip}) {
    TZipReader reader(nullptr);
    fuzz::MakeQuiet(reader);
    reader.SetIncompleteZipMode(mode);
    reader.SetZipName(path);
    if (!fuzz::ReadQuietly(reader)) continue;
    try {
      reader.ArchiveComment();
      for (int sort = ByName; sort <= ByNone; ++sort) {
        reader.ApplySortMode(static_cast<TZipSortMode>(sort));
        for (int32_t i = 0; i < reader.EntryCount(); ++i) {
          reader.EntryPath(i);
          reader.EntryFileName(i);
          if (sort == ByNone) reader.EntryComment(i);
        }
      }
    } catch (const Exception&) {
    }
    // The book file changes under a reader that holds its directory: the next read notices it
    // and starts again on what is there now, whatever the first read left behind.
    if (mode == izAssumeBad && size > 1) {
      fuzz::WriteBytes(path, {reinterpret_cast<const char*>(data), size / 2});
      fuzz::ReadQuietly(reader);
      fuzz::WriteBytes(path, {reinterpret_cast<const char*>(data), size});
    }
  }
  return 0;
}
