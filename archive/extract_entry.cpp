// The per-entry pipeline: local header, output, decoding by method, CRC check and the outcome
// events; and the input refill and output flush every decoder goes through.

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "archive/buffered_stream.h"
#include "archive/crc32.h"
#include "archive/end_record.h"
#include "archive/explode.h"
#include "archive/extract_work_area.h"
#include "archive/record_bytes.h"
#include "archive/sorted_zip.h"
#include "archive/unreduce.h"
#include "archive/unshrink.h"
#include "archive/zip_messages.h"
#include "archive/zip_reader.h"
#include "archive/zip_utils.h"

namespace {

constexpr uint64_t kMaxSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr int kLocalHeaderSize = 30;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

int32_t CheckZLibResult(int32_t code) {
  if (code < 0) throw EZCompressionError("error");
  return code;
}

// zlib writes its state and window before it reads them, so they are not zero-filled (a
// window of 32 KB for every entry, however small).
voidpf ZLibAlloc(voidpf /*opaque*/, uInt items, uInt size) {
  if (size != 0 && items > std::numeric_limits<size_t>::max() / size) return nullptr;
  return std::malloc(static_cast<size_t>(items) * size);
}

void ZLibFree(voidpf /*opaque*/, voidpf block) { std::free(block); }

// True when the entry's data, as its headers place it, runs into the next local header on its
// disk: overlapping entries are how a small archive claims an enormous expansion, and no
// archive writer produces them. The owning entry list is ordered by disk and local header
// offset, so the next header is found by bisection; a list that turns out not to be in that
// order is sorted once per run instead.
bool OverlapsNextEntry(TExtractWorkArea& area, TSortedZip* entries, uint32_t disk,
                       uint64_t header_offset, uint64_t data_end) {
  using TKey = std::pair<uint32_t, uint64_t>;
  const TKey here{disk, header_offset};
  auto key = [&](int32_t i) {
    const TZipHeaderInfo* e = entries->Entry(i);
    return TKey{e->GetDiskNumberStart(), e->GetRelativeOffset()};
  };
  const int32_t count = entries != nullptr ? entries->Count() : 0;
  if (!area.LocalHeadersKnown) {
    int32_t lo = 0, hi = count;  // the first entry whose key is above here
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (key(mid) <= here)
        lo = mid + 1;
      else
        hi = mid;
    }
    const bool ordered = (lo == 0 || key(lo - 1) <= here) && (lo == count || here < key(lo)) &&
                         (lo + 1 >= count || key(lo) <= key(lo + 1));
    if (ordered) return lo < count && key(lo).first == disk && data_end > key(lo).second;
    for (int32_t i = 0; i < count; ++i) area.LocalHeaders.push_back(key(i));
    std::sort(area.LocalHeaders.begin(), area.LocalHeaders.end());
    area.LocalHeadersKnown = true;
  }
  const auto it = std::upper_bound(area.LocalHeaders.begin(), area.LocalHeaders.end(), here);
  return it != area.LocalHeaders.end() && it->first == disk && data_end > it->second;
}

// The plain memory streams: a derived one may do its own thing on Write.
bool IsPlainMemoryStream(const TStream& stream) {
  const std::type_info& kind = typeid(stream);
  return kind == typeid(TMemoryStream) || kind == typeid(TStringStream);
}

// Positions the archive at an entry's data and returns the stream to read the data from. Data
// that the archive's buffered block already holds whole (small entries, read with their local
// header) is read from the block. Other data is read in whole blocks, which the buffered stream
// would only copy once more, so it comes straight from the file under it; a seek that moves
// leaves the buffered stream idle, with nothing pending, so both agree on the position while and
// after the data is read.
TStream* PositionAtData(TStream* archive, TS_BufferStream* buffered, int64_t data_start,
                        uint64_t data_length) {
  if (buffered == nullptr || buffered->InnerStream() == nullptr) {
    archive->Seek(data_start, soBeginning);
    return archive;
  }
  if (data_length <= static_cast<uint64_t>(kExtractBlockSize) &&
      buffered->SeekWithinBlock(data_start, static_cast<int64_t>(data_length)))
    return buffered;
  if (buffered->Position() == data_start)
    buffered->Seek(data_start > 0 ? data_start - 1 : 1, soBeginning);
  buffered->Seek(data_start, soBeginning);
  return buffered->InnerStream();
}

