// One memory block laid over another stream, used for reading and for writing, and its file form.
//
//   TLFNFileStream archive("/books/a.ovx", fmOpenRead | fmShareDenyWrite, false, 8192);
//   uint32_t signature;
//   archive.ReadBuffer(&signature, 4);          // one fill of 8192 bytes, then from the block
//   int64_t here = archive.Position();          // free: the block stays
//
// The caller sees a logical position: the inner stream's position plus the bytes pending in the
// block (unread bytes count negative). A seek that moves flushes and drops the block; asking for the
// position does not, and while a block is being read it costs no call of the inner stream.
// SeekWithinBlock moves among the bytes already read without dropping them. Bytes a short flush
// could not write are lost: Write counts only the bytes of the call that were written or still
// wait in the block, Seek raises "Seek error", and WriteFailed stays true from then on, so a
// caller can check before it trusts an output file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

enum TBufferPhase : uint8_t { bpIdle = 0, bpReading = 1, bpWriting = 2 };

// Smaller capacities are raised to this: a block without room can neither fill nor flush.
constexpr int32_t kMinBufferCapacity = 1;

// p advanced by n bytes.
void* AddOffset(void* p, int32_t n);
const void* AddOffset(const void* p, int32_t n);
// Copies count bytes, also when the ranges overlap; nothing for count <= 0.
void MoveBytes(void* destination, const void* source, int32_t count);

class TS_BufferStream : public TStream {
 public:
  // Does not touch inner: the logical position starts at inner's position. inner is not owned.
  TS_BufferStream(TStream* inner, int32_t capacity);
  // Flushes pending bytes (a failure is only remembered), commits the file when SyncOnDestroy
  // and something was written, frees the block.
  ~TS_BufferStream() override;
  TS_BufferStream(const TS_BufferStream&) = delete;
  TS_BufferStream& operator=(const TS_BufferStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // soEnd goes |offset| bytes before the logical end, whatever the offset's sign.
  // Raises Exception "Invalid seek origin (%d)", or "Seek error" when a flush falls short.
  int64_t Seek(int64_t offset, int origin) override;

  // Reads a whole block from the inner stream; true when bytes came.
  virtual bool FillBuffer();
  // Writes the pending bytes; they count as gone either way. True when all were taken.
  virtual bool FlushBuffer();
  // Puts one byte back before the read position; EStreamError "Putback overflow" when none.
  virtual void PutBack(uint8_t byte);
  // Moves the read position to target when that lies among the bytes of the block being read
  // (its start to its end), with `length` more bytes after it, keeping the block and leaving
  // the inner stream where it stands; false, and nothing changed, otherwise. Unlike Seek it does
  // not leave the inner stream at the target, so a caller that goes on to read the inner stream
  // itself must use Seek.
  bool SeekWithinBlock(int64_t target, int64_t length = 0);
  // The bytes of the block being read from the read position on, for a caller that parses
  // records where they lie: their number (0 when no block is being read), `data` at the first.
  // They are the bytes Read would give. The view holds until the next call of this stream
  // other than BlockView, BlockPosition and SkipInBlock: any read, write, seek, fill, flush,
  // PutBack or SetFillSize may refill, move or free the block.
  int32_t BlockView(const uint8_t*& data) const {
    if (FBufferPhase != bpReading) return 0;
    data = FBufferBlock.get() + FBufferCursor;
    return FBufferLimit - FBufferCursor;
  }
  // Steps over `count` bytes of the view, as a Read of them would; the view stays valid from
  // there on. EStreamError "Skip beyond the block" for a count outside 0 to the bytes viewed.
  void SkipInBlock(int32_t count) {
    const int32_t viewed = FBufferPhase == bpReading ? FBufferLimit - FBufferCursor : 0;
    // One compare: a negative count is a huge one.
    if (static_cast<uint32_t>(count) > static_cast<uint32_t>(viewed)) ThrowSkipBeyondBlock();
    FBufferCursor += count;
  }
  // The position while a block is being read.
  int64_t BlockPosition() const { return FBlockEnd + (FBufferCursor - FBufferLimit); }
  // From the next fill on, reads of the inner stream take up to `bytes` (no fewer than the
  // capacity) into a block widened for them, for one long run of sequential reads such as a
  // large central directory: far fewer system calls. 0 goes back to fills of the capacity; the
  // bytes already in the block are read as they are either way. Writing is not affected.
  void SetFillSize(int32_t bytes);
  // Bytes asked of the inner stream per fill, and room of the block (widened by SetFillSize,
  // never narrowed again).
  int32_t FillSize() const { return FFillSize; }
  int32_t BlockSize() const { return FBlockSize; }
  virtual void DoFillHook();
  virtual void DoFlushHook();

  TStream* InnerStream() const { return FInnerStream; }
  int32_t BufferCapacity() const { return FBufferCapacity; }
  TBufferPhase BufferPhase() const { return FBufferPhase; }
  // Idle 0; reading: minus the unread bytes; writing: the pending bytes.
  int32_t PendingOffset() const;
  bool SyncOnDestroy() const { return FSyncOnDestroy; }
  void SetSyncOnDestroy(bool value) { FSyncOnDestroy = value; }
  bool HasWritten() const { return FHasWritten; }
  // True once any flush wrote fewer bytes than were pending.
  bool WriteFailed() const { return FWriteFailed; }

  TNotifyEvent OnBufferFilled;
  TNotifyEvent OnBufferFlushed;

 protected:
  // Drops the block after flushing what is pending; the inner stream then stands at the
  // logical position.
  void DropBlock();

 private:
  [[noreturn]] static void ThrowSkipBeyondBlock();
  int64_t LogicalPosition();
  int64_t LogicalSize();

  TStream* FInnerStream;
  std::unique_ptr<uint8_t[]> FBufferBlock;
  int32_t FBufferCursor = -1;  // -1: none
  int32_t FBufferLimit = 0;
  int32_t FBufferCapacity;
  int32_t FFillSize;       // bytes asked of the inner stream per fill
  int32_t FBlockSize;      // bytes allocated for the block, at least both of the above
  TBufferPhase FBufferPhase = bpIdle;
  // While reading: the inner stream's position, which stands at the block's end. Nothing else
  // moves the inner stream while a block is being read, so the logical position needs no query
  // of the inner stream then.
  int64_t FBlockEnd = 0;
  bool FBlockAltered = false;  // PutBack changed a byte of the block
  bool FSyncOnDestroy = false;
  bool FHasWritten = false;
  bool FWriteFailed = false;
  int32_t FLastFlushWritten = 0;
};

// Wide fills (SetFillSize) for the life of a scope, then fills of the capacity again: one long
// run of sequential reads. A null stream is left alone. The stream must outlive the scope.
class TFillSizeScope {
 public:
  TFillSizeScope(TS_BufferStream* stream, int32_t bytes) : FStream(stream) {
    if (FStream != nullptr) FStream->SetFillSize(bytes);
  }
  ~TFillSizeScope() {
    if (FStream != nullptr) FStream->SetFillSize(0);
  }
  TFillSizeScope(const TFillSizeScope&) = delete;
  TFillSizeScope& operator=(const TFillSizeScope&) = delete;

