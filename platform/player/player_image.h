// The player's code image: the page, its bridge script and the engine's files, packed into one
// blob at build time and handed to the pack at start-up.
//
//   std::vector<TImageFile> files = {{"player.html", html}, {"engine/ruffle.js", js}};
//   std::string image = PackPlayerImage(files);
//   std::vector<TImageEntry> back;           // views into image, valid while image lives
//   if (!UnpackPlayerImage(image, back)) { /* not an image */ }
//
// Layout, all numbers little-endian: the magic "PLAYIMG1", a 32-bit file count, then per file a
// 16-bit name length, the name (UTF-8, "/" between folders), a 32-bit data length and the data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TImageFile {
  std::string name;
  std::string data;
};

// One file of an unpacked image; data points into the image's bytes.
struct TImageEntry {
  std::string name;
  std::string_view data;
};

std::string PackPlayerImage(const std::vector<TImageFile>& files);
// False when the bytes are not a whole, well-formed image; entries is then left empty.
bool UnpackPlayerImage(std::string_view image, std::vector<TImageEntry>& entries);
