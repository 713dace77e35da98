/*
 * Wraps POSIX file calls behind handle and name based routines, and edits paths as plain text.
 * Failures come back as -1, false or an errno value; the one exception thrown here is for an empty
 * path in ForceDirectories. Lookups by name mostly go through one stat helper that treats an empty
 * name as missing. File times pass through the DOS form in local time, so they have two-second
 * steps. The path routines at the end look only at the string, and the folder routines build on
 * them.
 */
#include "platform/rtl/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

namespace {

// Follows symbolic links, so a link whose target is gone counts as missing.
bool StatOf(const std::string& name, struct stat& st) {
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

// Only the two low bits matter here; 0 and 3 both open for reading.
int AccessFlags(uint32_t mode) {
  switch (mode & 3) {
    case 1: return O_WRONLY;
    case 2: return O_RDWR;
    default: return O_RDONLY;
  }
}

}  // namespace

// The caller owns the handle and releases it with FileClose. Child programs do not inherit it
// across exec.
int FileOpen(const std::string& file_name, uint32_t mode) {
  if (file_name.empty()) return -1;
  int handle = ::open(file_name.c_str(), AccessFlags(mode) | O_CLOEXEC);
  if (handle < 0) return -1;
  struct stat st;
  // Opening a folder for reading succeeds on POSIX, so folders have to be turned away after the
  // open.
  if (::fstat(handle, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(handle);
    return -1;
  }
  return handle;
}

// An existing file loses its content at once. A new one gets mode 0666 less the process's umask.
int FileCreate(const std::string& file_name) {
  if (file_name.empty()) return -1;
  int handle = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return handle < 0 ? -1 : handle;
}

// Accepts the -1 of a failed open and does nothing.
void FileClose(int handle) {
  if (handle >= 0) ::close(handle);
}

int FileSetDate(int handle, uint32_t dos_date_time) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the second entry, the modification time, is written.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = DosDateTimeToUnix(dos_date_time);
  times[1].tv_nsec = 0;
  return ::futimens(handle, times) == 0 ? 0 : errno;
}

// Stamps from 2044 on set the top bit and come out negative, so compare with -1 and do not test
// for less than 0. No valid stamp equals -1, as its month would be 15.
int32_t FileGetDate(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return static_cast<int32_t>(UnixToDosDateTime(st.st_mtime));
}

bool FlushFileBuffers(int handle) { return ::fsync(handle) == 0; }

// Anything that is not a folder counts, including devices and pipes.
bool FileExists(const std::string& file_name) {
  struct stat st;
  return StatOf(file_name, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return StatOf(path, st) && S_ISDIR(st.st_mode);
}

// Makes one level only: false when the parent is missing or the name already exists.
bool CreateDir(const std::string& path) {
  return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

bool RemoveDir(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

bool ForceDirectories(const std::string& path) {
  if (path.empty()) throw EInOutError("Unable to create directory", 0);
  std::string dir = ExcludeTrailingPathDelimiter(path);
  if (DirectoryExists(dir)) return true;
  std::string parent = ExtractFileDir(dir);
  // Climbs until a folder exists, then creates the missing ones on the way back down. An empty
  // parent ends a relative path, and a parent equal to dir ends at the root.
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  // The second check accepts a folder that another process made in the meantime.
  return CreateDir(dir) || DirectoryExists(dir);
}

// The check follows links but unlink does not: a link to a file is removed itself and its target
// stays, while a link to a folder is refused.
bool DeleteFile(const std::string& file_name) {
  struct stat st;
  if (!StatOf(file_name, st) || S_ISDIR(st.st_mode)) return false;
  return ::unlink(file_name.c_str()) == 0;
}

// An existing file under new_name is replaced. The call fails when the two names lie on different
// file systems.
bool RenameFile(const std::string& old_name, const std::string& new_name) {
  return !old_name.empty() && !new_name.empty() && ::rename(old_name.c_str(), new_name.c_str()) == 0;
}

// Test for -1 before looking at single bits, since -1 has all of them set.
int32_t FileGetAttr(const std::string& file_name) {
  struct stat st;
  if (!StatOf(file_name, st)) return -1;
  int32_t attributes = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
  // The trailing separator goes first, so "/home/.cfg/" is examined as ".cfg" and not as an empty
  // name.
  std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(file_name));
  // A leading dot means hidden, except for the folder names "." and "..".
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= faHidden;
  return attributes;
}

// Only faReadOnly has an effect; other bits are ignored. Setting it removes write permission for
// everyone, but clearing it gives it back to the owner alone: 0664 becomes 0444 and then 0644.
int32_t FileSetAttr(const std::string& file_name, int32_t attributes) {
  struct stat st;
  if (file_name.empty()) return ENOENT;
  if (::stat(file_name.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  if (attributes & faReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  // Skipping chmod when nothing changes lets the call succeed on files the user does not own.
  if (mode == (st.st_mode & 07777)) return 0;
  return ::chmod(file_name.c_str(), mode) == 0 ? 0 : errno;
}

// Has the same negative values from 2044 on as FileGetDate.
int32_t FileAge(const std::string& file_name) {
  struct stat st;
  if (!StatOf(file_name, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int32_t>(UnixToDosDateTime(st.st_mtime));
}

int64_t FileSizeOf(const std::string& file_name) {
  struct stat st;
  if (!StatOf(file_name, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string GetCurrentDir() {
  std::vector<char> buffer(PATH_MAX);
  // Doubles the buffer while the path does not fit; another error, such as a deleted current
  // folder, gives an empty string.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool SetCurrentDir(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

// Works on the text alone and does not resolve symbolic links. "/a/./b/../c/" gives "/a/c/", and
// an empty name gives the current folder with a trailing separator.
std::string ExpandFileName(const std::string& file_name) {
  std::string path = file_name;
  if (path.empty() || path[0] != '/') path = IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to remove, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // The root needs its separator back, and a trailing one in the input is kept.
  if (out.empty() || (!path.empty() && path.back() == '/')) out += "/";
  return out;
}

std::string ExtractFileDir(const std::string& path, std::string_view delimiters) {
  size_t at = LastDelimiter(delimiters, path);
  if (at == std::string::npos) return std::string();
  // "/a" keeps its root; "a//b" keeps the first of the two separators.
  if (at == 0 || delimiters.find(path[at - 1]) != std::string_view::npos) return path.substr(0, at + 1);
  return path.substr(0, at);
}

std::string ExtractFilePath(const std::string& path, std::string_view delimiters) {
  size_t at = LastDelimiter(delimiters, path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& path, std::string_view delimiters) {
  size_t at = LastDelimiter(delimiters, path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtractFileExt(const std::string& path, std::string_view delimiters) {
  // Searching for separators and the dot together stops a dot in a folder name from counting:
  // "a.b/c" ends at "/" and has no extension. A name like ".profile" is all extension.
  size_t at = LastDelimiter(std::string(delimiters) + ".", path);
  if (at == std::string::npos || path[at] != '.') return std::string();
  return path.substr(at);
}

// The extension must bring its own dot; an empty one strips the old extension.
std::string ChangeFileExt(const std::string& path, const std::string& extension,
                          std::string_view delimiters) {
  size_t at = LastDelimiter(std::string(delimiters) + ".", path);
  if (at == std::string::npos || path[at] != '.') return path + extension;
  return path.substr(0, at) + extension;
}

// An empty path becomes "/", the root.
std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == kPathDelimiter) return path;
  return path + kPathDelimiter;
}

// Removes one separator at most and leaves "/" whole, so the root does not turn into an empty
// path.
std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  if (path.size() > 1 && path.back() == kPathDelimiter) return path.substr(0, path.size() - 1);
  return path;
}
