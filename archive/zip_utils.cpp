/*
 * Forwards file, name and message calls to the platform routines, and adds drive queries, a
 * percentage and date repair of its own. The two drive queries share one path: DeviceOf turns a
 * file path into a device number, which IsRemovableDrive looks up in sysfs and GetVolumeLabel
 * compares with the links under /dev/disk/by-label. Nothing is cached, so each call asks the
 * system again, and a drive query that cannot be answered gives false or an empty label.
 */
#include "archive/zip_utils.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/rtl/files.h"
#include "platform/rtl/message_queue.h"
#include "platform/rtl/str_utils.h"

namespace {

// Entry paths separate folders with "\", host paths with "/".
constexpr std::string_view kZipDelimiters = "\\/";

// The block major number Linux gives to SCSI CD-ROM drives.
constexpr int kCdromMajor = 11;

// A missing or unreadable file gives an empty string, which IsRemovableDrive takes as a cue to try
// its next place.
std::string ReadFirstLine(const std::string& file_name) {
  std::ifstream in(file_name);
  std::string line;
  std::getline(in, line);
  return line;
}

// The device that holds path, or the folder it would lie in; false when neither can be asked.
bool DeviceOf(const std::string& path, dev_t& device) {
  struct stat st;
  if (path.empty()) return false;
  // Only one level up is tried: a missing /mnt/a/new.zip is answered by /mnt/a, but if that is
  // missing too the result is false. device is then left unset, so callers must test the result
  // before they use it.
  if (::stat(path.c_str(), &st) != 0) {
    const std::string folder = ExtractFileDir(path);
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return false;
  }
  device = st.st_dev;
  return true;
}

// Labels under /dev/disk/by-label escape blanks and other bytes as \xHH.
std::string UnescapeLabel(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // The bound makes sure that both digits exist. In "My\x20Disk" the four characters from the
    // backslash become one blank; i += 3 and the loop's own step then move past them.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      char hex[3] = {name[i + 2], name[i + 3], 0};
      char* end = nullptr;
      long value = std::strtol(hex, &end, 16);
      // Both characters must be read as hex; otherwise the backslash is copied as it is and the
      // scan goes on behind it.
      if (end == hex + 2) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

}  // namespace

bool ProcessPendingMessages() { return PumpPendingMessages(); }

bool DirExists(const std::string& folder) {
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::access(folder.c_str(), X_OK) == 0;
}

std::string CurrentFolder(int) { return GetCurrentDir(); }

bool IsRemovableDrive(const std::string& path) {
  dev_t device;
  if (!DeviceOf(path, device)) return false;
  // The number alone decides for optical drives, before sysfs is read.
  if (major(device) == kCdromMajor) return true;
  // A partition's own folder has no "removable" file; its disk, one level up, has.
  const std::string base =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  // The sysfs entry is a symbolic link, and the kernel follows it before it applies "..", so the
  // second try lands in the parent device's folder and not in /sys/dev/block. A device without
  // either file counts as fixed.
  for (const char* file : {"/removable", "/../removable"}) {
    std::string value = ReadFirstLine(base + file);
    if (!value.empty()) return value == "1";
  }
  return false;
}

std::string GetVolumeLabel(const std::string& path) {
  constexpr size_t kMaxLabel = 13;  // what a 14-character buffer holds
  dev_t device;
  if (!DeviceOf(path, device)) return std::string();
  const std::string folder = "/dev/disk/by-label";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::string();
  std::string label;
  while (dirent* item = ::readdir(dir)) {
    if (item->d_name[0] == '.') continue;
    struct stat st;
    std::string link = folder + "/" + item->d_name;
    // stat follows the link to the block device, whose own number is st_rdev; st_dev would be that
    // of the file system that holds the device node.
    if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
      label = UnescapeLabel(item->d_name);
      break;
    }
  }
  ::closedir(dir);
  // A label that is too long is dropped, not cut. The length counts bytes after unescaping, so an
  // escaped blank counts as one.
  return label.size() > kMaxLabel ? std::string() : label;
}

