// Large blocks of memory for the many small records of a directory (entry records, names).
//
//   size_t bytes = 4 << 20;
//   void* block = AllocateRecordBlock(bytes);   // bytes may grow to whole huge pages
//   ...
//   FreeRecordBlock(block);
//
// A block of 2 MB or more is aligned to and rounded up to whole huge pages and asked to be
// backed by them: a directory of 100,000 entries then costs a handful of page faults, not
// thousands. The memory is not filled.
#pragma once

#include <cstddef>

// The huge page that large blocks are aligned to and rounded up to.
inline constexpr size_t kRecordHugePage = size_t{2} << 20;

// Raises std::bad_alloc when the memory cannot be had.
void* AllocateRecordBlock(size_t& bytes);
void FreeRecordBlock(void* block);
