// A stream wrapper that never lets its target grow beyond a ceiling: an output whose size the
// writer does not know beforehand (an entry that may expand to any size) stops as soon as it
// passes it.
//
//   TCeilingStream capped(&stream, 512 << 20);
//   try {
//     reader.ExtractEntryToStream(&capped, index);
//   } catch (const EStreamTooLarge&) {
//     // the stream was emptied
//   }
#pragma once

#include <cstdint>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

RTL_DECLARE_EXCEPTION(EStreamTooLarge, EStreamError);

// Passes everything on to Target, but never lets it grow beyond Ceiling bytes: a write or a size
// beyond it empties Target (a memory stream gives its memory back) and raises EStreamTooLarge,
// as does every later attempt to grow it again.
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
