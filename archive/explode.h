// Method 6, "imploded": literals, lengths and distances coded with Shannon-Fano trees whose
// lengths open the entry's data, over a 4 KB or 8 KB dictionary. Flag bit 1 (value 2) of the
// entry selects the 8 KB dictionary, flag bit 2 (value 4) the coded literals (three trees;
// without it literals are plain bytes and matches are one byte shorter).
//
//   TLegacyIo io{area, refill, flush};                  // see legacy_output.h
//   TLegacyResult r = Explode(io, entry.GeneralFlags);   // Done once the entry's size is produced
//
// A tree that cannot be read or built ends the entry before anything is written; an invalid
// code ends it at once, dropping what the window holds. The count of bytes to produce is the
// low 32 bits of Area.EntryUncompressedSize read as a signed number.
#pragma once

#include <cstdint>

#include "archive/legacy_output.h"

TLegacyResult Explode(TLegacyIo& io, uint16_t flags);
