// The volume-label rule of a disk set spanned over removable media: disk n carries a label that
// ends in n written with at least three digits.
//
//   if (!DiskLabelMatches(GetVolumeLabel(path), 2)) ...   // "BACKUP002" fits disk 2, "BACKUP2" not
//
// The reader's own disk switching (OpenDisk and its helpers) is declared with TZipReader.
#pragma once

#include <cstdint>
#include <string>

// True when Label ends in Format("%3.3d", n), compared exactly; an empty or shorter label never
// fits.
bool DiskLabelMatches(const std::string& Label, int32_t n);
