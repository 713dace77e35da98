// Builds zip archives byte by byte for tests: well-formed ones, and crafted ones in which any
// field holds any value.
//
//   ArchiveWriter w;
//   w.Add("docs/a.txt", "hello");                        // stored
//   Entry& b = w.Add("b.bin", std::string(5000, 'x'), 8);  // deflated with zlib
//   b.DataDescriptor = true;                              // sizes and CRC behind the data
//   b.Central.Crc = 0;                                    // and a wrong CRC in the directory
//   w.End().Comment = "archive comment";
//   Bytes zip = w.Build();                                // w.Offsets() says where each part lies
//   PatchLE16(zip, w.Offsets().End + 10, 7);              // total entries := 7
//   TempFile file(zip);                                   // file.Path(), removed at scope end
//
// Every value left unset is computed from the content; an override is written as given, with no
// check. Bytes is a std::string holding raw bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ziptest {

using Bytes = std::string;

// Little-endian integers: append to the end, or overwrite at an offset (which must be inside).
void PutLE16(Bytes& out, uint16_t value);
void PutLE32(Bytes& out, uint32_t value);
void PutLE64(Bytes& out, uint64_t value);
void PatchLE16(Bytes& bytes, size_t offset, uint16_t value);
void PatchLE32(Bytes& bytes, size_t offset, uint32_t value);
void PatchLE64(Bytes& bytes, size_t offset, uint64_t value);
uint16_t GetLE16(const Bytes& bytes, size_t offset);
uint32_t GetLE32(const Bytes& bytes, size_t offset);
uint64_t GetLE64(const Bytes& bytes, size_t offset);

// Breaking a good archive.
void FlipByte(Bytes& bytes, size_t offset, uint8_t mask = 0xFF);
void Truncate(Bytes& bytes, size_t size);

uint32_t Crc32Of(std::string_view data);
// Raw deflate (no zlib header), as method 8 stores it.
Bytes DeflateRaw(std::string_view data, int level = 6);
// MS-DOS date (high word) and time (low word); seconds are stored halved.
uint32_t MakeDosDateTime(int year, int month, int day, int hour, int minute, int second);

// Extra fields, each with its 4-byte tag and size header.
Bytes ExtraField(uint16_t tag, std::string_view data);
struct Zip64Values {  // written in the format's order, only those set
  std::optional<uint64_t> Uncompressed;
  std::optional<uint64_t> Compressed;
  std::optional<uint64_t> Offset;
  std::optional<uint32_t> Disk;
};
Bytes Zip64Extra(const Zip64Values& values);
Bytes AesExtra(uint8_t strength, uint16_t actual_method, uint16_t vendor_version = 2);
Bytes UnicodePathExtra(std::string_view utf8_path, uint32_t name_crc, uint8_t version = 1);

// Field values that replace the computed ones in one header. Unset: computed.
struct HeaderOverrides {
  std::optional<uint32_t> Signature;
  std::optional<uint16_t> VersionMadeBy;  // central record only
  std::optional<uint16_t> VersionNeeded;
  std::optional<uint16_t> Flags;
  std::optional<uint16_t> Method;
  std::optional<uint32_t> DosTime;
  std::optional<uint32_t> Crc;
  std::optional<uint32_t> CompressedSize;
  std::optional<uint32_t> UncompressedSize;
  std::optional<uint16_t> NameLength;
  std::optional<uint16_t> ExtraLength;
  std::optional<uint16_t> CommentLength;   // central record only
  std::optional<uint16_t> DiskNumberStart; // central record only
  std::optional<uint32_t> RelativeOffset;  // central record only
  std::optional<std::string> Name;         // stored name bytes, instead of Entry::Name
};

struct Entry {
  std::string Name;  // stored as given ("/" separators)
  std::string Data;  // the uncompressed content; its CRC and size go into the headers
  uint16_t Method = 0;  // 0 stored, 8 deflated here; others need Payload
  std::optional<Bytes> Payload;  // written as the entry's data instead of compressing Data
  uint16_t Flags = 0;
  uint32_t DosTime = 0x50226126;  // 2020-01-02 12:09:12
  uint16_t VersionMadeBy = 20;    // host 0 (MS-DOS), version 2.0
  uint16_t VersionNeeded = 20;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0x20;
  uint16_t DiskNumberStart = 0;
  Bytes LocalExtra;
  Bytes CentralExtra;
  std::string Comment;
  // Sizes (and in the directory the offset) as markers with a Zip64 field put before the
  // extra blocks above; the data descriptor then carries 8-byte sizes.
  bool Zip64 = false;
  // Flag bit 3; zeros for CRC and sizes in the local header, the values behind the data.
  bool DataDescriptor = false;
  bool DescriptorSignature = true;
  bool WriteLocal = true;    // false: only the central record (its offset then points nowhere)
  bool WriteCentral = true;  // false: only the local header and data
  Bytes Before;              // raw bytes written just before the local header
  HeaderOverrides Local;
  HeaderOverrides Central;
};

