// Methods 2 to 5, "reduced" with compression factors 1 to 4: every byte is coded against the
// set of bytes that followed its predecessor, and the escape byte 144 introduces a length and
// a distance into a 16 KB window.
//
//   TLegacyIo io{area, refill, flush};          // see legacy_output.h
//   TLegacyResult r = Unreduce(io, method - 1);  // Done once the entry's size is produced
//
// The count of bytes to produce is the low 32 bits of Area.EntryUncompressedSize read as a
// signed number; nothing is produced when it is 0 or negative.
#pragma once

#include "archive/legacy_output.h"

TLegacyResult Unreduce(TLegacyIo& io, int32_t factor);
