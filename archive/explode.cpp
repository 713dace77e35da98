// Exploding. The three code trees are decoded through multi-level lookup tables: a first
// table indexed by a fixed number of bits (9 for literals, 7 for lengths, 7 or 8 for
// distances) whose long codes link to sub-tables. The format stores its codes complemented,
// so the input bits are inverted before each lookup.

#include "archive/explode.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kWindowSize = 32768;
constexpr int32_t kMaxCodeLength = 16;
constexpr int32_t kLiteralCodes = 256;
constexpr int32_t kMatchCodes = 64;
// Entries of 200,000 compressed bytes or fewer use a 7-bit first distance table.
constexpr int64_t kSmallEntryLimit = 200000;

constexpr uint8_t kLiteralOp = 16;  // ops 0 to 16 end a lookup; 16 marks a literal
constexpr uint8_t kInvalidOp = 99;

// Results of the tree steps.
constexpr int32_t kTreeOk = 0;
constexpr int32_t kTreeIncomplete = 1;
constexpr int32_t kTreeOversubscribed = 2;
constexpr int32_t kTreeOutOfMemory = 3;
constexpr int32_t kTreeBadLengths = 4;

struct TCodeEntry {
  uint8_t Op = kInvalidOp;  // 0-16: end (extra bits, or kLiteralOp); 17-32: link; 99: invalid
  uint8_t Bits = 0;         // input bits consumed at this level
  uint16_t Value = 0;       // literal byte, or length or distance base
  const TCodeEntry* Next = nullptr;  // the sub-table of a link entry
};

// One code (symbol and length), its bits reversed so that the first input bit is bit 0.
struct TCode {
  uint32_t Reversed;
  int32_t Length;
  int32_t Symbol;
};

uint32_t ReverseBits(uint32_t code, int32_t length) {
  uint32_t out = 0;
  for (int32_t i = 0; i < length; ++i, code >>= 1) out = out << 1 | (code & 1);
  return out;
}

// The lookup tables of one tree. Codes missing from an incomplete set stay invalid entries.
class TCodeTables {
 public:
  const TCodeEntry* Root() const { return tables_.empty() ? nullptr : tables_.front().get(); }

  // lengths[0..n-1]; symbols below plain are literals, the others take bases and extras at
  // (symbol - plain). lookup_bits is adjusted to the shortest and longest lengths used.
  int32_t BuildHuffmanTables(const uint16_t* lengths, int32_t n, int32_t plain,
                             const uint16_t* bases, const uint16_t* extras, uint16_t& lookup_bits) {
    tables_.clear();
    int32_t count[kMaxCodeLength + 1] = {};
    for (int32_t i = 0; i < n; ++i) {
      if (lengths[i] > kMaxCodeLength) return kTreeOversubscribed;
      ++count[lengths[i]];
    }
    count[0] = 0;
    int32_t shortest = 1;
    while (shortest <= kMaxCodeLength && count[shortest] == 0) ++shortest;
    if (shortest > kMaxCodeLength) {
      lookup_bits = 0;
      return kTreeOk;
    }
    int32_t longest = kMaxCodeLength;
    while (count[longest] == 0) --longest;
    lookup_bits = static_cast<uint16_t>(std::clamp<int32_t>(lookup_bits, shortest, longest));

    // More codes than the lengths allow, or fewer (the rest then decodes as invalid).
    int64_t left = int64_t{1} << shortest;
    for (int32_t len = shortest; len < longest; ++len, left <<= 1)
      if ((left -= count[len]) < 0) return kTreeOversubscribed;
    if ((left -= count[longest]) < 0) return kTreeOversubscribed;

    // Canonical codes: shorter first, one length in symbol order.
    std::vector<TCode> codes;
    codes.reserve(static_cast<size_t>(n));
    uint32_t next[kMaxCodeLength + 2] = {};
    for (int32_t len = 1, code = 0; len <= kMaxCodeLength; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = static_cast<uint32_t>(code);
    }
    for (int32_t i = 0; i < n; ++i)
      if (lengths[i] != 0)
        codes.push_back({ReverseBits(next[lengths[i]]++, lengths[i]), lengths[i], i});
    std::stable_sort(codes.begin(), codes.end(),
                     [](const TCode& a, const TCode& b) { return a.Length < b.Length; });

    plain_ = plain;
    bases_ = bases;
    extras_ = extras;
    lookup_ = lookup_bits;
    try {
      MakeTable(codes, 0, lookup_bits);
    } catch (const std::bad_alloc&) {
      tables_.clear();
      return kTreeOutOfMemory;
    }
    return left != 0 && longest > 1 ? kTreeIncomplete : kTreeOk;
  }

