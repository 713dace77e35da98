// Little-endian field reads for the on-disk records, the Zip64 markers, and a read that gathers
// what a stream has.
//
//   uint8_t fixed[46];
//   if (ReadUpTo(stream, fixed, 46) == 46) uint32_t crc = Le32(fixed + 16);
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

// A record field holding the marker has its value in the Zip64 extra field or end record.
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr uint16_t kZip64Marker16 = 0xFFFF;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t Le64(const uint8_t* p) {
  return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// Reads until count bytes came or the stream gives no more; returns how many came.
inline int32_t ReadUpTo(TStream* stream, void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t n = stream->Read(out + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// A 64-bit setter's argument: negatives never come from an archive and would wrap, so they count
// as 0.
inline uint64_t ClampToUnsigned(int64_t value) {
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}
