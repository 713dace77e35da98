// One pass over the stored bytes of an entry name: each "/" turned into "\", and what tells a
// plain name from one that needs the decoding steps (a byte above 0x7F or a NUL) and where its
// last separator lies. Several bytes at a time: sixteen where the processor has SSE2
// (name_scan_sse2.h), eight in a 64-bit word, one by one for the shortest names.
//
//   char* to = ...;                          // room for length bytes; may be raw itself
//   const TNameScan scan = ScanName(raw, length, to);
//   if (scan.Plain) folder_length = scan.Last;
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct TNameScan {
  bool Plain = true;  // no byte above 0x7F and no NUL
  size_t Last = 0;    // one past the last separator ("/" or "\"), 0 when there is none
};

namespace name_scan {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint8_t kSlashToBackslash = '/' ^ '\\';

// 0x80 in exactly the bytes of the word that are zero (no carry crosses a byte).
constexpr uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLows) + kLows) | word | kLows); }

// What a scan gathers; `Odd` has a high bit set once a byte above 0x7F or a NUL was seen.
struct TState {
  uint64_t Odd = 0;
  size_t Last = 0;
};

// One byte at a time: names shorter than a word.
inline void ScanBytes(const uint8_t* raw, size_t length, char* to, TState& state) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = raw[i];
    state.Odd |= c == 0 ? 0x80 : c;
    to[i] = c == '/' ? '\\' : static_cast<char>(c);
    if (c == '/' || c == '\\') state.Last = i + 1;
  }
}

// The eight bytes at `at` as one word.
inline void ScanWord(const uint8_t* raw, size_t at, char* to, TState& state) {
  // The byte at the lowest address is the word's lowest, so the separator that comes last in
  // the name is the highest byte of `separators`.
  static_assert(std::endian::native == std::endian::little, "word scan assumes little-endian");
  uint64_t word;
  std::memcpy(&word, raw + at, 8);
  state.Odd |= word | ZeroBytes(word);
  const uint64_t slashes = ZeroBytes(word ^ (kOnes * '/'));
  const uint64_t separators = slashes | ZeroBytes(word ^ (kOnes * '\\'));
  word ^= (slashes >> 7) * kSlashToBackslash;
  std::memcpy(to + at, &word, 8);
  if (separators != 0) {
    const auto highest = static_cast<size_t>(63 - std::countl_zero(separators)) / 8;
    state.Last = std::max(state.Last, at + highest + 1);
  }
}

// Eight bytes at a time, length >= 8; the last word ends with the name and may overlap the one
// before, which gives the same bytes again.
inline void ScanWords(const uint8_t* raw, size_t length, char* to, TState& state) {
  for (size_t i = 0; i + 8 < length; i += 8) ScanWord(raw, i, to, state);
  ScanWord(raw, length - 8, to, state);
}

}  // namespace name_scan

#if defined(__SSE2__)
#include "archive/name_scan_sse2.h"
#else
namespace name_scan {
// Without SSE2 the widest scan is the word scan.
constexpr size_t kChunkBytes = 8;
inline void ScanChunks(const uint8_t* raw, size_t length, char* to, TState& state) {
  ScanWords(raw, length, to, state);
}
}  // namespace name_scan
#endif

// Copies the name's length bytes from raw to `to` with "/" made "\"; `to` may be raw. Inlined
// always: it runs once per record of a directory, and a call costs as much as a short name.
[[gnu::always_inline]] inline TNameScan ScanName(const uint8_t* raw, size_t length, char* to) {
  using namespace name_scan;
  TState state;
  if (length >= kChunkBytes) {
    ScanChunks(raw, length, to, state);
  } else if (length >= 8) {
    ScanWords(raw, length, to, state);
  } else {
    ScanBytes(raw, length, to, state);
  }
  return {(state.Odd & kHighs) == 0, state.Last};
}
