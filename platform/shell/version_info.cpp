#include "platform/shell/version_info.h"

#include <mutex>

namespace {

std::mutex& ReaderMutex() {
  static std::mutex m;
  return m;
}

TVersionReader& Reader() {
  static TVersionReader reader;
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
  TVersionReader reader;
  {
    std::lock_guard<std::mutex> lock(ReaderMutex());
    reader = Reader();
  }
  version = TFileVersion{};
  return reader ? reader(version) : BuildVersion(version);
}

void SetVersionReader(TVersionReader reader) {
  std::lock_guard<std::mutex> lock(ReaderMutex());
  Reader() = std::move(reader);
}
