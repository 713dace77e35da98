// Only what a book needs: no Zip64, no encryption, no extra fields; sizes are checked so that an
// entry too large for the 32-bit fields is refused instead of written wrong.
#include "tools/zip_writer.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace {

// 2026-01-01 12:00:00 as an MS-DOS date (high word) and time (low word).
constexpr uint16_t kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;
constexpr uint16_t kDosTime = 12 << 11;

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib: deflateInit2 failed");
  }
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("zlib: deflate did not finish");
  return out;
}

struct TWritten {
  uint32_t crc, packedSize, size, offset;
  uint16_t method;
};

// The fields shared by the local and the central record, from "version needed" on.
void PutCommonFields(std::vector<uint8_t>& out, const TWritten& w, const std::string& name) {
  PutU16(out, 20);  // version needed to extract: 2.0
  PutU16(out, 0x0800);  // general purpose flags: the name is UTF-8
  PutU16(out, w.method);
  PutU16(out, kDosTime);
  PutU16(out, kDosDate);
  PutU32(out, w.crc);
  PutU32(out, w.packedSize);
  PutU32(out, w.size);
  PutU16(out, static_cast<uint32_t>(name.size()));
  PutU16(out, 0);  // extra field length
}

}  // namespace

std::vector<uint8_t> BuildZipArchive(const std::vector<TZipWriterEntry>& entries) {
  if (entries.size() > 0xFFFF) throw std::length_error("too many entries for a plain zip");
  std::vector<uint8_t> out;
  std::vector<TWritten> written;
  for (const TZipWriterEntry& e : entries) {
    if (e.name.empty() || e.name.size() > 0xFFFF) throw std::invalid_argument("bad entry name");
    if (e.data.size() > 0xFFFFFFFEu || out.size() > 0xFFFFFFFEu) {
      throw std::length_error("entry too large for a plain zip");
    }
    std::vector<uint8_t> packed = e.deflate ? RawDeflate(e.data) : e.data;
    TWritten w{};
    w.crc = static_cast<uint32_t>(crc32(0L, e.data.data(), static_cast<uInt>(e.data.size())));
    w.packedSize = static_cast<uint32_t>(packed.size());
    w.size = static_cast<uint32_t>(e.data.size());
    w.offset = static_cast<uint32_t>(out.size());
    w.method = e.deflate ? 8 : 0;
    PutU32(out, 0x04034B50);  // local file header signature
    PutCommonFields(out, w, e.name);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), packed.begin(), packed.end());
    written.push_back(w);
  }
  uint32_t directoryStart = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    PutU32(out, 0x02014B50);  // central file header signature
    PutU16(out, 0x0314);  // made by: Unix, 2.0
    PutCommonFields(out, written[i], entries[i].name);
    PutU16(out, 0);  // comment length
    PutU16(out, 0);  // disk number start
    PutU16(out, 0);  // internal attributes
    PutU32(out, 0100644u << 16);  // external attributes: a regular file, rw-r--r--
    PutU32(out, written[i].offset);
    out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
  }
  uint32_t directorySize = static_cast<uint32_t>(out.size()) - directoryStart;
  PutU32(out, 0x06054B50);  // end of central directory signature
  PutU16(out, 0);  // this disk
  PutU16(out, 0);  // disk with the directory
  PutU16(out, static_cast<uint32_t>(entries.size()));
  PutU16(out, static_cast<uint32_t>(entries.size()));
  PutU32(out, directorySize);
  PutU32(out, directoryStart);
  PutU16(out, 0);  // comment length
  return out;
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}