// The bytes of the memory stream an entry is decoded into. A handler run by the progress events
// may have changed the stream; one that can no longer hold the entry is a lost write.
uint8_t* DirectBytes(const TExtractWorkArea& area) {
  TMemoryStream* target = area.DirectOutput;
  if (target->Size() < area.EntryUncompressedSize) throw ECantWriteUCF(LoadZipMessage(msgCantWriteUCF));
  return target->Memory();
}

// The bytes the declared size still has room for, where FlushOutput would write them.
uint64_t DirectRoom(const TExtractWorkArea& area) {
  const auto declared = static_cast<uint64_t>(area.EntryUncompressedSize);
  return declared - std::min(area.BytesWritten, declared);
}

// Before the window takes over from a direct output: FlushOutput writes at the stream's
// position, which the bytes put there directly have not moved.
void PositionBehindDirectBytes(const TExtractWorkArea& area) {
  if (area.DirectOutput != nullptr)
    area.DirectOutput->SetPosition(static_cast<int64_t>(area.BytesWritten));
}

// One inflate call fills at most this many windows of a direct output.
constexpr uint64_t kMaxDirectRunWindows = (uint64_t{1} << 30) / kExtractBlockSize;

}  // namespace

void TZipReader::ExtractEntry(int32_t Index) {
  TExtractWorkArea& area = *FWorkArea;
  std::string output_path;
  bool skip = false;
  bool cancelled = false;
  bool code_mismatch = false;  // AES entries: the stored authentication code differs
  area.RetryEntry = false;

  TZipHeaderInfo& work = *WorkEntry();
  work.Assign(SortedEntries()->Entry(Index));
  const uint64_t header_offset = work.GetRelativeOffset();
  const uint32_t last_disk = EndRecord().GetThisDisk();
  // A start disk beyond the set's last one is no disk to ask for.
  bool damaged =
      header_offset > kMaxSigned || (last_disk > 0 && work.GetDiskNumberStart() > last_disk);
  TS_BufferStream* archive_buffer = nullptr;  // the archive stream's buffered form, when it has one
  if (!work.FileName().empty() && !damaged) {
    if (last_disk > 0 && work.GetDiskNumberStart() != static_cast<uint32_t>(CurrentDisk())) {
      area.ArchiveStream = nullptr;  // OpenDisk frees it first
      area.ArchiveStream = OpenDisk(static_cast<int32_t>(work.GetDiskNumberStart()) + 1);
    }
    // Moves inside the buffered block keep it: the next small entry is often in it already.
    archive_buffer = dynamic_cast<TS_BufferStream*>(area.ArchiveStream);
    SetReadPosition(area.ArchiveStream, archive_buffer, static_cast<int64_t>(header_offset));
    // Only the name and extra lengths (offsets 26 and 28) are used; the local record's own
    // lengths, not the central record's, find the data. A short read leaves zeros.
    std::memset(FLocalHeader, 0, sizeof FLocalHeader);
    ReadUpTo(area.ArchiveStream, FLocalHeader, kLocalHeaderSize);
    SetReadPosition(area.ArchiveStream, archive_buffer,
                    area.ArchiveStream->Position() + Le16(FLocalHeader + 26) +
                        Le16(FLocalHeader + 28));
  }

  const bool to_file = !FOutputToStream && !FOutputToMemory;
  // Folder entries: a folder for a file output, nothing for a stream or memory.
  if (work.FileName().empty()) {
    if (to_file) MakeFolderEntry(BuildOutputDir());
    ++area.ExtractedCount;
    return;
  }
  if (to_file) output_path = BuildOutputDir() + std::string(work.FileName());

  if (OnStartUnZip) OnStartUnZip(this, Index, output_path, skip);
  if (skip) return;
  if (to_file && !TestOnly()) {
    const std::string folder = ZipExtractFileDir(output_path);
    if (!folder.empty() && !ZipDirectoryExists(folder)) ZipForceDirectories(folder);
  }

  if (work.IsEncrypted() && !CheckEntryPassword(Index)) {
    DiscountSkippedEntry();
    return;
  }

  const uint64_t compressed = work.GetCompressedSize();
  const uint64_t uncompressed = work.GetUncompressedSize();
  const uint64_t data_start = header_offset + kLocalHeaderSize + Le16(FLocalHeader + 26) +
                              Le16(FLocalHeader + 28) +
                              (work.IsEncrypted() ? static_cast<uint64_t>(EncryptionPrefixLength()) : 0);
  damaged = damaged || compressed > kMaxSigned || uncompressed > kMaxSigned ||
            compressed > kMaxSigned - data_start ||
            OverlapsNextEntry(area, Entries(), work.GetDiskNumberStart(), header_offset,
                              data_start + compressed);
  area.CompressedLeft = static_cast<int64_t>(compressed);
  area.EntryUncompressedSize = static_cast<int64_t>(uncompressed);
  // In a disk set the encryption header may have run into the next part: the data then begins
  // where the header ended, on the part now open.
  const bool prefix_read = work.IsEncrypted() && last_disk > 0;
  const int64_t data_position = prefix_read ? area.ArchiveStream->Position()
                                            : static_cast<int64_t>(data_start);

  if (FOutputToStream && FOutputStream == nullptr) throw ECantWriteUCF(LoadZipMessage(msgCantWriteUCF));
  if (to_file && !damaged && !OpenFileTarget(Index, output_path)) return;
  if (FOutputToMemory && !damaged) OpenMemoryTarget();
  // An empty stream is sized up front, and in the end to what was really written: the declared
  // size is only a hint.
  bool presized = false;
  if (FOutputToStream && !damaged) {
    if (FOutputStream->Size() == 0) {
      FOutputStream->SetSize(std::min<int64_t>(area.EntryUncompressedSize, kMaxPresizeBytes));
      presized = true;
    }
    area.OutputTarget = FOutputStream;
    FOutputStream->SetPosition(0);
    // Encrypted stored data is decrypted in FlushOutput, so it takes the window.
    if (IsPlainMemoryStream(*FOutputStream) && !work.IsEncrypted() &&
        area.EntryUncompressedSize > 0 && FOutputStream->Size() >= area.EntryUncompressedSize)
      area.DirectOutput = static_cast<TMemoryStream*>(FOutputStream);
  }
  bool completed = false;  // decoding ended without an exception
  auto end_output = [&] {
    if (to_file) CloseFileTarget(completed, output_path);
    if (FOutputToMemory) CloseMemoryTarget(completed);
    area.OutputTarget = nullptr;
    if (area.DirectOutput != nullptr) {
      area.DirectOutput = nullptr;
      FOutputStream->SetPosition(static_cast<int64_t>(area.BytesWritten));
    }
    if (presized && FOutputStream->Size() != static_cast<int64_t>(area.BytesWritten)) {
      FOutputStream->SetSize(static_cast<int64_t>(area.BytesWritten));
      FOutputStream->SetPosition(static_cast<int64_t>(area.BytesWritten));
    }
  };

  bool decoded = true;
  area.BitCount = 0;
  area.BitBuffer = 0;
  area.BytesWritten = 0;
  area.InputCount = 0;
  area.OutputCount = 0;
  area.InputPtr = area.InputBuffer.get();
  area.OutputPtr = area.OutputBuffer.get();
  FRunningCrc = kCrc32Initial;
  if (!damaged) {
    try {
      if (archive_buffer == nullptr || static_cast<TStream*>(archive_buffer) != area.ArchiveStream)
        archive_buffer = dynamic_cast<TS_BufferStream*>(area.ArchiveStream);
      area.DataStream = PositionAtData(area.ArchiveStream, archive_buffer, data_position,
                                       compressed);
      switch (work.DecodeMethod()) {
        case kMethodStored:
          CopyStoredEntry();
          break;
        case kMethodDeflated:
          InflateEntry();
          break;
        case 1:
          UnshrinkEntry();
          break;
        case 2:
        case 3:
        case 4:
        case 5:
          UnreduceEntry();
          break;
        case 6:
          ExplodeEntry();
          break;
        default:
          decoded = false;
          if (!TestOnly()) {
            FMessageText = LoadZipMessage(msgUnknownMethod);
            ShowArchiveMessage(msgUnknownMethod, FMessageText, LoadZipMessage(msgZipError), 0);
          }
          break;
      }
      completed = true;
    } catch (const EBiggerThanUncompressed&) {
    } catch (const ECanceledUnzipToBuffer&) {
      cancelled = true;
    } catch (const EZCompressionError&) {
      // Encrypted data that a wrong password turned into noise fails like a wrong CRC, so that
      // the password can be asked for again; the run goes on.
      if (!work.IsEncrypted()) {
        try {
          end_output();
        } catch (...) {
        }
        throw;
      }
      decoded = false;
    } catch (...) {
      try {
        end_output();
      } catch (...) {
      }
      throw;
    }
  }
  if (!damaged && work.IsEncrypted() && work.EncryptionStrength != 0)
    code_mismatch = !AuthenticationCodeMatches(static_cast<int64_t>(data_start + compressed));
  end_output();
  // A buffered output stream remembers a flush that fell short; those bytes are lost.
  // (The plain memory streams, the usual targets, are told apart without a cast.)
  const bool plain_memory = FOutputStream != nullptr && IsPlainMemoryStream(*FOutputStream);
  if (auto* buffered = plain_memory ? nullptr : dynamic_cast<TS_BufferStream*>(FOutputStream);
      buffered != nullptr && buffered->WriteFailed())
    throw ECantWriteUCF(LoadZipMessage(msgCantWriteUCF));

  FRunningCrc ^= kCrc32Initial;
  // The CRC is checked for every entry: a stored 0 passes only data whose CRC is 0, so an
  // entry that was not decoded succeeds only when it is declared empty.
  // AE-2 entries store 0 for their CRC and rely on their authentication code instead.
  const bool code_only = work.IsEncrypted() && work.EncryptionStrength != 0 && work.Crc32 == 0;
  const bool crc_ok = (work.Crc32 == FRunningCrc || code_only) && (decoded || uncompressed == 0);
  const bool success = !damaged && (cancelled || (crc_ok && !code_mismatch));
  if (success) {
    if (OnEndUnZip) OnEndUnZip(this, Index, output_path);
    ++area.ExtractedCount;
    return;
  }
  if (work.IsEncrypted()) {
    if (OnBadPassword) {
      std::string answer = Password();
      OnBadPassword(this, Index, answer);
      if (answer != Password()) {
        SetPassword(answer);
        area.RetryEntry = true;
      }
    }
    if (!area.RetryEntry && OnSkippingFile)
      OnSkippingFile(this, srBadPassword, work.Path(), Index,
                     area.SkipRetryAnswer);
  } else if (OnBadCRC) {
    OnBadCRC(this, FRunningCrc, work.Crc32, Index);
  }
  if (to_file && !damaged) ZipDeleteFile(output_path);
  if (!area.RetryEntry) --area.SelectedCount;
}

