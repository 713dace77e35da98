// The most that one request may unpack from a book. An entry can expand to any size (a
// decompression bomb), and the reader extracts whatever it is asked for; the application puts
// the ceiling between the reader and the memory that receives the entry, so that the
// extraction stops as soon as the output passes it.
//
//   TCeilingStream capped(&stream, RequestCeiling());
//   try {
//     reader.ExtractEntryToStream(&capped, index);
//   } catch (const EEntryTooLarge&) {
//     // the stream was emptied: the request is answered with nothing
//   }
#pragma once

#include <cstdint>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

// 512 MiB, and never more than a quarter of the machine's physical memory.
int64_t RequestCeiling();
// Tests put a small ceiling in place; 0 brings the default back.
void SetRequestCeiling(int64_t bytes);

RTL_DECLARE_EXCEPTION(EEntryTooLarge, EStreamError);

// Passes everything on to Target, but never lets it grow beyond Ceiling bytes: a write or a size
// beyond it empties Target (a memory stream gives its memory back) and raises EEntryTooLarge, as
// does every later attempt to grow it again.
// A memory stream is grown in steps that never reserve more than the ceiling.
class TCeilingStream : public TStream {
 public:
  TCeilingStream(TStream* Target, int64_t Ceiling);
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override;
  void SetSize(int64_t new_size) override;
  // The ceiling was passed.
  bool Refused() const { return FRefused; }

 private:
  // Refuses an end beyond the ceiling; else makes room for it in a memory target.
  void Admit(int64_t end);

  TStream* FTarget;
  TMemoryStream* FMemory;  // Target when it is a memory stream
  int64_t FCeiling;
  int64_t FReserved = 0;
  bool FRefused = false;
};
