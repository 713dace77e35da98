/*
 * Finds the program's folder, its version and the program registered for a file type, and opens
 * files and addresses through the shell. No state is kept between calls. OpenDocumentAtPage gets
 * the viewer from GetAssociatedExe, which follows the class keys and cuts the program out of the
 * command with ExtractFirstParam; the launch then goes through ShellOpen.
 */
#include "app/app_paths.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/str_utils.h"
#include "platform/shell/folders.h"
#include "platform/shell/registry.h"
#include "platform/shell/shell_open.h"
#include "platform/shell/version_info.h"

namespace {

// The default value of a class-root key, trimmed; false when the key is missing.
bool ReadDefault(TRegistry& registry, const std::string& key, std::string& value) {
  // The leading backslash makes the key start at the root key, whatever key was open before.
  if (!registry.OpenKeyReadOnly("\\" + key)) return false;
  value = Trim(registry.ReadString(""));
  registry.CloseKey();
  return true;
}

}  // namespace

std::string AddTrailingBackslash(const std::string& path) {
  // An empty path must stay empty, as a lone "/" would name the root folder.
  if (path.empty() || path.back() == kPathDelimiter) return path;
  return path + kPathDelimiter;
}

std::string ExtractFileNameNoExt(const std::string& path) {
  // Dropping the folders first keeps a dot in a folder name from counting: "/b.d/notes" gives
  // "notes".
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string GetTempDirectory() { return AddTrailingBackslash(TempFolder()); }

std::string GetModulePath() { return ProgramFile(); }

std::string AppFilePath(const std::string& file_name) {
  return AddTrailingBackslash(ExtractFilePath(GetModulePath())) + file_name;
}

void ShellOpen(const std::string& target, const std::string& parameters) {
  try {
    ShellExecuteOpen(target, parameters, ExcludeTrailingPathDelimiter(ExtractFilePath(GetModulePath())));
  } catch (...) {
    // The shell's answer is not looked at.
  }
}

std::string GetCommonAppDataDir() { return UserDataFolder(); }

void GetBuildInfo(uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build,
                  bool& pre_release) {
  // GetVersionString passes uninitialised variables, so all outputs are set before the early
  // return.
  major = minor = release = build = 0;
  pre_release = false;
  TFileVersion version;
  if (!ReadFileVersion(version)) return;
  major = version.Major;
  minor = version.Minor;
  release = version.Release;
  build = version.Build;
  pre_release = version.PreRelease;
}

std::string GetVersionString() {
  try {
    uint16_t major, minor, release, build;
    bool pre_release;
    GetBuildInfo(major, minor, release, build, pre_release);
    return Format("%d.%d.%d ", major, minor, release) + (pre_release ? "Beta" : "");
  } catch (...) {
    return "INVALID";
  }
}

void OpenDocumentAtPage(const std::string& file_name, int32_t page) {
  if (page == 0) {
    ShellOpen(file_name, "");
    return;
  }
  const std::string viewer = GetAssociatedExe("pdf");
  const std::string name = ExtractFileNameNoExt(viewer);
  // The two viewers take the page in different forms: page 5 of /b/a.pdf becomes /A "page=5"
  // "/b/a.pdf" here and "/b/a.pdf" -n 5 below. With no viewer registered the name is empty,
  // neither prefix matches and the file opens without a page.
  if (HasPrefix(name, "acro", true)) {
    ShellOpen(viewer, "/A \"page=" + std::to_string(page) + "\" \"" + file_name + "\"");
  } else if (HasPrefix(name, "foxit", true)) {
    ShellOpen(viewer, "\"" + file_name + "\" -n " + std::to_string(page));
  } else {
    ShellOpen(file_name, "");
  }
}

std::string GetAssociatedExe(const std::string& extension) {
  try {
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    const std::string ext = !extension.empty() && extension[0] == '.' ? extension : "." + extension;
    std::string file_class;
    if (!ReadDefault(registry, ext, file_class)) return std::string();
    // An extension without a class may carry the shell command under its own key.
    if (file_class.empty()) file_class = ext;
    std::string current;
    // CurVer names the current version of a class and is followed once, not repeatedly.
    if (ReadDefault(registry, file_class + "\\CurVer", current)) file_class = current;
    std::string command;
    if (!ReadDefault(registry, file_class + "\\shell\\open\\command", command)) return std::string();
    std::string rest;
    return ExtractFirstParam(command, rest);
  } catch (...) {
    return std::string();
  }
}

std::string ExtractFirstParam(const std::string& command_line, std::string& rest) {
  // The text ends at its first zero byte, as a command line does.
  const std::string line = command_line.substr(0, command_line.find('\0'));
  // The unsigned cast keeps UTF-8 bytes from 0x80 up from counting as blanks where char is signed.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    // Empty quoted pairs in front are skipped like blanks, so "" view gives view.
    if (line.compare(i, 2, "\"\"") == 0) i += 2;
    else break;
  }
  std::string arg;
  // Quotes may open inside a word: /opt/"my app"/run x gives /opt/my app/run, and rest keeps the
  // blank before x. An unclosed quote runs to the end of the line.
  while (i < line.size() && !blank(line[i])) {
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) arg += line[i];
      if (i < line.size()) ++i;
    } else {
      arg += line[i++];
    }
  }
  rest = line.substr(i);
  return arg;
}

bool HasPrefix(const std::string& text, const std::string& prefix, bool ignore_case) {
  if (prefix.size() > text.size()) return false;
  const std::string head = text.substr(0, prefix.size());
  return ignore_case ? LowerCase(head) == LowerCase(prefix) : head == prefix;
}
