#include "archive/record_blocks.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {


}  // namespace

void* AllocateRecordBlock(size_t& bytes) {
  void* memory = nullptr;
  if (bytes >= kRecordHugePage) {
    bytes = (bytes + kRecordHugePage - 1) / kRecordHugePage * kRecordHugePage;
    memory = std::aligned_alloc(kRecordHugePage, bytes);
    if (memory != nullptr) ::madvise(memory, bytes, MADV_HUGEPAGE);
  } else {
    memory = std::malloc(bytes);
  }
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void FreeRecordBlock(void* block) { std::free(block); }
