#include "platform/rtl/ceiling_stream.h"

#include <algorithm>
#include <string>

TCeilingStream::TCeilingStream(TStream* Target, int64_t Ceiling)
    : FTarget(Target), FMemory(dynamic_cast<TMemoryStream*>(Target)), FCeiling(Ceiling) {}

int32_t TCeilingStream::Read(void* buffer, int32_t count) { return FTarget->Read(buffer, count); }

int32_t TCeilingStream::Write(const void* buffer, int32_t count) {
  if (count > 0) Admit(FTarget->Position() + count);
  return FTarget->Write(buffer, count);
}

int64_t TCeilingStream::Seek(int64_t offset, int origin) { return FTarget->Seek(offset, origin); }

int64_t TCeilingStream::Size() { return FTarget->Size(); }

void TCeilingStream::SetSize(int64_t new_size) {
  Admit(new_size);
  FTarget->SetSize(new_size);
}

void TCeilingStream::Admit(int64_t end) {
  // Once refused, the stream stays empty: the reader, cleaning up after the refusal, would size
  // it back to what it had written.
  if (end > (FRefused ? 0 : FCeiling)) {
    FRefused = true;
    if (FMemory != nullptr) {
      FMemory->Clear();
    } else {
      FTarget->SetSize(0);
      FTarget->SetPosition(0);
    }
    throw EStreamTooLarge("The output is larger than " + std::to_string(FCeiling) + " bytes");
  }
  // Doubling as a vector does could reserve twice the ceiling for an entry just under it.
  if (FMemory != nullptr && end > FReserved && end > FMemory->Size()) {
    FReserved = std::min(FCeiling, std::max(end, FReserved * 2));
    FMemory->SetCapacity(FReserved);
  }
}
