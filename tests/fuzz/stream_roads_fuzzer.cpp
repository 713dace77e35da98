// Every entry of any bytes extracted twice: into a plain memory stream, whose decoders write
// straight into its bytes, and into a memory stream of another kind, which takes them through
// the output window. An entry's outcome depends on its bytes alone, so the two must end alike:
// the result, the exception, the CRC event and the bytes written. A difference aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "archive/sorted_zip.h"
#include "archive/zip_header.h"
#include "archive/zip_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Not a plain memory stream: the window's road.
class TWindowedStream : public TMemoryStream {};

// A stream larger than the entry keeps its size; the entry overwrites its start.
constexpr char kFiller = 'Z';
constexpr int64_t kLargerBy = 17;

// How extracting entry `index` into `out` ended, and the bytes it wrote: those before the
// position, and for a stream that was empty also its size.
std::string Outcome(TZipReader& reader, int32_t index, TMemoryStream& out, bool was_empty) {
  std::string result;
  reader.OnBadCRC = [&](TObject*, uint32_t calc, uint32_t stored, int32_t) {
    result += "badcrc " + std::to_string(calc) + " " + std::to_string(stored) + "; ";
  };
  try {
    result += "extracted " + std::to_string(reader.ExtractEntryToStream(&out, index));
  } catch (const Exception& error) {
    result += std::string("raised ") + typeid(error).name() + " " + error.Message();
  }
  reader.OnBadCRC = nullptr;
  const int64_t position = out.Position();
  result += "; position " + std::to_string(position);
  if (was_empty) result += "; size " + std::to_string(out.Size());
  if (position >= 0 && position <= out.Size())
    result += "; bytes " + std::string(reinterpret_cast<const char*>(out.Memory()),
                                       static_cast<size_t>(position));
  return result;
}

void Compare(TZipReader& reader, int32_t index, int64_t larger_size) {
  TMemoryStream plain;
  TWindowedStream windowed;
  if (larger_size > 0) {
    for (TMemoryStream* stream : {static_cast<TMemoryStream*>(&plain),
                                  static_cast<TMemoryStream*>(&windowed)}) {
      stream->SetSize(larger_size);
      std::fill_n(stream->Memory(), larger_size, static_cast<uint8_t>(kFiller));
    }
  }
  const std::string direct = Outcome(reader, index, plain, larger_size == 0);
  const std::string window = Outcome(reader, index, windowed, larger_size == 0);
  if (direct != window) {
    std::fprintf(stderr, "entry %d ends differently (stream of %lld bytes)\n  plain: %.300s\n  other: %.300s\n",
                 index, static_cast<long long>(larger_size), direct.c_str(), window.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath("book.zip");
  fuzz::WriteBytes(path, {reinterpret_cast<const char*>(data), size});
  TZipReader reader(nullptr);
  fuzz::MakeQuiet(reader);
  reader.SetIncompleteZipMode(izAssumeBad);
  reader.SetZipName(path);
  if (!fuzz::ReadQuietly(reader)) return 0;
  // Each entry costs four times its declared size: two roads, each into an empty stream and
  // into a larger one.
  int64_t budget = fuzz::kOutputBudget;
  for (int32_t i = 0; i < reader.EntryCount(); ++i) {
    const uint64_t declared = reader.SortedEntries()->Entry(i)->GetUncompressedSize();
    if (declared > static_cast<uint64_t>(budget / 4)) continue;
    budget -= 4 * static_cast<int64_t>(declared);
    Compare(reader, i, 0);
    Compare(reader, i, static_cast<int64_t>(declared) + kLargerBy);
  }
  return 0;
}
