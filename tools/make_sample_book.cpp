// Writes the sample book: make_sample_book <output.ovx>
#include <cstdio>
#include <exception>

#include "tools/sample_book.h"
#include "tools/zip_writer.h"

// Builds every entry in memory before opening the output, so an exception while building leaves no
// file; returns 2 for a wrong argument count, 1 for failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.ovx>\n", argv[0]);
    return 2;
  }
  try {
    if (!WriteBytesToFile(argv[1], BuildZipArchive(SampleBookEntries()))) {
      std::perror(argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_book: %s\n", e.what());
    return 1;
  }
  return 0;
}
