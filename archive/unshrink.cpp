// Unshrinking. The tables lie in the run's work block: the prefix of every code (-1 for a
// free one), its last byte, and a stack on which a code's string is spelled backwards. A
// damaged stream can ask for a code wider than 13 bits or for a string longer than the stack;
// decoding stops there and the entry's CRC check reports the damage.

#include "archive/unshrink.h"

#include <cstring>

namespace {

constexpr int32_t kCodeLimit = 8192;  // codes 0 to 8191
constexpr uint16_t kFirstCodeSize = 9;
constexpr uint16_t kLastCodeSize = 13;
constexpr int32_t kControlCode = 256;
constexpr int32_t kFirstFreeCode = 257;
constexpr int16_t kFree = -1;
constexpr int16_t kMarked = static_cast<int16_t>(0x8000);

struct TShrinkTables {
  explicit TShrinkTables(uint8_t* block)
      // The block comes from new[] and is aligned for any scalar type.
      : Prefix(reinterpret_cast<int16_t*>(block)),
        Suffix(block + sizeof(int16_t) * (kCodeLimit + 1)),
        Stack(Suffix + kCodeLimit) {}

  int16_t* Prefix;  // kCodeLimit + 1 entries, one per code 0 to 8192
  uint8_t* Suffix;  // kCodeLimit entries
  uint8_t* Stack;   // kCodeLimit bytes, filled from its top end downward
};
static_assert(sizeof(int16_t) * (kCodeLimit + 1) + 2 * kCodeLimit <= kLegacyWorkAreaSize);

// Frees every code from 257 below next_free that no other such code continues; returns the
// new next free code.
int32_t PartialClear(TShrinkTables& t, int32_t next_free) {
  for (int32_t code = kFirstFreeCode; code < next_free; ++code)
    if (t.Prefix[code] != kFree) t.Prefix[code] = static_cast<int16_t>(t.Prefix[code] | kMarked);
  for (int32_t code = kFirstFreeCode; code < next_free; ++code) {
    if (t.Prefix[code] == kFree) continue;
    const int32_t parent = t.Prefix[code] & 0x7FFF;
    // A damaged stream can make a code continue a free one; that one stays free.
    if (parent >= kFirstFreeCode && parent < next_free && t.Prefix[parent] != kFree)
      t.Prefix[parent] = static_cast<int16_t>(t.Prefix[parent] & 0x7FFF);
  }
  for (int32_t code = kFirstFreeCode; code < next_free; ++code)
    if (t.Prefix[code] < 0) t.Prefix[code] = kFree;
  int32_t lowest = kFirstFreeCode;
  while (lowest < kCodeLimit && t.Prefix[lowest] != kFree) ++lowest;
  return lowest;
}

class TUnshrinker {
 public:
  explicit TUnshrinker(TLegacyIo& io) : io_(io), bits_(io), t_(io.Area.LegacyWorkArea.get()) {
    for (int32_t code = kControlCode; code <= kCodeLimit; ++code) t_.Prefix[code] = kFree;
    for (int32_t code = 0; code < kControlCode; ++code) {
      t_.Prefix[code] = 0;
      t_.Suffix[code] = static_cast<uint8_t>(code);
    }
    t_.Suffix[kControlCode] = 0;
  }

  TLegacyResult Run() {
    const TLegacyResult result = Decode();
    io_.FlushOutput();
    return result;
  }

 private:
  // The next code, or -1 when the data ends inside it (a partial code is only padding).
  int32_t ReadCode() {
    const uint16_t code = bits_.ReadBits(code_size_);
    return bits_.Exhausted() ? -1 : code;
  }

  TLegacyResult Decode() {
    int32_t old_code = ReadCode();
    if (old_code < 0) return TLegacyResult::Done;
    uint8_t final_byte = static_cast<uint8_t>(old_code);
    OutputByte(io_, final_byte);
    for (;;) {
      int32_t code = ReadCode();
      while (code == kControlCode) {
        const int32_t subcode = ReadCode();
        if (subcode < 0) return TLegacyResult::Done;
        if (subcode == 1) {
          if (++code_size_ > kLastCodeSize) return TLegacyResult::BadData;
        } else if (subcode == 2) {
          next_free_ = PartialClear(t_, next_free_);
        }
        code = ReadCode();
      }
      if (code < 0) return TLegacyResult::Done;

      const int32_t incoming = code;
      uint8_t* const top = t_.Stack + kCodeLimit;
      uint8_t* sp = top;
      // A code not yet defined stands for the previous string plus its own first byte.
      if (t_.Prefix[code] == kFree) {
        *--sp = final_byte;
        code = old_code;
      }
      while (code >= kFirstFreeCode) {
        if (sp == t_.Stack) return TLegacyResult::BadData;  // a chain longer than any string
        if (t_.Prefix[code] == kFree) {
          *--sp = final_byte;
          code = old_code;
        } else {
          *--sp = t_.Suffix[code];
          code = t_.Prefix[code];
        }
      }
      if (sp == t_.Stack) return TLegacyResult::BadData;
      final_byte = t_.Suffix[code];
      *--sp = final_byte;
      Emit(sp, static_cast<uint32_t>(top - sp));

      if (next_free_ < kCodeLimit) {
        t_.Prefix[next_free_] = static_cast<int16_t>(old_code);
        t_.Suffix[next_free_] = final_byte;
        do {
          ++next_free_;
        } while (next_free_ < kCodeLimit && t_.Prefix[next_free_] != kFree);
      }
      old_code = incoming;
    }
  }

  void Emit(const uint8_t* bytes, uint32_t n) {
    TExtractWorkArea& area = io_.Area;
    if (area.OutputCount + n < static_cast<uint32_t>(kExtractBlockSize)) {
      std::memcpy(area.OutputPtr, bytes, n);
      area.OutputPtr += n;
      area.OutputCount = static_cast<uint16_t>(area.OutputCount + n);
      return;
    }
    for (uint32_t i = 0; i < n; ++i) OutputByte(io_, bytes[i]);
  }

  TLegacyIo& io_;
  TLegacyBitReader bits_;
  TShrinkTables t_;
  uint16_t code_size_ = kFirstCodeSize;
  int32_t next_free_ = kFirstFreeCode;
};

}  // namespace

TLegacyResult Unshrink(TLegacyIo& io) { return TUnshrinker(io).Run(); }