struct EndOptions {
  std::string Comment;
  bool WriteEnd = true;
  // A Zip64 end record and locator before the end record. With Markers the end record's
  // counts, disks and offset hold 0xFFFF / 0xFFFFFFFF so that only the Zip64 values count.
  bool Zip64 = false;
  bool Markers = false;
  Bytes BeforeCentral;  // raw bytes between the last entry and the central directory
  Bytes Trailing;       // bytes after the end record's comment
  // End record fields. Unset: computed.
  std::optional<uint32_t> Signature;
  std::optional<uint16_t> ThisDisk, StartDisk, EntriesThisDisk, TotalEntries, CommentLength;
  std::optional<uint32_t> CentralSize, CentralOffset;
  // Zip64 end record fields.
  std::optional<uint32_t> Zip64Signature;
  std::optional<uint64_t> Zip64RecordSize;
  std::optional<uint32_t> Zip64ThisDisk, Zip64StartDisk;
  std::optional<uint64_t> Zip64EntriesThisDisk, Zip64TotalEntries, Zip64CentralSize,
      Zip64CentralOffset;
  Bytes Zip64Extensible;  // behind the 56 fixed bytes; RecordSize counts it
  // Locator fields.
  std::optional<uint32_t> LocatorSignature, LocatorDisk, LocatorTotalDisks;
  std::optional<uint64_t> LocatorOffset;
};

// Where Build put each part, as archive offsets.
struct ArchiveOffsets {
  std::vector<uint64_t> Local;    // local header of each entry (also for entries not written)
  std::vector<uint64_t> Data;     // first data byte of each entry
  std::vector<uint64_t> Central;  // central record of each entry
  uint64_t CentralStart = 0;
  uint64_t CentralSize = 0;
  uint64_t Zip64End = 0;  // 0 when not written
  uint64_t Locator = 0;   // 0 when not written
  uint64_t End = 0;
};

// Puts crc into entry `index`'s local header and central record (say, after its data was
// changed on purpose, so that only the change itself is wrong). Not for data-descriptor entries.
void PatchCrc(Bytes& bytes, const ArchiveOffsets& offsets, size_t index, uint32_t crc);

class ArchiveWriter {
 public:
  // The returned entry stays valid while the writer lives; change it before Build.
  Entry& Add(std::string name, std::string data = {}, uint16_t method = 0);
  Entry& Add(Entry entry);
  // Raw bytes before the first entry (a self-extractor stub, say); offsets count them.
  void SetPrefix(Bytes prefix) { prefix_ = std::move(prefix); }
  EndOptions& End() { return end_; }
  Entry& At(size_t index) { return entries_.at(index); }
  size_t Count() const { return entries_.size(); }

  Bytes Build();
  const ArchiveOffsets& Offsets() const { return offsets_; }

 private:
  std::deque<Entry> entries_;
  Bytes prefix_;
  EndOptions end_;
  ArchiveOffsets offsets_;
};

// A file holding the bytes, in the temporary folder; removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes, const std::string& suffix = ".zip");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

Bytes ReadFileBytes(const std::string& path);
// Writes the bytes to path, making its folder first.
void WriteFile(const std::string& path, const Bytes& bytes);
// How many files the process has open now, its standard streams included.
int OpenFileCount();

// A fresh folder under the temporary folder, removed with everything in it at scope end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The archive w builds, cut before each offset of cuts (ascending, none past the end record)
// into the disks of a split set: every central record names its entry's disk and offset there,
// the end record the last disk and where the directory starts. The disks, first to last.
std::vector<Bytes> CutIntoDisks(ArchiveWriter& w, const std::vector<uint64_t>& cuts);
// Writes the disks as a split set named as zip tools name the parts: stem.z01, ... and stem.zip
// for the last, or with `classic` stem.001, stem.002, ...; the paths, first to last.
std::vector<std::string> WriteSplitSet(const std::string& stem, const std::vector<Bytes>& disks,
                                       bool classic = false);

// The third-party archives folder (READER_CORPUS_DIR), or nothing when it is missing.
std::optional<std::string> CorpusDir();

}  // namespace ziptest