int32_t TZipReader::RefillInput(uint16_t& Byte) {
  TExtractWorkArea& area = *FWorkArea;
  if (area.CompressedLeft <= 0) {
    if (area.CompressedLeft > std::numeric_limits<int64_t>::min()) --area.CompressedLeft;
    return 0;
  }
  --area.CompressedLeft;
  if (area.InputCount == 0) {
    PumpAndCheck(true);
    TZipHeaderInfo& work = *WorkEntry();
    const auto left = static_cast<int64_t>(work.GetCompressedSize());
    const auto block = static_cast<int32_t>(Min64(kExtractBlockSize, left));
    work.SetCompressedSize(left - block);
    ReadEntryData(area.InputBuffer.get(), block);  // across disks; all of it, or it raises
    area.InputCount = static_cast<uint16_t>(block);
    if (work.IsEncrypted()) {
      if (OnDecrypt)
        OnDecrypt(this, area.InputBuffer.get(), block, Password());
      else
        DecryptBuffer(area.InputBuffer.get(), block);
    }
    if (area.InputCount == 0) return 0;
    area.InputPtr = area.InputBuffer.get();
  }
  Byte = *area.InputPtr++;
  --area.InputCount;
  return 8;
}

void TZipReader::FlushOutput() {
  TExtractWorkArea& area = *FWorkArea;
  const int32_t n = area.OutputCount;
  if (n == 0) return;
  area.OutputPtr = area.OutputBuffer.get();
  // Stored data is decrypted as it goes out; the other methods' input was decrypted as read.
  if (WorkEntry()->IsEncrypted() && WorkEntry()->DecodeMethod() == kMethodStored)
    DecryptBuffer(area.OutputBuffer.get(), n);
  if (area.OutputTarget == nullptr && !FOutputToMemory)
    throw ECantWriteUCF(LoadZipMessage(msgCantWriteUCF));
  if (static_cast<uint64_t>(n) >
      static_cast<uint64_t>(area.EntryUncompressedSize) - std::min<uint64_t>(
          area.BytesWritten, static_cast<uint64_t>(area.EntryUncompressedSize)))
    throw EBiggerThanUncompressed(LoadZipMessage(msgLargerThanUncompressed));
  if (FOutputToMemory)
    FlushToMemory(n);
  else if (area.OutputTarget->Write(area.OutputBuffer.get(), n) < n)
    throw ECantWriteUCF(LoadZipMessage(msgCantWriteUCF));
  CommitOutput(area.OutputBuffer.get(), n);
  area.OutputCount = 0;
  area.OutputPtr = area.OutputBuffer.get();
}

