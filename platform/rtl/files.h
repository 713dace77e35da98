// Files, folders and paths of the host: POSIX paths with "/" as the only separator (":" is an
// ordinary character). The path routines take other separators when a caller needs them, as the
// archive reader does for entry paths with "\".
//
//   if (!FileExists(name)) ...
//   ForceDirectories("/tmp/out/a/b");
//   std::string dir = ExtractFileDir("/books/a.ovx");        // "/books"
//   int h = FileOpen(name, fmOpenWrite | fmShareDenyNone);   // -1 when it cannot be opened
//   FileSetDate(h, dos_stamp); FileClose(h);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kPathDelimiters = "/";
inline constexpr char kPathDelimiter = '/';

// Attribute bits as the platform reports them; read-only is the owner's missing write permission.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;

// Opens an existing file with the access of the open-mode word (bits 0-1); -1 on failure.
int FileOpen(const std::string& file_name, uint32_t mode);
// Creates or empties a file for reading and writing; -1 on failure.
int FileCreate(const std::string& file_name);
void FileClose(int handle);
// Sets the modification time from a local DOS date-time; 0 or the errno value.
int FileSetDate(int handle, uint32_t dos_date_time);
// The modification time as a local DOS date-time, -1 on failure.
int32_t FileGetDate(int handle);
// Commits the file's data to the disk; false on failure.
bool FlushFileBuffers(int handle);

bool FileExists(const std::string& file_name);      // a file, not a folder
bool DirectoryExists(const std::string& path);
// Creates every missing folder along path; true when it exists afterwards.
// EInOutError "Unable to create directory" for an empty path.
bool ForceDirectories(const std::string& path);
bool CreateDir(const std::string& path);
bool RemoveDir(const std::string& path);
bool DeleteFile(const std::string& file_name);      // files only
bool RenameFile(const std::string& old_name, const std::string& new_name);
int32_t FileGetAttr(const std::string& file_name);  // -1 when missing
int32_t FileSetAttr(const std::string& file_name, int32_t attributes);  // 0 or errno
int32_t FileAge(const std::string& file_name);      // local DOS date-time of a file, or -1
int64_t FileSizeOf(const std::string& file_name);   // -1 when missing

std::string GetCurrentDir();
bool SetCurrentDir(const std::string& path);
// Absolute and without "." and ".." parts; the file need not exist.
std::string ExpandFileName(const std::string& file_name);

// The text before the last separator; that separator stays when it is the first character or
// follows another separator ("/a" gives "/", "a" gives "").
std::string ExtractFileDir(const std::string& path, std::string_view delimiters = kPathDelimiters);
// The folder with its trailing separator ("/books/"), empty for a bare name.
std::string ExtractFilePath(const std::string& path, std::string_view delimiters = kPathDelimiters);
std::string ExtractFileName(const std::string& path, std::string_view delimiters = kPathDelimiters);
// From the last "." after the last separator, dot included; empty when none.
std::string ExtractFileExt(const std::string& path, std::string_view delimiters = kPathDelimiters);
// The extension replaced, or appended when there is none.
std::string ChangeFileExt(const std::string& path, const std::string& extension,
                          std::string_view delimiters = kPathDelimiters);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
