// The state of one extraction run, shared by the entry pipeline and every decoder.
//
//   TExtractWorkArea area(reader, archive_stream, reader_blocks);  // one per run
//   // per entry: CompressedLeft and EntryUncompressedSize set, then a decoder runs:
//   //   RefillInput(byte) hands it compressed bytes (0 at the end of the entry's data),
//   //   it puts decoded bytes at OutputPtr / OutputCount and calls FlushOutput when the
//   //   window is full or the data ends.
//
// Decoders are members of TZipReader and reach this area through its FWorkArea. They read
// compressed bytes only through RefillInput (which pumps messages, sees cancel and pause
// requests, moves to the next disk and decrypts) and write only through FlushOutput (which
// refuses output beyond the entry's size and keeps the CRC and progress up to date).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"

class TZipReader;

// Input blocks and the output window hold at most this many bytes.
constexpr int32_t kExtractBlockSize = 32768;
// The blocks are one byte longer than used; the spare byte is never touched.
constexpr int32_t kExtractBufferSize = kExtractBlockSize + 1;
// Work memory of the older decoders (their tables and sliding window).
constexpr int32_t kLegacyWorkAreaSize = 32780;
// An empty output stream is sized to the entry's declared size before writing, but to no more
// than this: a declared size is a claim of the archive, not a licence to allocate it.
constexpr int64_t kMaxPresizeBytes = int64_t{64} << 20;

// The three work blocks of a run. A reader hands the same blocks to each of its runs: every
// decoder writes a byte of them before it reads it, so they are allocated once and never
// zero-filled.
struct TExtractBlocks {
  std::unique_ptr<uint8_t[]> Input;
  std::unique_ptr<uint8_t[]> Output;
  std::unique_ptr<uint8_t[]> Legacy;

  // Fills whichever block is missing; the bytes are left as they come.
  void Allocate() {
    if (!Input) Input.reset(new uint8_t[kExtractBufferSize]);
    if (!Output) Output.reset(new uint8_t[kExtractBufferSize]);
    if (!Legacy) Legacy.reset(new uint8_t[kLegacyWorkAreaSize]);
  }
};

struct TExtractWorkArea {
  // Borrows the blocks (allocating any that are missing) and gives them back when it ends.
  TExtractWorkArea(TZipReader* reader, TStream* archive, TExtractBlocks& blocks)
      : Reader(reader), ArchiveStream(archive), FLender(blocks) {
    blocks.Allocate();
    InputBuffer = std::move(blocks.Input);
    OutputBuffer = std::move(blocks.Output);
    LegacyWorkArea = std::move(blocks.Legacy);
    InputPtr = InputBuffer.get();
    OutputPtr = OutputBuffer.get();
    Window = LegacyWorkArea.get();
  }
  ~TExtractWorkArea() {
    FLender.Input = std::move(InputBuffer);
    FLender.Output = std::move(OutputBuffer);
    FLender.Legacy = std::move(LegacyWorkArea);
  }
  TExtractWorkArea(const TExtractWorkArea&) = delete;
  TExtractWorkArea& operator=(const TExtractWorkArea&) = delete;

  TZipReader* Reader;
  TStream* ArchiveStream;  // the archive part now read; the next disk replaces it
  // Where the current entry's data is read from: ArchiveStream, or the file under its buffer
  // (whole blocks gain nothing from a second copy). Set when the data is reached.
  TStream* DataStream = nullptr;

  std::unique_ptr<uint8_t[]> InputBuffer;
  std::unique_ptr<uint8_t[]> OutputBuffer;
  std::unique_ptr<uint8_t[]> LegacyWorkArea;

  uint8_t* InputPtr = nullptr;  // next byte of InputBuffer to hand out
  uint16_t InputCount = 0;    // bytes of InputBuffer not yet handed out
  int64_t CompressedLeft = 0; // entry data bytes RefillInput has not handed out; -1 and below
                              // once the data is used up
  uint8_t* OutputPtr = nullptr;  // next free byte of the output window
  uint16_t OutputCount = 0;   // bytes waiting in the window
  TStream* OutputTarget = nullptr;
  // When OutputTarget is a plain memory stream already large enough for the whole entry, the
  // stored blocks and deflated windows that fit the declared size are decoded straight into its
  // bytes (the window would only add a copy), committed as FlushOutput commits the window, so
  // that the entry ends as it would through the window; null otherwise.
  TMemoryStream* DirectOutput = nullptr;
  uint64_t BytesWritten = 0;  // of the current entry
  int64_t EntryUncompressedSize = 0;

  // Bit input of the older decoders.
  uint32_t BitBuffer = 0;
  uint16_t BitCount = 0;
  int32_t InputEnded = 0;     // -1 when the last bit-buffer fill got no byte
  uint16_t ScratchByte = 0;   // receives single bytes from RefillInput
  uint8_t* Window = nullptr;  // the same block as LegacyWorkArea

  int32_t SelectedCount = 0;  // entries chosen, lowered for each skipped or failed
  int32_t ExtractedCount = 0;
  bool RetryEntry = false;    // a new password came for a failed entry: extract it again
  bool SkipRetryAnswer = false;

  // Disk and local header offset of every entry, sorted: an entry's data must end before the
  // next local header on its disk. Filled by the pipeline on first use in the run.
  std::vector<std::pair<uint32_t, uint64_t>> LocalHeaders;
  bool LocalHeadersKnown = false;

  // The process's file-creation mask, read once per run when a file first needs it; -1 before.
  int32_t FileCreationMask = -1;

 private:
  TExtractBlocks& FLender;
};
