/*
 * Returns the test value while one above zero is set, otherwise a limit worked out on the first
 * call and kept for the run.
 */
#include "app/request_ceiling.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr int64_t kDefaultCeiling = int64_t{512} << 20;

std::atomic<int64_t> CeilingForTests{0};

int64_t QuarterOfPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kDefaultCeiling;
  // Divides first to keep the product small; up to three pages are dropped.
  return static_cast<int64_t>(pages) / 4 * page_size;
}

}  // namespace

int64_t RequestCeiling() {
  if (const int64_t set = CeilingForTests.load(); set > 0) return set;
  static const int64_t ceiling = std::min(kDefaultCeiling, QuarterOfPhysicalMemory());
  return ceiling;
}

void SetRequestCeiling(int64_t bytes) { CeilingForTests.store(std::max<int64_t>(bytes, 0)); }