 private:
  TS_BufferStream* FStream;
};

namespace buffered_stream_detail {
// Opens the file before the buffered part is built over it, and closes it after that part is gone.
struct TOwnedFileHolder {
  TOwnedFileHolder(const std::string& file_name, uint16_t mode);
  std::unique_ptr<TFileStream> FOwnedFile;
};
}  // namespace buffered_stream_detail

// A buffered stream over a file it opens and owns. Raises EFOpenError or, for fmCreate,
// EFCreateError with the full path and the system's text; nothing stays open then.
class TLFNFileStream : private buffered_stream_detail::TOwnedFileHolder, public TS_BufferStream {
 public:
  // flush: commit the data to disk at destruction; honoured only for modes that write.
  TLFNFileStream(const std::string& file_name, uint16_t mode, bool flush, int32_t capacity);
  ~TLFNFileStream() override;

  // The logical size; keeps the block when the stream already stands at its end.
  int64_t Size() override;
  // Sets the file's size directly (pending bytes are flushed first and the block dropped);
  // EInOutError on failure.
  void SetSize(int64_t new_size) override;
  void SetFileSize(int64_t new_size);

  TFileStream* OwnedFile() const { return FOwnedFile.get(); }
};

// The operating-system handle of the stream's file.
int FileStreamHandle(const TLFNFileStream* stream);

// The stream as a buffered stream when it is one of the two buffered types itself, told by its
// exact type (far cheaper than a dynamic_cast); null otherwise. Asked per record: inline.
inline TS_BufferStream* ExactBufferedStream(TStream* stream) {
  const std::type_info& type = typeid(*stream);
  if (type == typeid(TLFNFileStream)) return static_cast<TLFNFileStream*>(stream);
  if (type == typeid(TS_BufferStream)) return static_cast<TS_BufferStream*>(stream);
  return nullptr;
}

// Sets the position of a stream that is read on through itself: a buffered stream keeps its
// block when the target lies inside it (SeekWithinBlock); any other move is SetPosition.
void SetReadPosition(TStream* stream, int64_t target);
// The same for a stream whose buffered form the caller already has (null: not buffered).
void SetReadPosition(TStream* stream, TS_BufferStream* buffered, int64_t target);
