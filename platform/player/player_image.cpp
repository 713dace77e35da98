/*
 * Packs files into one byte string and reads it back. The two functions mirror each other field by
 * field, so a change to the order or width of a field must be made in both. Unpacking walks the
 * bytes through TReader, whose position moves only after a successful length check, and it copies
 * names but not data.
 */
#include "platform/player/player_image.h"

#include <cstdint>
#include <stdexcept>

namespace {

constexpr char kMagic[] = "PLAYIMG1";
constexpr size_t kMagicSize = 8;

void PutLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads from an untrusted blob: every length is checked against what is left.
class TReader {
 public:
  explicit TReader(std::string_view data) : FData(data) {}
  // FPos never passes the end, so the subtraction cannot wrap, whereas adding a large n to FPos
  // could.
  bool Left(size_t n) const { return FData.size() - FPos >= n; }
  bool LE(uint32_t& value, int bytes) {
    if (!Left(static_cast<size_t>(bytes))) return false;
    value = 0;
    // The cast through uint8_t stops bytes above 0x7F from sign-extending: 2C 01 reads as 0x2C +
    // 0x100 = 300.
    for (int i = 0; i < bytes; ++i)
      value |= static_cast<uint32_t>(static_cast<uint8_t>(FData[FPos + i])) << (8 * i);
    FPos += static_cast<size_t>(bytes);
    return true;
  }
  bool Take(size_t n, std::string_view& out) {
    if (!Left(n)) return false;
    out = FData.substr(FPos, n);
    FPos += n;
    return true;
  }
  bool AtEnd() const { return FPos == FData.size(); }

 private:
  std::string_view FData;
  size_t FPos = 0;
};

}  // namespace

std::string PackPlayerImage(const std::vector<TImageFile>& files) {
  std::string out(kMagic, kMagicSize);
  PutLE(out, static_cast<uint32_t>(files.size()), 4);
  for (const TImageFile& f : files) {
    // PutLE would silently drop the high bytes of a longer length, and the reader would then lose
    // its place.
    if (f.name.size() > 0xFFFF || f.data.size() > 0xFFFFFFFFu)
      throw std::length_error("player image: file too large: " + f.name);
    PutLE(out, static_cast<uint32_t>(f.name.size()), 2);
    out += f.name;
    PutLE(out, static_cast<uint32_t>(f.data.size()), 4);
    out += f.data;
  }
  return out;
}

bool UnpackPlayerImage(std::string_view image, std::vector<TImageEntry>& entries) {
  entries.clear();
  TReader in(image);
  std::string_view magic;
  uint32_t count = 0;
  if (!in.Take(kMagicSize, magic) || magic != std::string_view(kMagic, kMagicSize) ||
      !in.LE(count, 4))
    return false;
  // Filled aside, so that a failure halfway leaves the caller's vector empty. A false count
  // reserves nothing; it fails at the first entry that is not there.
  std::vector<TImageEntry> result;
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view name;
    TImageEntry entry;
    uint32_t name_size = 0, data_size = 0;
    if (!in.LE(name_size, 2) || !in.Take(name_size, name) || !in.LE(data_size, 4) ||
        !in.Take(data_size, entry.data))
      return false;
    entry.name = std::string(name);
    result.push_back(std::move(entry));
  }
  if (!in.AtEnd()) return false;
  entries = std::move(result);
  return true;
}
