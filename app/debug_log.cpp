#include "app/debug_log.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "app/app_paths.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"

bool LogEnabled = false;
std::string LogFileName;

namespace {

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

// The file's lines, split at CR LF, a lone CR and a lone LF, up to its first NUL byte.
std::string NormalisedText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string out;
  out.reserve(text.size() + 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(start, end - start));
    out.append("\r\n");
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return out;
}

std::string TimeStamp() {
  try {
    return FormatDateTime("yyyy-mm-dd hh:mm:ss", Now());
  } catch (...) {
    return std::string();
  }
}

// True when the text already reads as its own normalised form: CR LF after every line, no NUL.
bool IsNormalised(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n" ||
      std::memchr(text.data(), '\0', text.size()) != nullptr)
    return false;
  // Every LF follows a CR and every CR comes before an LF.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
    if (p == begin || p[-1] != '\r') return false;
  }
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)))); ++p) {
    if (p + 1 == end || p[1] != '\n') return false;
  }
  return true;
}

// Adds the line and writes the file back in its normalised form. When the file already has that
// form, only the new line needs to reach the disk: the result is the same file.
void AppendLine(const std::string& file_name, const std::string& line) {
  std::string text;
  bool append = false;
  if (FileExists(file_name)) {
    // A read-only file keeps what it holds: the line is lost, as a write to it would be refused.
    if (FileGetAttr(file_name) & faReadOnly) return;
    TMemoryStream old;
    old.LoadFromFile(file_name);
    const std::string_view bytes(reinterpret_cast<const char*>(old.Memory()), static_cast<size_t>(old.Size()));
    append = IsNormalised(bytes);
    if (!append) text = NormalisedText(bytes);
  }
  text += line;
  text += "\r\n";
  if (append) {
    TFileStream out(file_name, fmOpenWrite);
    out.Seek(0, soEnd);
    out.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  } else {
    TStringStream whole(text);
    whole.SaveToFile(file_name);
  }
}

}  // namespace

void TLog4DP::Log(const std::string& message) {
  if (!LogEnabled) return;
  try {
    std::lock_guard<std::mutex> lock(LogMutex());
    std::string folder;
    if (!LogFileName.empty()) {
      if (LogFileName.find(kPathDelimiter) == std::string::npos) LogFileName = AppFilePath(LogFileName);
      folder = ExtractFilePath(LogFileName);
    } else {
      folder = AppFilePath("");
    }
    try {
      if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
    } catch (...) {
      // A folder that cannot be made shows up as a file that cannot be written.
    }
    const std::string line = TimeStamp() + ": " + message;
    if (!LogFileName.empty()) AppendLine(LogFileName, line);
  } catch (...) {
    // The line is lost; logging never fails the caller.
  }
}
