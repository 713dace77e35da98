// Method 1, "shrunk": LZW over codes of 9 to 13 bits, least significant bit first, with the
// code table cleared in part on request (code 256, subcode 2) and widened on request (code
// 256, subcode 1).
//
//   TLegacyIo io{area, refill, flush};     // see legacy_output.h
//   TLegacyResult r = Unshrink(io);         // Done at the end of the compressed data
//
// Decoding runs until the compressed data ends; the entry's size is enforced by FlushOutput.
// The code table and the decoding stack live in Area.LegacyWorkArea.
#pragma once

#include "archive/legacy_output.h"

TLegacyResult Unshrink(TLegacyIo& io);
