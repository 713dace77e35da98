// Output and window machinery of the older decoders. The window copy keeps the format's
// rule that a distance reaching before the entry's first byte reads zeros: the work area is
// reused from entry to entry, and its old contents must never leak into another entry.

#include "archive/legacy_output.h"

#include <algorithm>
#include <cstring>

const uint16_t kLegacyBitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                     0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                     0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

void TLegacyBitReader::FillBitBuffer() {
  TExtractWorkArea& area = io_.Area;
  area.InputEnded = -1;
  uint16_t byte = 0;
  while (area.BitCount < 25 && io_.RefillInput(byte) != 0) {
    area.BitBuffer |= static_cast<uint32_t>(byte & 0xFF) << area.BitCount;
    area.BitCount = static_cast<uint16_t>(area.BitCount + 8);
    area.InputEnded = 0;
  }
}

uint16_t TLegacyBitReader::ReadBits(uint16_t n) {
  TExtractWorkArea& area = io_.Area;
  n = std::min<uint16_t>(n, 16);
  if (n > area.BitCount) {
    FillBitBuffer();
    if (n > area.BitCount) exhausted_ = true;
  }
  const auto result = static_cast<uint16_t>(area.BitBuffer & kLegacyBitMask[n]);
  area.BitBuffer >>= n;
  area.BitCount = static_cast<uint16_t>(n > area.BitCount ? 0 : area.BitCount - n);
  return result;
}

void OutputByte(TLegacyIo& io, uint8_t c) {
  TExtractWorkArea& area = io.Area;
  *area.OutputPtr++ = c;
  if (++area.OutputCount >= kExtractBlockSize) io.FlushOutput();
}

void FlushLegacyWindow(TLegacyIo& io, uint32_t n) {
  TExtractWorkArea& area = io.Area;
  const uint8_t* source = area.LegacyWorkArea.get();
  while (n > 0) {
    const uint32_t room = static_cast<uint32_t>(kExtractBlockSize - area.OutputCount);
    const uint32_t piece = std::min(room, n);
    std::memcpy(area.OutputPtr, source, piece);
    area.OutputPtr += piece;
    area.OutputCount = static_cast<uint16_t>(area.OutputCount + piece);
    source += piece;
    n -= piece;
    if (area.OutputCount >= kExtractBlockSize) io.FlushOutput();
  }
}

TLegacyWindow::TLegacyWindow(TLegacyIo& io, uint32_t size)
    : io_(io), window_(io.Area.Window), size_(size) {}

void TLegacyWindow::Put(uint8_t c) {
  window_[pos_++] = c;
  if (pos_ == size_) Wrap();
}

void TLegacyWindow::Copy(uint32_t distance, uint32_t length) {
  const uint32_t wrap = size_ - 1;
  uint32_t from = (pos_ - distance) & wrap;
  while (length > 0) {
    from &= wrap;
    const uint32_t piece = std::min(size_ - std::max(from, pos_), length);
    length -= piece;
    if (first_pass_ && from >= pos_) {
      // Before the entry's first byte.
      std::memset(window_ + pos_, 0, piece);
    } else if (static_cast<int32_t>(pos_ - from) >= static_cast<int32_t>(piece)) {
      std::memcpy(window_ + pos_, window_ + from, piece);
    } else {
      // Overlapping: byte by byte, so that a short distance repeats its pattern.
      for (uint32_t i = 0; i < piece; ++i) window_[pos_ + i] = window_[from + i];
    }
    pos_ += piece;
    from += piece;
    if (pos_ == size_) Wrap();
  }
}

void TLegacyWindow::Finish() { FlushLegacyWindow(io_, pos_); }

void TLegacyWindow::Wrap() {
  FlushLegacyWindow(io_, size_);
  pos_ = 0;
  first_pass_ = false;
}
