// Writes a plain zip archive in memory: local records, the central directory and the end record,
// stored or deflated entries, fixed time stamps so that the same input gives the same bytes.
//
//   std::vector<TZipWriterEntry> entries = {{"book.swf", movie}, {"files/config.xml", xml}};
//   std::vector<uint8_t> zip = BuildZipArchive(entries);
//   WriteBytesToFile("/tmp/book.ovx", zip);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TZipWriterEntry {
  std::string name;            // stored as given ("/" between folders)
  std::vector<uint8_t> data;
  bool deflate = true;         // false stores the bytes as they are
};

std::vector<uint8_t> BuildZipArchive(const std::vector<TZipWriterEntry>& entries);

// Writes through a temporary file beside the target and renames it; false when anything failed.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
