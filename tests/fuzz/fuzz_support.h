// What every fuzz target shares: a scratch folder for the archive files an input becomes, a
// reader that asks nobody anything, and an extraction of every entry into bounded memory.
//
//   ScratchFile file("input.zip");
//   file.Write(data, size);
//   TZipReader reader(nullptr);
//   MakeQuiet(reader);
//   reader.SetZipName(file.Path());
//   ReadQuietly(reader);
//   ExtractAllToMemory(reader);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TZipReader;

namespace fuzz {

// The folder of this process's files, "reader-fuzz-<pid>-..." (made once, removed at exit),
// under /dev/shm when it is there so that writing the input costs no disk.
const std::string& ScratchFolder();
std::string ScratchPath(const std::string& name);
void WriteBytes(const std::string& path, std::string_view bytes);

// Notices answer Cancel without a box; a missing disk is not asked for again.
void MakeQuiet(TZipReader& reader);

// ReadDirectory, with the reader's own exception family and the file layer's errors taken as
// the expected answers to bad input.
bool ReadQuietly(TZipReader& reader);

// Most bytes one input may decode, over all its entries: a bomb is cut off here, through the
// memory output's own cancel, so that time and memory stay bounded.
constexpr int64_t kOutputBudget = int64_t{4} << 20;

// Every entry of the sorted view into a 64 KB buffer that is handed back each time it is full.
// Returns the number of entries extracted.
int ExtractAllToMemory(TZipReader& reader);

// Every entry whose declared size keeps the input within kOutputBudget, into a plain memory
// stream: the road the application takes, on which decoders write straight into the stream.
int ExtractAllToStream(TZipReader& reader);

// Reads the directory of the archive at path (rebuilt when it has no end record), then extracts
// every entry to memory and to a stream, with Password. Returns whether an entry is encrypted.
bool ReadAndExtract(const std::string& path, const std::string& Password);

// A one-entry archive whose data is payload, stored as method with the general flags given and
// the declared uncompressed size, read and extracted as ReadAndExtract does: the way to give a
// decoder raw input.
void ExtractCraftedEntry(uint16_t method, uint16_t flags, uint32_t uncompressed,
                         std::string_view payload);

// Little-endian value of up to 4 bytes at data[at], 0 past the end.
uint32_t TakeLE(const uint8_t* data, size_t size, size_t at, int bytes);

}  // namespace fuzz
