// The program's own version, as the build sets it (the project version, a build number and the
// pre-release flag).
//
//   TFileVersion v;
//   if (ReadFileVersion(v)) Show(v.Major, v.Minor, v.Release);
#pragma once

#include <cstdint>
#include <functional>

struct TFileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  bool PreRelease = false;
};

// False when the program carries no version information.
bool ReadFileVersion(TFileVersion& version);

// Tests replace the source of the version; the reader may raise. An empty one restores the build's.
using TVersionReader = std::function<bool(TFileVersion& version)>;
void SetVersionReader(TVersionReader reader);