void TZipReader::CommitOutput(const uint8_t* Data, int32_t Count) {
  TExtractWorkArea& area = *FWorkArea;
  UpdateCrc32(Data, Count);
  area.BytesWritten += static_cast<uint64_t>(Count);
  if (OnFilePercentDone)
    OnFilePercentDone(this, static_cast<int32_t>(CalcPercent(
                                area.EntryUncompressedSize, static_cast<int64_t>(area.BytesWritten))));
  if (OnTotalPercentDone) {
    FTotalBytesWritten += Count;
    OnTotalPercentDone(this,
                       static_cast<int32_t>(CalcPercent(FTotalUncompressedSize, FTotalBytesWritten)));
  }
}

// Stored data goes from the archive straight into the output window. A block that fits the room
// the declared size leaves may go straight into a direct output's bytes instead: it is read
// and committed as the window would have been, so the outcome is the same. The block that would
// pass the declared size takes the window and FlushOutput's refusal, after its read.
void TZipReader::CopyStoredEntry() {
  TExtractWorkArea& area = *FWorkArea;
  TZipHeaderInfo& work = *WorkEntry();
  while (work.GetCompressedSize() > 0) {
    PumpAndCheck(true);
    const auto left = static_cast<int64_t>(work.GetCompressedSize());
    const auto block = static_cast<int32_t>(Min64(kExtractBlockSize, left));
    work.SetCompressedSize(left - block);
    if (area.DirectOutput != nullptr && static_cast<uint64_t>(block) <= DirectRoom(area)) {
      uint8_t* target = DirectBytes(area) + area.BytesWritten;
      ReadEntryData(target, block);
      CommitOutput(target, block);
      continue;
    }
    ReadEntryData(area.OutputBuffer.get(), block);
    area.InputCount = static_cast<uint16_t>(block);
    area.OutputCount = static_cast<uint16_t>(block);
    PositionBehindDirectBytes(area);
    FlushOutput();
  }
}

