// Unreducing. The window (16,384 bytes) and the follower sets (256 rows of 64 bytes, row x
// holding the bytes that may follow x) lie in the run's work block.

#include "archive/unreduce.h"

#include <cstring>

namespace {

constexpr uint32_t kWindowSize = 16384;
constexpr uint32_t kFollowerRow = 64;
constexpr uint8_t kEscape = 144;  // DLE
static_assert(kWindowSize + 256 * kFollowerRow <= kLegacyWorkAreaSize);

// By factor 1 to 4 (index 0 unused).
constexpr uint8_t kLengthMask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
constexpr uint8_t kDistanceShift[5] = {0, 7, 6, 5, 4};
constexpr uint8_t kDistanceMask[5] = {0, 0x01, 0x03, 0x07, 0x0F};

// Bits of an index into a set of n followers (1 to 63).
uint16_t FollowerIndexBits(uint32_t n) {
  // Starts at 1, so a set of one follower still costs an index bit; n = 5 gives 3.
  uint16_t bits = 1;
  while ((1u << bits) < n) ++bits;
  return bits;
}

// Works in two layers: NextByte turns bits into bytes through the follower sets, and Decode turns
// those bytes into literals and window copies.
class TUnreducer {
 public:
  TUnreducer(TLegacyIo& io, int32_t factor)
      : io_(io),
        bits_(io),
        window_(io, kWindowSize),
        followers_(io.Area.LegacyWorkArea.get() + kWindowSize),
        f_(factor) {}

  TLegacyResult Run() {
    const TLegacyResult result = Decode();
    window_.Finish();
    io_.FlushOutput();
    return result;
  }

 private:
  void LoadFollowers() {
    // Rows are cleared first: an index past a set's end then reads 0, not an earlier entry's
    // bytes.
    std::memset(followers_, 0, 256 * kFollowerRow);
    // The sets arrive from row 255 down to row 0. A 6-bit size is at most 63, so a set fits its
    // row.
    for (int32_t x = 255; x >= 0; --x) {
      set_size_[x] = bits_.ReadReduceBits(6);
      for (uint32_t i = 0; i < set_size_[x]; ++i)
        followers_[x * kFollowerRow + i] = bits_.ReadReduceBits(8);
    }
  }

  uint8_t NextByte(uint8_t last) {
    const uint32_t n = set_size_[last];
    // An empty set has no flag bit: the short circuit goes straight to the 8 literal bits.
    // Otherwise flag 1 means a literal and 0 an index.
    if (n == 0 || bits_.ReadReduceBits(1) == 1) return bits_.ReadReduceBits(8);
    return followers_[last * kFollowerRow + bits_.ReadReduceBits(FollowerIndexBits(n))];
  }

  TLegacyResult Decode() {
    LoadFollowers();
    auto count = static_cast<int32_t>(static_cast<uint32_t>(io_.Area.EntryUncompressedSize));
    // 0 awaits a literal or the escape, 1 the byte after the escape, 2 extra length, 3 the low
    // distance byte.
    int state = 0;
    uint8_t last = 0;
    uint8_t v = 0;
    uint32_t length = 0;
    while (count > 0) {
      const uint8_t c = NextByte(last);
      // Tested after the read, so a byte the input ran out on is dropped before it is used.
      if (bits_.Exhausted()) return TLegacyResult::InputEnded;
      switch (state) {
        case 0:
          if (c == kEscape) {
            state = 1;
          } else {
            window_.Put(c);
            --count;
          }
          break;
        case 1:
          // Escape followed by 0 stands for a literal 144.
          if (c == 0) {
            window_.Put(kEscape);
            --count;
            state = 0;
          } else {
            v = c;
            length = v & kLengthMask[f_];
            // A length field with all bits set means another length byte follows. Factor 4, v =
            // 0x2F: length 15, then a byte 10 makes 25; with c = 5, 28 bytes are copied from
            // distance 2 * 256 + 5 + 1 = 518.
            state = length == kLengthMask[f_] ? 2 : 3;
          }
          break;
        case 2:
          length += c;
          state = 3;
          break;
        default: {
          const uint32_t n = length + 3;
          const uint32_t distance = ((v >> kDistanceShift[f_]) & kDistanceMask[f_]) * 256u + c + 1u;
          // May take count below 0, which ends the loop after this copy.
          count -= static_cast<int32_t>(n);
          window_.Copy(distance, n);
          state = 0;
          break;
        }
      }
      // The next follower set is chosen by the coded byte, even an escape, length or distance
      // byte, not by the last byte output.
      last = c;
    }
    return TLegacyResult::Done;
  }

  TLegacyIo& io_;
  TLegacyBitReader bits_;
  TLegacyWindow window_;
  uint8_t* followers_;
  uint8_t set_size_[256] = {};
  int32_t f_;
};

}  // namespace

TLegacyResult Unreduce(TLegacyIo& io, int32_t factor) {
  // Checked before construction because the factor indexes the five-entry mask and shift tables.
  if (factor < 1 || factor > 4) return TLegacyResult::BadData;
  return TUnreducer(io, factor).Run();
}
