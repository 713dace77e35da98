/*
 * Builds ZIP archives in memory in which nearly every header field can be overridden, so tests can
 * make both well-formed and damaged ones. Build first derives the correct values of each entry,
 * then writes local headers with their data, the central directory and the end records, noting
 * where each part starts. Those offsets are what the patching and disk-cutting functions work
 * from, so they fit only the bytes of the latest Build. The rest puts such bytes into temporary
 * files and folders and reads files back.
 */
#include "tests/support/archive_writer.h"

#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ziptest {

namespace {

// Signatures are written low byte first, so 0x04034b50 starts a local header with the bytes "PK",
// 3, 4.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// All ones in a size, offset or count field tell the reader to look for the value in the Zip64
// structures.
constexpr uint32_t kMarker32 = 0xFFFFFFFF;
constexpr uint16_t kMarker16 = 0xFFFF;

// Presence decides, not the value: an override of 0 still replaces the computed number.
template <typename T>
T Or(const std::optional<T>& value, T computed) {
  return value ? *value : computed;
}

void CheckRange(const Bytes& bytes, size_t offset, size_t size) {
  // Subtracting after the first test avoids the wrap-around that offset + size could have with a
  // huge offset.
  if (offset > bytes.size() || bytes.size() - offset < size) {
    throw std::out_of_range("archive_writer: offset outside the bytes");
  }
}

void PatchLE(Bytes& bytes, size_t offset, uint64_t value, int size) {
  CheckRange(bytes, offset, size);
  // The low byte goes first: 0x1234 in two bytes is stored as 34 12.
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

uint64_t GetLE(const Bytes& bytes, size_t offset, int size) {
  CheckRange(bytes, offset, size);
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    // The step through uint8_t prevents sign extension; a char holding 0x80 would otherwise set
    // all higher bits too.
    value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

void AppendLE(Bytes& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

uint16_t Len16(size_t size) { return static_cast<uint16_t>(size); }

struct Computed {
  Bytes payload;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  uint16_t flags = 0;
};

// Derives what an honest header would say. A given Payload is used as it stands, while checksum
// and uncompressed size still come from Data, so the two can be made to disagree. Methods other
// than 8 store Data unchanged.
Computed Compute(const Entry& e) {
  Computed c;
  if (e.Payload) {
    c.payload = *e.Payload;
  } else if (e.Method == 8) {
    c.payload = DeflateRaw(e.Data);
  } else {
    c.payload = e.Data;
  }
  c.crc = Crc32Of(e.Data);
  c.compressed = c.payload.size();
  c.uncompressed = e.Data.size();
  // Bit 3 announces that checksum and sizes follow the data in a descriptor.
  c.flags = static_cast<uint16_t>(e.Flags | (e.DataDescriptor ? 0x0008 : 0));
  return c;
}

void WriteLocal(Bytes& out, const Entry& e, const Computed& c) {
  const HeaderOverrides& o = e.Local;
  const std::string name = Or(o.Name, e.Name);
  Bytes extra;
  if (e.Zip64) {
    Zip64Values values;
    // With a descriptor the real sizes come after the data, so the extra field holds zeros here.
    values.Uncompressed = e.DataDescriptor ? 0 : c.uncompressed;
    values.Compressed = e.DataDescriptor ? 0 : c.compressed;
    extra += Zip64Extra(values);
  }
  extra += e.LocalExtra;
  // Zip64 takes precedence over the descriptor: the header then shows the marker, not 0.
  const uint32_t size_c = e.Zip64 ? kMarker32 : e.DataDescriptor ? 0 : uint32_t(c.compressed);
  const uint32_t size_u = e.Zip64 ? kMarker32 : e.DataDescriptor ? 0 : uint32_t(c.uncompressed);
  PutLE32(out, Or(o.Signature, kLocalSignature));
  PutLE16(out, Or(o.VersionNeeded, e.VersionNeeded));
  PutLE16(out, Or(o.Flags, c.flags));
  PutLE16(out, Or(o.Method, e.Method));
  PutLE32(out, Or(o.DosTime, e.DosTime));
  PutLE32(out, Or(o.Crc, e.DataDescriptor ? 0u : c.crc));
  PutLE32(out, Or(o.CompressedSize, size_c));
  PutLE32(out, Or(o.UncompressedSize, size_u));
  // The length follows the overridden name if there is one; overriding NameLength changes only
  // this number, not the bytes written.
  PutLE16(out, Or(o.NameLength, Len16(name.size())));
  PutLE16(out, Or(o.ExtraLength, Len16(extra.size())));
  out += name;
  out += extra;
}

// Uses the computed values, untouched by header overrides. With its signature it takes 16 bytes,
// or 24 for Zip64, whose sizes are 8 bytes wide.
void WriteDescriptor(Bytes& out, const Entry& e, const Computed& c) {
  if (e.DescriptorSignature) PutLE32(out, kDescriptorSignature);
  PutLE32(out, c.crc);
  const int size = e.Zip64 ? 8 : 4;
  AppendLE(out, c.compressed, size);
  AppendLE(out, c.uncompressed, size);
}

void WriteCentral(Bytes& out, const Entry& e, const Computed& c, uint64_t local_offset) {
  const HeaderOverrides& o = e.Central;
  const std::string name = Or(o.Name, e.Name);
  Bytes extra;
  if (e.Zip64) {
    Zip64Values values;
    // The central directory is written after all data, so it holds the real sizes even for an
    // entry with a descriptor.
    values.Uncompressed = c.uncompressed;
    values.Compressed = c.compressed;
    values.Offset = local_offset;
    extra += Zip64Extra(values);
  }
  extra += e.CentralExtra;
  PutLE32(out, Or(o.Signature, kCentralSignature));
  PutLE16(out, Or(o.VersionMadeBy, e.VersionMadeBy));
  PutLE16(out, Or(o.VersionNeeded, e.VersionNeeded));
  PutLE16(out, Or(o.Flags, c.flags));
  PutLE16(out, Or(o.Method, e.Method));
  PutLE32(out, Or(o.DosTime, e.DosTime));
  PutLE32(out, Or(o.Crc, c.crc));
  PutLE32(out, Or(o.CompressedSize, e.Zip64 ? kMarker32 : uint32_t(c.compressed)));
  PutLE32(out, Or(o.UncompressedSize, e.Zip64 ? kMarker32 : uint32_t(c.uncompressed)));
  PutLE16(out, Or(o.NameLength, Len16(name.size())));
  PutLE16(out, Or(o.ExtraLength, Len16(extra.size())));
  PutLE16(out, Or(o.CommentLength, Len16(e.Comment.size())));
  PutLE16(out, Or(o.DiskNumberStart, e.DiskNumberStart));
  PutLE16(out, e.InternalAttributes);
  PutLE32(out, e.ExternalAttributes);
  PutLE32(out, Or(o.RelativeOffset, e.Zip64 ? kMarker32 : uint32_t(local_offset)));
  out += name;
  out += extra;
  out += e.Comment;
}

}  // namespace

void PutLE16(Bytes& out, uint16_t value) { AppendLE(out, value, 2); }
void PutLE32(Bytes& out, uint32_t value) { AppendLE(out, value, 4); }
void PutLE64(Bytes& out, uint64_t value) { AppendLE(out, value, 8); }
void PatchLE16(Bytes& bytes, size_t offset, uint16_t value) { PatchLE(bytes, offset, value, 2); }
void PatchLE32(Bytes& bytes, size_t offset, uint32_t value) { PatchLE(bytes, offset, value, 4); }
void PatchLE64(Bytes& bytes, size_t offset, uint64_t value) { PatchLE(bytes, offset, value, 8); }
uint16_t GetLE16(const Bytes& bytes, size_t offset) {
  return static_cast<uint16_t>(GetLE(bytes, offset, 2));
}
uint32_t GetLE32(const Bytes& bytes, size_t offset) {
  return static_cast<uint32_t>(GetLE(bytes, offset, 4));
}
uint64_t GetLE64(const Bytes& bytes, size_t offset) { return GetLE(bytes, offset, 8); }

// Flipping again with the same mask restores the byte; a mask of 0 changes nothing.
void FlipByte(Bytes& bytes, size_t offset, uint8_t mask) {
  CheckRange(bytes, offset, 1);
  bytes[offset] = static_cast<char>(bytes[offset] ^ mask);
}

// Only shortens; a size at or beyond the end leaves the bytes alone.
void Truncate(Bytes& bytes, size_t size) {
  if (size < bytes.size()) bytes.resize(size);
}

// The checksum sits 14 bytes into a local header and 16 into a central one, which has an extra
// version field of two bytes. Both headers must have been written, since Build records 0 for a
// central header that was left out.
void PatchCrc(Bytes& bytes, const ArchiveOffsets& offsets, size_t index, uint32_t crc) {
  PatchLE32(bytes, offsets.Local.at(index) + 14, crc);
  PatchLE32(bytes, offsets.Central.at(index) + 16, crc);
}

uint32_t Crc32Of(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes 32-bit lengths; feed large inputs in pieces.
  while (!data.empty()) {
    const size_t piece = std::min<size_t>(data.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(piece));
    data.remove_prefix(piece);
  }
  return static_cast<uint32_t>(crc);
}

Bytes DeflateRaw(std::string_view data, int level) {
  // Negative window bits ask zlib for a raw stream without its own header and checksum, as ZIP
  // stores it.
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("archive_writer: deflateInit2 failed");
  }
  // deflateBound gives room for the worst case, so a single call with Z_FINISH can complete the
  // stream.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // The state is released before the result is checked, so the throw below does not leak it.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("archive_writer: deflate failed");
  return out;
}

// Packs the date into the high half and the time into the low half. 2024-03-05 10:20:30 gives
// 0x5865 and 0x528F, together 0x5865528F. Seconds are kept in steps of two, so 31 is stored like
// 30.
uint32_t MakeDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | (time & 0xFFFF);
}

Bytes ExtraField(uint16_t tag, std::string_view data) {
  Bytes out;
  PutLE16(out, tag);
  // The length counts the data alone, not the four bytes of tag and length.
  PutLE16(out, Len16(data.size()));
  out += data;
  return out;
}

// The order is fixed and absent values take no space; a reader knows which are there from the
// markers in the header. Two sizes give 16 bytes of data, and an offset makes it 24.
Bytes Zip64Extra(const Zip64Values& values) {
  Bytes data;
  if (values.Uncompressed) PutLE64(data, *values.Uncompressed);
  if (values.Compressed) PutLE64(data, *values.Compressed);
  if (values.Offset) PutLE64(data, *values.Offset);
  if (values.Disk) PutLE32(data, *values.Disk);
  return ExtraField(0x0001, data);
}

Bytes AesExtra(uint8_t strength, uint16_t actual_method, uint16_t vendor_version) {
  Bytes data;
  PutLE16(data, vendor_version);
  data += "AE";
  data.push_back(static_cast<char>(strength));
  PutLE16(data, actual_method);
  return ExtraField(0x9901, data);
}

// The checksum of the plain name comes from the caller, so a test can pass one that does not
// match.
Bytes UnicodePathExtra(std::string_view utf8_path, uint32_t name_crc, uint8_t version) {
  Bytes data;
  data.push_back(static_cast<char>(version));
  PutLE32(data, name_crc);
  data += utf8_path;
  return ExtraField(0x7075, data);
}

Entry& ArchiveWriter::Add(std::string name, std::string data, uint16_t method) {
  Entry e;
  e.Name = std::move(name);
  e.Data = std::move(data);
  e.Method = method;
  return Add(std::move(e));
}

// Returns the stored entry, so a caller can still set its fields before Build.
Entry& ArchiveWriter::Add(Entry entry) {
  entries_.push_back(std::move(entry));
  return entries_.back();
}

Bytes ArchiveWriter::Build() {
  // Starting from empty offsets lets Build run again after entries were changed.
  offsets_ = ArchiveOffsets{};
  Bytes out = prefix_;
  std::vector<Computed> computed;
  for (const Entry& e : entries_) {
    computed.push_back(Compute(e));
    const Computed& c = computed.back();
    out += e.Before;
    // Taken after Before, so it points at the header itself. Without a local header the payload is
    // left out as well, and Local and Data are equal.
    offsets_.Local.push_back(out.size());
    if (e.WriteLocal) WriteLocal(out, e, c);
    offsets_.Data.push_back(out.size());
    if (e.WriteLocal) {
      out += c.payload;
      if (e.DataDescriptor) WriteDescriptor(out, e, c);
    }
  }

  const EndOptions& end = end_;
  out += end.BeforeCentral;
  offsets_.CentralStart = out.size();
  uint64_t count = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    // The 0 keeps this list in step with the entries, so one index fits all offset lists.
    offsets_.Central.push_back(e.WriteCentral ? out.size() : 0);
    if (!e.WriteCentral) continue;
    WriteCentral(out, e, computed[i], offsets_.Local[i]);
    ++count;
  }
  offsets_.CentralSize = out.size() - offsets_.CentralStart;
  const uint64_t central_size = offsets_.CentralSize;
  const uint64_t central_offset = offsets_.CentralStart;