void TInflaterDeleter::operator()(z_stream_s* stream) const {
  inflateEnd(stream);
  delete stream;
}

// zlib reads InputBuffer and writes OutputBuffer directly: one refill per input block, one
// flush per full window. A direct output takes, while the declared size has room for them, runs
// of whole windows straight into its bytes, committed a window at a time as FlushOutput commits
// them; zlib's output and results do not depend on where the output goes, so every entry ends
// as it would through the window. The window that would pass the declared size, and what
// follows it, go through the window and FlushOutput.
void TZipReader::InflateEntry() {
  TExtractWorkArea& area = *FWorkArea;
  if (!FInflater) {
    auto fresh = std::make_unique<z_stream>();
    fresh->zalloc = ZLibAlloc;
    fresh->zfree = ZLibFree;
    fresh->opaque = Z_NULL;
    CheckZLibResult(inflateInit2(fresh.get(), -MAX_WBITS));
    FInflater.reset(fresh.release());
  } else {
    CheckZLibResult(inflateReset(FInflater.get()));
  }
  z_stream& stream = *FInflater;

  // The first refill takes one byte and leaves it at the start of the block, which zlib
  // then reads whole.
  auto refill = [&] {
    area.InputCount = 0;
    const bool got = RefillInput(area.ScratchByte) != 0;
    stream.next_in = area.InputBuffer.get();
    stream.avail_in = got ? area.InputCount + 1u : 0u;
    return got;
  };
  refill();
  int flush = Z_NO_FLUSH;
  int32_t r = Z_OK;
  // Decoded into the target behind BytesWritten and not yet committed: less than a window.
  uint64_t pending = 0;
  while (area.DirectOutput != nullptr && r != Z_STREAM_END) {
    const uint64_t room =
        std::min(DirectRoom(area) / kExtractBlockSize, kMaxDirectRunWindows) * kExtractBlockSize;
    if (room == 0) break;  // nothing pending then: it lies in a window the room holds
    if (stream.avail_in == 0 && flush == Z_NO_FLUSH && !refill()) flush = Z_FINISH;
    // Asked for anew each time: a progress handler may have moved the stream's bytes.
    uint8_t* start = DirectBytes(area) + area.BytesWritten;
    stream.next_out = start + pending;
    stream.avail_out = static_cast<uInt>(room - pending);
    r = inflate(&stream, flush);
    const auto produced = static_cast<uint64_t>(stream.next_out - start);
    // The windows a flush would have written by now; at the end of the data also the last.
    const uint64_t whole =
        r == Z_STREAM_END ? produced : produced / kExtractBlockSize * kExtractBlockSize;
    for (uint64_t done = 0; done < whole;) {
      const auto n = static_cast<int32_t>(std::min<uint64_t>(whole - done, kExtractBlockSize));
      CommitOutput(start + done, n);
      done += static_cast<uint64_t>(n);
    }
    CheckZLibResult(r);
    pending = produced - whole;
  }
  PositionBehindDirectBytes(area);
  stream.next_out = area.OutputBuffer.get();
  stream.avail_out = kExtractBlockSize;
  while (r != Z_STREAM_END) {
    if (stream.avail_in == 0 && flush == Z_NO_FLUSH && !refill()) flush = Z_FINISH;
    r = CheckZLibResult(inflate(&stream, flush));
    if (stream.avail_out == 0 || r == Z_STREAM_END) {
      area.OutputCount = static_cast<uint16_t>(kExtractBlockSize - stream.avail_out);
      FlushOutput();
      stream.next_out = area.OutputBuffer.get();
      stream.avail_out = kExtractBlockSize;
    }
  }
}

