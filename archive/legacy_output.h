// What the older decoders (shrunk, reduced, imploded) share: their two hooks into the entry
// pipeline, the least-significant-bit-first input of unshrink and unreduce, byte output into
// the output window, and the sliding window with its copy.
//
//   TLegacyIo io{area, [&](uint16_t& b) { return RefillInput(b); }, [&] { FlushOutput(); }};
//   TLegacyBitReader bits(io);
//   uint16_t code = bits.ReadBits(9);       // bits.Exhausted(): the data ended inside them
//   TLegacyWindow window(io, 16384);        // the run's LegacyWorkArea, from its start
//   window.Put(c);
//   window.Copy(distance, length);          // bytes before the entry's first read as zeros
//   window.Finish();                        // the bytes still in the window
//   io.FlushOutput();
//
// Compressed bytes come only through RefillInput and decoded bytes leave only through
// FlushOutput, which checks the entry's size and keeps the CRC; their exceptions pass through
// the decoders unchanged.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/extract_work_area.h"

struct TLegacyIo {
  TExtractWorkArea& Area;
  std::function<int32_t(uint16_t& Byte)> RefillInput;  // 8 and the next byte, 0 at the end
  std::function<void()> FlushOutput;                   // writes Area.OutputCount bytes
};

// How a decoder ended. Damaged data is not an error of the decoder: the entry's CRC check
// reports it; the result says why decoding stopped, for the tests and the pipeline's notices.
enum class TLegacyResult {
  Done,         // the data or the entry's size was used up as the format expects
  InputEnded,   // the compressed data ended before the entry's size was produced
  BadData,      // a code or table that cannot occur in a well-formed stream
  OutOfMemory,  // a decoding table could not be allocated
};

// Entry n is 2^n - 1, for n = 0 to 16.
extern const uint16_t kLegacyBitMask[17];

// Bit input on Area.BitBuffer and Area.BitCount: bits leave from the low end, each new byte
// enters above the bits held.
class TLegacyBitReader {
 public:
  explicit TLegacyBitReader(TLegacyIo& io) : io_(io) {}
  // Tops the buffer up to at least 25 bits while bytes come; Area.InputEnded is -1 when no
  // byte came at all.
  void FillBitBuffer();
  // The next n bits (0 to 16); bits past the end of the data read as zero.
  uint16_t ReadBits(uint16_t n);
  uint8_t ReadReduceBits(uint16_t n) { return static_cast<uint8_t>(ReadBits(n)); }
  // True once a read asked for bits beyond the end of the data.
  bool Exhausted() const { return exhausted_; }

 private:
  TLegacyIo& io_;
  bool exhausted_ = false;
};

// Appends one byte to the output window, flushing it when full.
void OutputByte(TLegacyIo& io, uint8_t c);
// Copies the first n bytes of Area.LegacyWorkArea into the output window, flushing each time
// it fills.
void FlushLegacyWindow(TLegacyIo& io, uint32_t n);

// The sliding window of unreduce (16,384 bytes) and explode (32,768 bytes), at the start of
// Area.LegacyWorkArea. Until the window has been flushed once, a copy from before the entry's
// first byte yields zeros, so an earlier entry's bytes never reach the output.
class TLegacyWindow {
 public:
  TLegacyWindow(TLegacyIo& io, uint32_t size);  // size: a power of two up to 32,768
  void Put(uint8_t c);
  // length bytes from distance (1 to size) back; overlapping copies repeat the pattern.
  void Copy(uint32_t distance, uint32_t length);
  // Flushes the bytes put since the last full window.
  void Finish();
  uint32_t Position() const { return pos_; }

 private:
  void Wrap();

  TLegacyIo& io_;
  uint8_t* window_;
  uint32_t size_;
  uint32_t pos_ = 0;
  bool first_pass_ = true;
};