int ZipFileOpen(const std::string& file_name, uint32_t mode) { return FileOpen(file_name, mode); }
bool ZipDirectoryExists(const std::string& path) { return DirectoryExists(path); }
bool ZipForceDirectories(const std::string& path) { return ForceDirectories(path); }
bool ZipFileExists(const std::string& file_name) { return FileExists(file_name); }
bool ZipDeleteFile(const std::string& file_name) { return DeleteFile(file_name); }
int32_t ZipFileGetAttr(const std::string& file_name) { return FileGetAttr(file_name); }
int32_t ZipFileSetAttr(const std::string& file_name, int32_t attributes) {
  return FileSetAttr(file_name, attributes);
}
int32_t ZipFileAge(const std::string& file_name) { return FileAge(file_name); }

// strchr must not be given a null pointer, so null is answered here.
const char* ZipStrScan(const char* text, char c) { return text == nullptr ? nullptr : std::strchr(text, c); }
char* ZipStrScan(char* text, char c) { return text == nullptr ? nullptr : std::strchr(text, c); }

int ZipCompareText(std::string_view a, std::string_view b) { return CompareText(a, b); }

std::string ZipExtractFileDir(const std::string& path) { return ExtractFileDir(path, kZipDelimiters); }
std::string ZipExtractFileExt(const std::string& path) { return ExtractFileExt(path, kZipDelimiters); }
std::string ZipExtractFileName(const std::string& path) { return ExtractFileName(path, kZipDelimiters); }
std::string ZipChangeFileExt(const std::string& path, const std::string& extension) {
  return ChangeFileExt(path, extension, kZipDelimiters);
}
std::string ZipLowerCase(const std::string& text) { return AnsiLowerCase(text); }

std::string ZipExtractFolder(const std::string& path) {
  std::string dir = ZipExtractFileDir(path);
  return dir.empty() ? dir : dir + "\\";
}

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

// For total 8, done 1 is 12.5 and gives 12, while done 3 is 37.5 and gives 38: a tie goes to the
// even neighbour.
int64_t CalcPercent(int64_t total, int64_t done) {
  if (total <= 0) return 0;
  // Exact in 128 bits: done * 100 cannot overflow, and the rounding sees the true remainder.
  const __int128 numerator = static_cast<__int128>(done) * 100;
  __int128 quotient = numerator / total;
  __int128 remainder = numerator % total;
  // Division truncates toward zero, so a negative done leaves a negative remainder. With done -1
  // of 8, -12 remainder -4 becomes -13 remainder 4, a tie that then rounds to -12.
  if (remainder < 0) {  // floor, so that the remainder lies in [0, total)
    quotient -= 1;
    remainder += total;
  }
  const __int128 twice = remainder * 2;
  if (twice > total || (twice == total && (quotient & 1) != 0)) quotient += 1;
  if (quotient > 100) return 100;
  // A hugely negative done with a small total can fall below the 64-bit range, so it is held at
  // the lower limit before the cast.
  if (quotient < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(quotient);
}

// Unpacks the DOS layout, in which years count from 1980 and seconds in steps of two; the limits
// therefore are 119 for 2099 and 29 for 58 seconds. A value of 0 has month 0 and day 0, both
// raised to 1, and comes back as 0x00210000, midnight on 1 January 1980.
uint32_t RepairDosDateTime(uint32_t dos_date_time) {
  uint32_t year = dos_date_time >> 25;
  uint32_t month = (dos_date_time >> 21) & 0x0F;
  uint32_t day = (dos_date_time >> 16) & 0x1F;
  uint32_t hours = (dos_date_time >> 11) & 0x1F;
  uint32_t minutes = (dos_date_time >> 5) & 0x3F;
  uint32_t seconds = dos_date_time & 0x1F;
  bool clamped = false;
  auto clamp = [&clamped](uint32_t& field, uint32_t low, uint32_t high) {
    if (field < low) field = low, clamped = true;
    if (field > high) field = high, clamped = true;
  };
  clamp(hours, 0, 23);
  clamp(minutes, 0, 59);
  clamp(seconds, 0, 29);
  clamp(year, 0, 119);
  clamp(month, 1, 12);
  clamp(day, 1, 31);
  if (!clamped) return dos_date_time;
  return (year << 25) | (month << 21) | (day << 16) | (hours << 11) | (minutes << 5) | seconds;
}