 private:
  // The table that resolves `width` bits after the first `resolved` bits of the given codes,
  // which all share those first bits.
  const TCodeEntry* MakeTable(const std::vector<TCode>& codes, int32_t resolved, int32_t width) {
    tables_.push_back(std::make_unique<TCodeEntry[]>(size_t{1} << width));
    TCodeEntry* table = tables_.back().get();
    const uint32_t mask = (1u << width) - 1;
    std::vector<std::vector<TCode>> branches;
    std::vector<uint32_t> branch_index;
    for (const TCode& code : codes) {
      const uint32_t index = (code.Reversed >> resolved) & mask;
      const int32_t bits = code.Length - resolved;
      if (bits <= width) {
        TCodeEntry entry = Leaf(code.Symbol);
        entry.Bits = static_cast<uint8_t>(bits);
        for (uint32_t i = index; i <= mask; i += 1u << bits) table[i] = entry;
        continue;
      }
      const auto at = std::find(branch_index.begin(), branch_index.end(), index);
      if (at == branch_index.end()) {
        branch_index.push_back(index);
        branches.push_back({code});
      } else {
        branches[static_cast<size_t>(at - branch_index.begin())].push_back(code);
      }
    }
    for (size_t b = 0; b < branches.size(); ++b) {
      int32_t deepest = 0;
      for (const TCode& code : branches[b]) deepest = std::max(deepest, code.Length);
      const int32_t below = resolved + width;
      const int32_t sub_width = std::min<int32_t>(lookup_, deepest - below);
      const TCodeEntry* sub = MakeTable(branches[b], below, sub_width);
      TCodeEntry& link = table[branch_index[b]];
      link.Op = static_cast<uint8_t>(kLiteralOp + sub_width);
      link.Bits = static_cast<uint8_t>(width);
      link.Next = sub;
    }
    return table;
  }

  TCodeEntry Leaf(int32_t symbol) const {
    TCodeEntry entry;
    if (symbol < plain_) {
      entry.Op = kLiteralOp;
      entry.Value = static_cast<uint16_t>(symbol);
    } else {
      entry.Op = static_cast<uint8_t>(extras_[symbol - plain_] & 0xFF);
      entry.Value = bases_[symbol - plain_];
    }
    return entry;
  }

  std::vector<std::unique_ptr<TCodeEntry[]>> tables_;
  int32_t plain_ = 0;
  const uint16_t* bases_ = nullptr;
  const uint16_t* extras_ = nullptr;
  int32_t lookup_ = 0;
};

struct TMatchTables {
  uint16_t ShortLengthBase[kMatchCodes];  // two trees: 2 to 65
  uint16_t LongLengthBase[kMatchCodes];   // three trees: 3 to 66
  uint16_t Distance4K[kMatchCodes];       // 1 + 64 i
  uint16_t Distance8K[kMatchCodes];       // 1 + 128 i
  uint16_t Extra[kMatchCodes];            // 8 for code 63, else 0
  TMatchTables() {
    for (int32_t i = 0; i < kMatchCodes; ++i) {
      ShortLengthBase[i] = static_cast<uint16_t>(2 + i);
      LongLengthBase[i] = static_cast<uint16_t>(3 + i);
      Distance4K[i] = static_cast<uint16_t>(1 + 64 * i);
      Distance8K[i] = static_cast<uint16_t>(1 + 128 * i);
      Extra[i] = i == kMatchCodes - 1 ? 8 : 0;
    }
  }
};
const TMatchTables kMatch;

class TExploder {
 public:
  TExploder(TLegacyIo& io, uint16_t flags)
      : io_(io),
        window_(io, kWindowSize),
        big_dictionary_((flags & 2) != 0),
        coded_literals_((flags & 4) != 0) {}

  TLegacyResult Run() {
    uint16_t literal_bits = 9;
    uint16_t length_bits = 7;
    uint16_t distance_bits = io_.Area.CompressedLeft > kSmallEntryLimit ? 8 : 7;
    int32_t r = kTreeOk;
    if (coded_literals_)
      r = ReadTree(literals_, kLiteralCodes, kLiteralCodes, nullptr, literal_bits);
    if (r == kTreeOk)
      r = ReadTree(lengths_, kMatchCodes, 0,
                   coded_literals_ ? kMatch.LongLengthBase : kMatch.ShortLengthBase, length_bits);
    if (r == kTreeOk)
      r = ReadTree(distances_, kMatchCodes, 0,
                   big_dictionary_ ? kMatch.Distance8K : kMatch.Distance4K, distance_bits);
    if (r == kTreeOutOfMemory) return TLegacyResult::OutOfMemory;
    if (r != kTreeOk) return TLegacyResult::BadData;

    const TLegacyResult result = Decode(literal_bits, length_bits, distance_bits);
    // An invalid code drops what the window holds; a short input keeps what was decoded.
    if (result != TLegacyResult::BadData) window_.Finish();
    io_.FlushOutput();
    return result;
  }

