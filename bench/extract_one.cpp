// One request as its own process, for extract_bench's whole-process timing against `unzip -p`:
// read the directory, look the path up as the application does, extract the entry to stdout.
// Links only the reader, so that the process pays for nothing the application does not load.
//
//   extract_one <archive> <entry path with "/">
#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/zip_reader.h"
#include "platform/rtl/streams.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: extract_one <archive> <entry>\n");
    return 2;
  }
  TZipReader reader(nullptr);
  reader.SetZipName(argv[1]);
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  std::string wanted = argv[2];
  std::replace(wanted.begin(), wanted.end(), '/', '\\');
  for (int32_t i = 0; i < reader.EntryCount(); ++i) {
    if (reader.EntryPath(i) != wanted) continue;
    TMemoryStream out;
    reader.ExtractEntryToStream(&out, i);
    std::fwrite(out.Memory(), 1, static_cast<size_t>(out.Size()), stdout);
    return 0;
  }
  return 1;
}
