/*
 * Reports the program's version from build-time constants, unless SetVersionReader has installed a
 * function to supply it instead.
 */
#include "platform/shell/version_info.h"

#include "platform/rtl/guarded_value.h"

namespace {

TGuardedValue<TVersionReader>& Reader() {
  static TGuardedValue<TVersionReader> reader;
  return reader;
}

bool BuildVersion(TFileVersion& version) {
  version.Major = READER_VERSION_MAJOR;
  version.Minor = READER_VERSION_MINOR;
  version.Release = READER_VERSION_RELEASE;
  version.Build = READER_VERSION_BUILD;
  version.PreRelease = READER_VERSION_PRERELEASE != 0;
  return true;
}

}  // namespace

bool ReadFileVersion(TFileVersion& version) {
  const TVersionReader reader = Reader().Get();
  // Cleared first, so an installed reader that fills only some fields leaves no values from the
  // caller's earlier use.
  version = TFileVersion{};
  return reader ? reader(version) : BuildVersion(version);
}

void SetVersionReader(TVersionReader reader) { Reader().Set(std::move(reader)); }