  if (end.Zip64) {
    offsets_.Zip64End = out.size();
    PutLE32(out, Or(end.Zip64Signature, kZip64EndSignature));
    // The record size leaves out the signature and the size field itself: 56 fixed bytes less 12
    // is 44.
    PutLE64(out, Or(end.Zip64RecordSize, uint64_t(44 + end.Zip64Extensible.size())));
    PutLE16(out, 45);
    PutLE16(out, 45);
    PutLE32(out, Or(end.Zip64ThisDisk, 0u));
    PutLE32(out, Or(end.Zip64StartDisk, 0u));
    PutLE64(out, Or(end.Zip64EntriesThisDisk, count));
    PutLE64(out, Or(end.Zip64TotalEntries, count));
    PutLE64(out, Or(end.Zip64CentralSize, central_size));
    PutLE64(out, Or(end.Zip64CentralOffset, central_offset));
    out += end.Zip64Extensible;
    offsets_.Locator = out.size();
    PutLE32(out, Or(end.LocatorSignature, kLocatorSignature));
    PutLE32(out, Or(end.LocatorDisk, 0u));
    PutLE64(out, Or(end.LocatorOffset, offsets_.Zip64End));
    PutLE32(out, Or(end.LocatorTotalDisks, 1u));
  }

  if (end.WriteEnd) {
    // Markers do not depend on the Zip64 record being written, so an end record can point to one
    // that is not there. Single overrides still win.
    const bool m = end.Markers;
    offsets_.End = out.size();
    PutLE32(out, Or(end.Signature, kEndSignature));
    PutLE16(out, Or(end.ThisDisk, m ? kMarker16 : uint16_t(0)));
    PutLE16(out, Or(end.StartDisk, m ? kMarker16 : uint16_t(0)));
    PutLE16(out, Or(end.EntriesThisDisk, m ? kMarker16 : uint16_t(count)));
    PutLE16(out, Or(end.TotalEntries, m ? kMarker16 : uint16_t(count)));
    PutLE32(out, Or(end.CentralSize, m ? kMarker32 : uint32_t(central_size)));
    PutLE32(out, Or(end.CentralOffset, m ? kMarker32 : uint32_t(central_offset)));
    PutLE16(out, Or(end.CommentLength, Len16(end.Comment.size())));
    out += end.Comment;
  }
  out += end.Trailing;
  return out;
}

