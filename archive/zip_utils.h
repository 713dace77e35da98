// The archive reader's thin layer over the platform: the message pump, folder and drive queries,
// file and name forwarders, 64-bit helpers, small string routines and DOS date-time repair.
//
//   uint32_t stamp = RepairDosDateTime(raw_stamp);       // clamp what an archive claims
//   std::string folder = ZipExtractFolder("sub\\dir\\file");   // "sub\\dir\\"
//   if (DoProcessMessages) ProcessPendingMessages();
//
// None of these keeps state or raises on its own; a forwarder passes on what its platform routine
// does. Path routines split at "\" (entry paths) and at "/" (host paths); ":" is an ordinary
// character on this platform. Host folders are POSIX paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Dispatches what waits in the calling thread's queue; true when it met (and re-posted) a quit.
bool ProcessPendingMessages();

// True when the folder exists and may be entered; the current folder is left alone.
bool DirExists(const std::string& folder);
// The process's current folder; drive numbers mean nothing here (the reader passes 0).
std::string CurrentFolder(int drive);
// True when the file system holding path (or, for a missing path, its folder) lives on a
// removable or optical device.
bool IsRemovableDrive(const std::string& path);
// The label of the file system holding path (or its folder, as above); empty when it has none,
// or one longer than 13 characters, or when it cannot be asked.
std::string GetVolumeLabel(const std::string& path);

// File and name forwarders (platform/rtl/files.h and platform/rtl/str_utils.h).
int ZipFileOpen(const std::string& file_name, uint32_t mode);   // handle, or -1
bool ZipDirectoryExists(const std::string& path);
bool ZipForceDirectories(const std::string& path);              // EInOutError for ""
bool ZipFileExists(const std::string& file_name);               // files only, not folders
bool ZipDeleteFile(const std::string& file_name);
int32_t ZipFileGetAttr(const std::string& file_name);           // -1 when missing
int32_t ZipFileSetAttr(const std::string& file_name, int32_t attributes);  // 0 or errno
int32_t ZipFileAge(const std::string& file_name);               // local DOS date-time, or -1
// The first occurrence of c in the zero-terminated text (c 0 finds the terminator), or null.
const char* ZipStrScan(const char* text, char c);
char* ZipStrScan(char* text, char c);
// 0 when equal ignoring the case of A to Z; other bytes compare by value; a prefix sorts first.
int ZipCompareText(std::string_view a, std::string_view b);
std::string ZipExtractFileDir(const std::string& path);
std::string ZipExtractFileExt(const std::string& path);
std::string ZipExtractFileName(const std::string& path);
std::string ZipChangeFileExt(const std::string& path, const std::string& extension);
// Lower case by the user's locale (UTF-8 text; bytes that are no UTF-8 stay as they are).
std::string ZipLowerCase(const std::string& text);
// ZipExtractFileDir plus "\" when that is not empty: "\\x.txt" gives "\\\\".
std::string ZipExtractFolder(const std::string& path);

int64_t Min64(int64_t a, int64_t b);
// done in whole percent of total, rounded half to even, at most 100; 0 when total <= 0.
int64_t CalcPercent(int64_t total, int64_t done);
// The value with each out-of-range field clamped; an in-range value comes back bit for bit.
uint32_t RepairDosDateTime(uint32_t dos_date_time);
