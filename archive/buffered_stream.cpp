/*
 * Serves reads and writes of another stream from one block, which holds either bytes read ahead or
 * bytes waiting to be written. FBufferPhase tells which, and with it what FBufferCursor and
 * FBufferLimit mean: the next unread byte and the end of those read, or the end of the pending
 * bytes and the room for them. Read refills through FillBuffer and Write empties through
 * FlushBuffer, and each first ends the other's phase, because the inner stream stands at the
 * block's end while reading but at its start while writing. Seek and DropBlock settle the block in
 * the same way before it is abandoned.
 */
#include "archive/buffered_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <typeinfo>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

void* AddOffset(void* p, int32_t n) { return static_cast<uint8_t*>(p) + n; }
const void* AddOffset(const void* p, int32_t n) { return static_cast<const uint8_t*>(p) + n; }

void MoveBytes(void* destination, const void* source, int32_t count) {
  // A negative count cast to size_t would become a huge length, hence the test before the cast.
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

TS_BufferStream::TS_BufferStream(TStream* inner, int32_t capacity)
    : FInnerStream(inner),
      FBufferCapacity(std::max(capacity, kMinBufferCapacity)),
      FFillSize(FBufferCapacity),
      FBlockSize(FBufferCapacity) {
  FBufferBlock.reset(new (std::nothrow) uint8_t[static_cast<size_t>(FBufferCapacity)]);
  if (!FBufferBlock) throw EOutOfMemory("Out of memory");
  FBufferLimit = FBufferCapacity;
}

void TS_BufferStream::ThrowSkipBeyondBlock() { throw EStreamError("Skip beyond the block"); }

// With a capacity of 8192, 65536 widens the block and the fills; a later 0 is raised to 8192 and
// narrows only the fills, since the block is already large enough.
void TS_BufferStream::SetFillSize(int32_t bytes) {
  const int32_t size = std::max(bytes, FBufferCapacity);
  if (size > FBlockSize) {
    std::unique_ptr<uint8_t[]> wider(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!wider) return;  // fills of the capacity serve as well, only slower
    // What the block holds (bytes being read, or pending ones) stays where it is.
    const int32_t held = FBufferPhase == bpReading   ? FBufferLimit
                         : FBufferPhase == bpWriting ? FBufferCursor
                                                     : 0;
    if (held > 0) std::memcpy(wider.get(), FBufferBlock.get(), static_cast<size_t>(held));
    FBufferBlock = std::move(wider);
    FBlockSize = size;
  }
  FFillSize = size;
}

TS_BufferStream::~TS_BufferStream() {
  try {
    // Pending bytes must reach the inner stream before the fsync below, so the inner stream has to
    // outlive this object.
    if (FBufferPhase == bpWriting) FlushBuffer();
    if (FSyncOnDestroy && FHasWritten) {
      if (auto* handle_stream = dynamic_cast<THandleStream*>(FInnerStream)) ::fsync(handle_stream->Handle());
    }
  } catch (...) {
    // A destructor has no one to tell; the failure stays in WriteFailed for as long as it could.
  }
}

int32_t TS_BufferStream::PendingOffset() const {
  switch (FBufferPhase) {
    // With 8192 bytes read and the cursor at 100 this gives -8092: the inner stream is that far
    // ahead of the caller.
    case bpReading: return FBufferCursor - FBufferLimit;
    case bpWriting: return FBufferCursor;
    default: return 0;
  }
}

int64_t TS_BufferStream::LogicalPosition() {
  if (FBufferPhase == bpReading) return FBlockEnd + (FBufferCursor - FBufferLimit);
  return FInnerStream->Position() + PendingOffset();
}

int64_t TS_BufferStream::LogicalSize() {
  // Pending bytes may reach past the inner stream's present end, so the larger of the two counts
  // as the size.
  return std::max(FInnerStream->Size(), LogicalPosition());
}

int32_t TS_BufferStream::Read(void* buffer, int32_t count) {
  // Most reads (a record's fixed part, its name) lie inside the block being read.
  if (FBufferPhase == bpReading && count > 0 && count <= FBufferLimit - FBufferCursor) {
    std::memmove(buffer, FBufferBlock.get() + FBufferCursor, static_cast<size_t>(count));
    FBufferCursor += count;
    return count;
  }
  if (FBufferPhase == bpWriting) FlushBuffer();
  // A flush leaves the cursor at 0 below the limit; without this the loop would hand out bytes
  // already written as if they had just been read.
  if (FBufferPhase != bpReading) FBufferCursor = FBufferLimit;
  int32_t result = 0;
  while (count > 0) {
    if (FBufferCursor >= FBufferLimit && !FillBuffer()) break;
    int32_t n = std::min(count, FBufferLimit - FBufferCursor);
    MoveBytes(buffer, AddOffset(FBufferBlock.get(), FBufferCursor), n);
    FBufferCursor += n;
    buffer = AddOffset(buffer, n);
    count -= n;
    result += n;
  }
  return result;
}

int32_t TS_BufferStream::Write(const void* buffer, int32_t count) {
  FHasWritten = true;
  // Nothing to take: leave the block and the phase as they are.
  if (count <= 0) return 0;
  if (FBufferPhase == bpReading) {
    // Taken while the phase still says reading. After a fill of 8192 and a read of 100, the inner
    // stream goes back from 8192 to 100, so the write lands where the caller stands.
    int64_t here = LogicalPosition();
    FBufferPhase = bpIdle;
    FInnerStream->SetPosition(here);
  }
  if (FBufferPhase != bpWriting) {
    FBufferCursor = 0;
    // The capacity, not the widened block size, so SetFillSize leaves the rhythm of writes alone.
    FBufferLimit = FBufferCapacity;
  }
  int32_t result = 0;
  while (count > 0) {
    const int32_t chunk_start = FBufferCursor;
    const int32_t n = std::min(count, FBufferLimit - FBufferCursor);
    MoveBytes(AddOffset(FBufferBlock.get(), FBufferCursor), buffer, n);
    FBufferCursor += n;
    FBufferPhase = bpWriting;
    buffer = AddOffset(buffer, n);
    count -= n;
    if (FBufferCursor >= FBufferLimit) {
      const int32_t pending = FBufferCursor;
      if (!FlushBuffer()) {
        // Only the bytes of this call that reached the inner stream count as written.
        result += std::max(0, std::min(FLastFlushWritten, pending) - chunk_start);
        return result;
      }
    }
    result += n;
  }
  // A call that ends exactly on a full block has just flushed it, so nothing is pending and the
  // phase is idle.
  FBufferPhase = FBufferCursor > 0 ? bpWriting : bpIdle;
  return result;
}

int64_t TS_BufferStream::Seek(int64_t offset, int origin) {
  if (origin != soBeginning && origin != soCurrent && origin != soEnd)
    throw Exception(Format("Invalid seek origin (%d)", origin));
  const int64_t current = LogicalPosition();
  if (origin == soCurrent && offset == 0) return current;  // Position(): asked per record
  int64_t target;
  switch (origin) {
    case soBeginning: target = offset; break;
    case soCurrent:
      if (__builtin_add_overflow(current, offset, &target))
        target = offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      break;
    default: {
      // The smallest int64 has no positive counterpart, so negating it would overflow. For a size
      // of 1000, offsets 22 and -22 both lead to 978.
      const int64_t magnitude =
          offset == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                                                        : (offset < 0 ? -offset : offset);
      target = LogicalSize() - magnitude;
      break;
    }
  }
  if (target == current) return current;
  // Pending bytes belong where the inner stream stands now, so they go out before it moves.
  if (FBufferPhase == bpWriting && !FlushBuffer()) throw Exception("Seek error");
  FInnerStream->SetPosition(target);
  FBufferCursor = -1;
  FBufferPhase = bpIdle;
  return target;
}

bool TS_BufferStream::FillBuffer() {
  // A block that follows the one just read starts where that one ended; after anything else
  // the inner stream is asked once where it stands.
  const bool follows = FBufferPhase == bpReading;
  // Overwrites the block from its start, so unread or pending bytes must be dealt with before the
  // call.
  int32_t n = std::max(0, FInnerStream->Read(FBufferBlock.get(), FFillSize));
  FBufferCursor = 0;
  FBufferLimit = n;
  FBufferPhase = n > 0 ? bpReading : bpIdle;
  FBlockAltered = false;
  // A block that ended at 8192, followed by 5000 more bytes, gives 13192 without asking the inner
  // stream.
  if (n > 0) FBlockEnd = follows ? FBlockEnd + n : FInnerStream->Position();
  DoFillHook();
  return n > 0;
}

bool TS_BufferStream::SeekWithinBlock(int64_t target, int64_t length) {
  // After PutBack the block no longer matches the stream, and moving back over the changed byte
  // would read it as the stream's own.
  if (FBufferPhase != bpReading || FBlockAltered || length < 0) return false;
  const int64_t block_start = FBlockEnd - FBufferLimit;
  // Comparing length with the distance to the block's end avoids target + length, which could
  // overflow.
  if (target < block_start || target > FBlockEnd || length > FBlockEnd - target) return false;
  // For a block of 8192 bytes ending at 20000, the start is 11808 and target 12000 puts the cursor
  // at 192.
  FBufferCursor = static_cast<int32_t>(target - block_start);
  return true;
}

bool TS_BufferStream::FlushBuffer() {
  const int32_t pending = FBufferPhase == bpWriting ? std::max(FBufferCursor, 0) : 0;
  const int32_t written = pending > 0 ? std::max(0, FInnerStream->Write(FBufferBlock.get(), pending)) : 0;
  // Write reads this after a short flush, when the cursor is already reset.
  FLastFlushWritten = written;
  FBufferCursor = 0;
  FBufferPhase = bpIdle;
  if (written < pending) FWriteFailed = true;
  DoFlushHook();
  return written >= pending;
}

void TS_BufferStream::PutBack(uint8_t byte) {
  // The cursor is -1 after the block was dropped and 0 right after a fill or a flush; neither
  // leaves room before it.
  if (FBufferCursor <= 0) throw EStreamError("Putback overflow");
  --FBufferCursor;
  FBufferBlock[static_cast<size_t>(FBufferCursor)] = byte;
  FBlockAltered = true;
}

void TS_BufferStream::DoFillHook() {
  if (OnBufferFilled) OnBufferFilled(this);
}

void TS_BufferStream::DoFlushHook() {
  if (OnBufferFlushed) OnBufferFlushed(this);
}

void TS_BufferStream::DropBlock() {
  if (FBufferPhase == bpWriting) {
    // The result is not passed on; a short flush shows only in WriteFailed.
    FlushBuffer();
  } else if (FBufferPhase == bpReading) {
    int64_t here = LogicalPosition();
    FBufferPhase = bpIdle;
    FInnerStream->SetPosition(here);
  }
  FBufferCursor = -1;
  FBufferPhase = bpIdle;
}

buffered_stream_detail::TOwnedFileHolder::TOwnedFileHolder(const std::string& file_name, uint16_t mode)
    : FOwnedFile(std::make_unique<TFileStream>(file_name, mode)) {}

TLFNFileStream::TLFNFileStream(const std::string& file_name, uint16_t mode, bool flush, int32_t capacity)
    : TOwnedFileHolder(file_name, mode), TS_BufferStream(FOwnedFile.get(), capacity) {
  // The low two bits of a mode hold its access, zero for reading only; such a stream has nothing
  // to commit.
  const bool writes = mode == fmCreate || (mode & 3) != 0;
  SetSyncOnDestroy(flush && writes);
}

// The buffered part (a base listed after the file) flushes before the file is closed.
TLFNFileStream::~TLFNFileStream() = default;

int64_t TLFNFileStream::Size() { return TS_BufferStream::Size(); }

void TLFNFileStream::SetSize(int64_t new_size) { SetFileSize(new_size); }

void TLFNFileStream::SetFileSize(int64_t new_size) {
  // Comes first, since bytes read ahead could lie beyond the new end and pending ones would be
  // written after the cut.
  DropBlock();
  FOwnedFile->SetSize(new_size);
}

int FileStreamHandle(const TLFNFileStream* stream) { return stream->OwnedFile()->Handle(); }

void SetReadPosition(TStream* stream, int64_t target) {
  // Called for every record with an extra block or a comment: the archive's own file stream is
  // told by its exact type, far cheaper than the search of a dynamic_cast.
  TS_BufferStream* buffered = ExactBufferedStream(stream);
  // Finds types derived from the buffered ones, which the exact test misses; a stream of another
  // kind stays null and is simply positioned.
  if (buffered == nullptr) buffered = dynamic_cast<TS_BufferStream*>(stream);
  SetReadPosition(stream, buffered, target);
}

void SetReadPosition(TStream* stream, TS_BufferStream* buffered, int64_t target) {
  if (buffered != nullptr && buffered->SeekWithinBlock(target)) return;
  stream->SetPosition(target);
}