void TZipReader::DiscountSkippedEntry() {
  const uint64_t size = WorkEntry()->GetUncompressedSize();
  FTotalUncompressedSize -= static_cast<int64_t>(std::min(size, kMaxSigned));
  --FWorkArea->SelectedCount;
}

void TZipReader::UpdateCrc32(const uint8_t* Buffer, int32_t Count) {
  if (Count > 0) FRunningCrc = Crc32Update(FRunningCrc, Buffer, static_cast<size_t>(Count));
}

// The older methods: each decoder reads and writes only through the pipeline's refill and flush.
void TZipReader::UnshrinkEntry() {
  TLegacyIo io{*FWorkArea, [this](uint16_t& b) { return RefillInput(b); },
               [this] { FlushOutput(); }};
  Unshrink(io);
}

void TZipReader::UnreduceEntry() {
  TLegacyIo io{*FWorkArea, [this](uint16_t& b) { return RefillInput(b); },
               [this] { FlushOutput(); }};
  Unreduce(io, WorkEntry()->DecodeMethod() - 1);
}

void TZipReader::ExplodeEntry() {
  TLegacyIo io{*FWorkArea, [this](uint16_t& b) { return RefillInput(b); },
               [this] { FlushOutput(); }};
  if (Explode(io, WorkEntry()->GeneralFlags) == TLegacyResult::OutOfMemory) {
    FMessageText = LoadZipMessage(msgInflateOutOfMemory);
    ShowArchiveMessage(msgInflateOutOfMemory, FMessageText, LoadZipMessage(msgError), 0);
  }
}
