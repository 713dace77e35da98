// Reads back what the SWF writer produced: the header and the tag list, with every length
// checked against the bytes that are really there.
//
//   TSwfFile file = ReadSwf(bytes);       // throws std::runtime_error on any inconsistency
//   EXPECT_EQ(file.tags.back().code, 0);  // End
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// One tag as read: code is the upper 10 bits of the header word, body the payload without its
// header, and longHeader tells whether a separate 32-bit length followed.
struct TSwfTag {
  uint16_t code;
  std::vector<uint8_t> body;
  bool longHeader;
};

struct TSwfFile {
  // Three letters and a final zero, so it can be used as a C string.
  char signature[4] = {};
  uint8_t version = 0;
  uint32_t fileLength = 0;
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // twips
  uint16_t frameRate = 0;                          // 8.8 fixed point
  uint16_t frameCount = 0;
  std::vector<TSwfTag> tags;
};

// MSB-first bit reader over a byte range.
class TBitReader {
 public:
  TBitReader(const std::vector<uint8_t>& data, size_t pos) : FData(data), FPos(pos) {}
  // Zero bits read nothing and give 0. The five top bits of 0x78 (01111 000) give 15.
  uint32_t UB(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      if (FPos >= FData.size()) throw std::runtime_error("bit field runs past the end");
      v = v << 1 | ((FData[FPos] >> (7 - FBit)) & 1);
      if (++FBit == 8) {
        FBit = 0;
        ++FPos;
      }
    }
    return v;
  }
  int32_t SB(int bits) {
    uint32_t v = UB(bits);
    // Copies the sign bit upwards: the two bits 10 become 0xFFFFFFFE, which is -2. A width of 32
    // needs no extension, and shifting by 32 would be undefined.
    if (bits > 0 && bits < 32 && (v >> (bits - 1)) & 1) v |= ~0u << bits;
    return static_cast<int32_t>(v);
  }
  void Align() {
    if (FBit) {
      FBit = 0;
      ++FPos;
    }
  }
  uint8_t U8() {
    Align();
    if (FPos >= FData.size()) throw std::runtime_error("byte past the end");
    return FData[FPos++];
  }
  uint16_t U16() {
    // The low half has its own statement because C++ leaves the order of two reads in one |
    // expression open.
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | U8() << 8);
  }
  uint32_t U32() {
    uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  std::string String() {
    std::string s;
    for (uint8_t c; (c = U8()) != 0;) s += static_cast<char>(c);
    return s;
  }
  // In the middle of a byte this is still that byte's index; call Align first to count it as read.
  size_t Pos() const { return FPos; }

 private:
  // A reference, not a copy: the vector must outlive the reader.
  const std::vector<uint8_t>& FData;
  size_t FPos;
  // Bits already taken from the current byte, 0 to 7.
  int FBit = 0;
};

inline std::vector<uint8_t> Inflate(const uint8_t* data, size_t size, size_t expected) {
  std::vector<uint8_t> out(expected);
  uLongf outSize = static_cast<uLongf>(expected);
  // uncompress takes the capacity in outSize and leaves the real size there; shorter data still
  // returns Z_OK, hence the second test.
  if (uncompress(out.data(), &outSize, data, static_cast<uLong>(size)) != Z_OK || outSize != expected) {
    throw std::runtime_error("zlib data does not inflate to the expected size");
  }
  return out;
}

inline TSwfFile ReadSwf(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 8) throw std::runtime_error("shorter than the header");
  TSwfFile f;
  for (int i = 0; i < 3; ++i) f.signature[i] = static_cast<char>(bytes[i]);
  f.version = bytes[3];
  f.fileLength = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
  std::vector<uint8_t> data;
  std::string sig = f.signature;
  if (sig == "FWS") {
    data = bytes;
  } else if (sig == "CWS") {
    data.assign(bytes.begin(), bytes.begin() + 8);
    // The first 8 bytes are not compressed, yet the length field counts them, so the rest must
    // inflate to 8 fewer.
    std::vector<uint8_t> rest = Inflate(bytes.data() + 8, bytes.size() - 8, f.fileLength - 8);
    data.insert(data.end(), rest.begin(), rest.end());
  } else {
    throw std::runtime_error("unknown signature " + sig);
  }
  if (data.size() != f.fileLength) throw std::runtime_error("file length field does not match");
  TBitReader r(data, 8);
  int n = static_cast<int>(r.UB(5));
  f.xMin = r.SB(n);
  f.xMax = r.SB(n);
  f.yMin = r.SB(n);
  f.yMax = r.SB(n);
  f.frameRate = r.U16();
  f.frameCount = r.U16();
  size_t pos = r.Pos();
  while (true) {
    if (pos + 2 > data.size()) throw std::runtime_error("tag header past the end");
    uint16_t head = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
    pos += 2;
    // A length of 0x3F marks the long form. The bytes 40 00 give code 1 with length 0.
    TSwfTag tag{static_cast<uint16_t>(head >> 6), {}, (head & 0x3F) == 0x3F};
    size_t length = head & 0x3F;
    if (tag.longHeader) {
      if (pos + 4 > data.size()) throw std::runtime_error("long tag length past the end");
      length = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | static_cast<size_t>(data[pos + 3]) << 24;
      pos += 4;
    }
    // Earlier checks keep pos within the data, so this subtraction can't wrap, while pos + length
    // might.
    if (length > data.size() - pos) throw std::runtime_error("tag body past the end");
    tag.body.assign(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + length));
    pos += length;
    f.tags.push_back(std::move(tag));
    if (f.tags.back().code == 0) break;
  }
  if (pos != data.size()) throw std::runtime_error("bytes after the End tag");
  return f;
}
