// Extraction of every entry of any bytes to memory and to a memory stream: once without a
// password, and when an entry is encrypted once more with the one most archives of the corpus
// use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath("book.zip");
  fuzz::WriteBytes(path, {reinterpret_cast<const char*>(data), size});
  if (fuzz::ReadAndExtract(path, {})) fuzz::ReadAndExtract(path, "password");
  return 0;
}