// The count includes ".", ".." and the descriptor opendir itself holds, so three open files give
// 6. It is useful for comparing two moments, not as an exact number.
int OpenFileCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TempFile::TempFile(const Bytes& bytes, const std::string& suffix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "reader-test-XXXXXX").string() + suffix;
  // mkstemps needs the six X directly before the suffix and replaces them in place, so pattern
  // then holds the real path.
  const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("archive_writer: cannot create a temporary file");
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept only part of the bytes, so the loop goes on from where it stopped.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      // The destructor does not run when the constructor throws, so the file has to be removed
      // here.
      std::remove(pattern.c_str());
      throw std::runtime_error("archive_writer: cannot write the temporary file");
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  path_ = pattern;
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("archive_writer: cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> CorpusDir() {
  const char* dir = std::getenv("READER_CORPUS_DIR");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  std::error_code ec;
  // The error code keeps a missing path from throwing; it counts as no corpus.
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return std::string(dir);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "disks-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Builds the archive whole, rewrites its disk numbers and offsets, and only then slices it. The
// cuts are ascending positions in the whole archive, and n cuts give n + 1 disks. Each entry needs
// its central header, and the end record must be present, because both are patched.
std::vector<Bytes> CutIntoDisks(ArchiveWriter& w, const std::vector<uint64_t>& cuts) {
  Bytes whole = w.Build();
  const ArchiveOffsets& off = w.Offsets();
  // A cut belongs to the disk it opens. With cuts at 100 and 250, position 99 is on disk 0, 100 on
  // disk 1, and 260 on disk 2 at offset 10.
  auto disk_of = [&](uint64_t at) {
    uint16_t disk = 0;
    while (disk < cuts.size() && cuts[disk] <= at) ++disk;
    return disk;
  };
  auto on_disk = [&](uint64_t at) {
    const uint16_t disk = disk_of(at);
    return static_cast<uint32_t>(disk == 0 ? at : at - cuts[disk - 1]);
  };
  for (size_t i = 0; i < w.Count(); ++i) {
    // In a central header the disk number is at 34 and the local header's offset at 42.
    PatchLE16(whole, off.Central[i] + 34, disk_of(off.Local[i]));
    PatchLE32(whole, off.Central[i] + 42, on_disk(off.Local[i]));
  }
  // Disks count from 0, so the number of cuts is also the number of the last disk, which holds the
  // end record.
  PatchLE16(whole, off.End + 4, static_cast<uint16_t>(cuts.size()));
  PatchLE16(whole, off.End + 6, disk_of(off.CentralStart));
  PatchLE32(whole, off.End + 16, on_disk(off.CentralStart));
  std::vector<Bytes> disks;
  uint64_t from = 0;
  for (uint64_t cut : cuts) {
    disks.push_back(whole.substr(from, cut - from));
    from = cut;
  }
  disks.push_back(whole.substr(from));
  return disks;
}

std::vector<std::string> WriteSplitSet(const std::string& stem, const std::vector<Bytes>& disks,
                                       bool classic) {
  std::vector<std::string> paths;
  for (size_t n = 1; n <= disks.size(); ++n) {
    char ext[16];
    // Three disks become .001, .002, .003 in the classic form, otherwise .z01, .z02, .zip. A
    // single disk in the second form is just .zip.
    if (classic)
      std::snprintf(ext, sizeof ext, ".%03zu", n);
    else if (n == disks.size())
      std::snprintf(ext, sizeof ext, ".zip");
    else
      std::snprintf(ext, sizeof ext, ".z%02zu", n);
    paths.push_back(stem + ext);
    WriteFile(paths.back(), disks[n - 1]);
  }
  return paths;
}

}  // namespace ziptest