 private:
  // The tree description: a count byte, then bytes of (repeat - 1) << 4 | (length - 1).
  // Its bytes are whole bytes of the data, so one that is missing ends the entry.
  int32_t ReadTreeLengths(uint16_t* lengths, int32_t n) {
    uint16_t& byte = io_.Area.ScratchByte;
    if (io_.RefillInput(byte) == 0) return kTreeBadLengths;
    const int32_t bytes = (byte & 0xFF) + 1;
    int32_t at = 0;
    for (int32_t i = 0; i < bytes; ++i) {
      if (io_.RefillInput(byte) == 0) return kTreeBadLengths;
      const auto length = static_cast<uint16_t>((byte & 0x0F) + 1);
      const int32_t repeat = ((byte >> 4) & 0x0F) + 1;
      if (at + repeat > n) return kTreeBadLengths;
      std::fill_n(lengths + at, repeat, length);
      at += repeat;
    }
    return at == n ? kTreeOk : kTreeBadLengths;
  }

  int32_t ReadTree(TCodeTables& tables, int32_t n, int32_t plain, const uint16_t* bases,
                   uint16_t& lookup_bits) {
    uint16_t lengths[kLiteralCodes] = {};
    const int32_t r = ReadTreeLengths(lengths, n);
    if (r != kTreeOk) return r;
    return tables.BuildHuffmanTables(lengths, n, plain, bases, kMatch.Extra, lookup_bits);
  }

  // Bit input: bits leave from the low end. Past the end of the data the last byte is
  // repeated, which a lookup may peek at; a code that consumes such bits ends the entry.
  void NeedBits(uint16_t n) {
    while (count_ < n) {
      if (io_.RefillInput(io_.Area.ScratchByte) == 0) phantom_ += 8;
      buffer_ |= static_cast<uint32_t>(io_.Area.ScratchByte & 0xFF) << count_;
      count_ = static_cast<uint16_t>(count_ + 8);
    }
  }
  void DumpBits(uint16_t n) {
    buffer_ >>= n;
    count_ = static_cast<uint16_t>(count_ - n);
    if (count_ < phantom_) ended_ = true;
  }

  // The entry the next code selects, or null for an invalid code.
  const TCodeEntry* DecodeSymbol(const TCodeTables& tables, uint16_t lookup_bits) {
    const TCodeEntry* table = tables.Root();
    if (table == nullptr) return nullptr;
    NeedBits(lookup_bits);
    const TCodeEntry* entry = &table[~buffer_ & kLegacyBitMask[lookup_bits]];
    while (entry->Op > kLiteralOp) {
      if (entry->Op == kInvalidOp) return nullptr;
      const auto width = static_cast<uint16_t>(entry->Op - kLiteralOp);
      DumpBits(entry->Bits);
      NeedBits(width);
      entry = &entry->Next[~buffer_ & kLegacyBitMask[width]];
    }
    DumpBits(entry->Bits);
    return entry;
  }

  TLegacyResult Decode(uint16_t literal_bits, uint16_t length_bits, uint16_t distance_bits) {
    const uint16_t low_bits = big_dictionary_ ? 7 : 6;
    auto count = static_cast<int32_t>(static_cast<uint32_t>(io_.Area.EntryUncompressedSize));
    while (count > 0) {
      NeedBits(1);
      const bool literal = (buffer_ & 1) != 0;
      DumpBits(1);
      if (literal) {
        uint8_t c;
        if (coded_literals_) {
          const TCodeEntry* entry = DecodeSymbol(literals_, literal_bits);
          if (entry == nullptr) return TLegacyResult::BadData;
          c = static_cast<uint8_t>(entry->Value);
        } else {
          NeedBits(8);
          c = static_cast<uint8_t>(buffer_);
          DumpBits(8);
        }
        if (ended_) return TLegacyResult::InputEnded;
        --count;
        window_.Put(c);
        continue;
      }
      NeedBits(low_bits);
      uint32_t distance = buffer_ & kLegacyBitMask[low_bits];
      DumpBits(low_bits);
      const TCodeEntry* entry = DecodeSymbol(distances_, distance_bits);
      if (entry == nullptr) return TLegacyResult::BadData;
      distance += entry->Value;
      entry = DecodeSymbol(lengths_, length_bits);
      if (entry == nullptr) return TLegacyResult::BadData;
      uint32_t length = entry->Value;
      if (entry->Op != 0) {
        NeedBits(8);
        length += buffer_ & 0xFF;
        DumpBits(8);
      }
      if (ended_) return TLegacyResult::InputEnded;
      count -= static_cast<int32_t>(length);
      window_.Copy(distance, length);
    }
    return TLegacyResult::Done;
  }

  TLegacyIo& io_;
  TLegacyWindow window_;
  const bool big_dictionary_;
  const bool coded_literals_;
  TCodeTables literals_, lengths_, distances_;
  uint32_t buffer_ = 0;
  uint16_t count_ = 0;
  uint16_t phantom_ = 0;  // bits at the top of buffer_ that lie past the end of the data
  bool ended_ = false;
};

}  // namespace

TLegacyResult Explode(TLegacyIo& io, uint16_t flags) { return TExploder(io, flags).Run(); }
