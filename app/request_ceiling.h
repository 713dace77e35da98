// The most that one request may unpack from a book. An entry can expand to any size (a
// decompression bomb), and the reader extracts whatever it is asked for; the application puts
// the ceiling between the reader and the memory that receives the entry, so that the
// extraction stops as soon as the output passes it.
//
//   TCeilingStream capped(&stream, RequestCeiling());
//   try {
//     reader.ExtractEntryToStream(&capped, index);
//   } catch (const EEntryTooLarge&) {
//     // the stream was emptied: the request is answered with nothing
//   }
#pragma once

#include <cstdint>

#include "platform/rtl/ceiling_stream.h"

// 512 MiB, and never more than a quarter of the machine's physical memory.
int64_t RequestCeiling();
// Tests put a small ceiling in place; 0 brings the default back.
void SetRequestCeiling(int64_t bytes);

// What the ceiling stream raises when a request passes it.
using EEntryTooLarge = EStreamTooLarge;
