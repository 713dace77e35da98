// The sixteen-byte kernel of the name scan (name_scan.h), for processors with SSE2 (every
// x86-64): the same results as the word scan, from one compare per kind of byte.
#pragma once

#include <emmintrin.h>

namespace name_scan {

constexpr size_t kChunkBytes = 16;

// The sixteen bytes at `at`.
inline void ScanChunk(const uint8_t* raw, size_t at, char* to, TState& state) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + at));
  const __m128i slashes = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('/'));
  const __m128i separators = _mm_or_si128(slashes, _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')));
  const __m128i turned =
      _mm_xor_si128(chunk, _mm_and_si128(slashes, _mm_set1_epi8(kSlashToBackslash)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), turned);
  // A byte above 0x7F has its high bit set, a NUL compares equal to zero.
  const auto odd = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(chunk, _mm_cmpeq_epi8(chunk, _mm_setzero_si128()))));
  if (odd != 0) state.Odd |= kHighs;
  // Bit i of the mask is byte i of the chunk, whatever the byte order.
  const auto found = static_cast<unsigned>(_mm_movemask_epi8(separators));
  if (found != 0) {
    const auto highest = static_cast<size_t>(31 - std::countl_zero(found));
    state.Last = std::max(state.Last, at + highest + 1);
  }
}

// Sixteen bytes at a time, length >= 16; the last chunk ends with the name and may overlap the
// one before, which gives the same bytes again.
inline void ScanChunks(const uint8_t* raw, size_t length, char* to, TState& state) {
  for (size_t i = 0; i + 16 < length; i += 16) ScanChunk(raw, i, to, state);
  ScanChunk(raw, length - 16, to, state);
}

}  // namespace name_scan
