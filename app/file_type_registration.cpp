// Setup switches and the book-file type's registration.
//
// The keys go to the registry store as the shell would hold them; the desktop reads its own
// files, so the association-changed notice rewrites those from the keys: a shared-MIME-info
// package for "*.ovx", a desktop entry whose Exec line is the registered open command, an icon,
// and the default-application line in mimeapps.list. The desktop's refresh tools run when they
// are installed; they are started directly, never through a shell.
#include "app/file_type_registration.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include "app/app_paths.h"
#include "platform/rtl/str_utils.h"
#include "platform/shell/folders.h"
#include "platform/shell/registry.h"

const char* const kBookFileClass = "VantroReader.ovx";
const char* const kBookMimeType = "application/x-vantroreader-ovx";
const char* const kBookDesktopEntry = "vantroreader-ovx.desktop";

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_args;

// The desktop's files go under the user's own folders, never relative to where we run.
fs::path UserFolder(const std::string& folder) {
  if (folder.empty()) throw EInOutError("The user's data and configuration folders are unknown", 0);
  return folder;
}
fs::path DataHome() { return UserFolder(UserDataFolder()); }
fs::path ConfigHome() { return UserFolder(UserConfigFolder()); }

fs::path MimePackagePath() { return DataHome() / "mime/packages/vantroreader-ovx.xml"; }
fs::path DesktopEntryPath() { return DataHome() / "applications" / kBookDesktopEntry; }
fs::path IconPath() { return DataHome() / "icons/hicolor/48x48/apps/vantroreader-ovx.png"; }
fs::path MimeAppsPath() { return ConfigHome() / "mimeapps.list"; }

void WriteTextFile(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw EInOutError("Unable to write to " + path.string(), errno);
}

// The registered open command, '"<program>" -s"%1"', as a desktop entry's Exec line: field codes
// may not stand inside quotes there, and the shell's "%1" is the desktop's "%f".
std::string DesktopExecLine(const std::string& command) {
  std::string exec = command;
  const std::string shell_arg = "\"%1\"";
  const size_t at = exec.find(shell_arg);
  if (at != std::string::npos) exec.replace(at, shell_arg.size(), "%f");
  std::string escaped;
  for (char c : exec) {
    if (c == '\\') escaped += '\\';  // the desktop entry's string escape
    escaped += c;
  }
  return escaped;
}

void WriteIcon(const fs::path& path) {
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x56, 0x63, 0x92));
    painter.drawRoundedRect(QRectF(4, 4, 40, 40), 6, 6);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(11, 13, 12, 22));
    painter.drawRect(QRectF(25, 13, 12, 22));
  }
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (!image.save(QString::fromStdString(path.string()), "PNG")) {
    throw EInOutError("Unable to write to " + path.string(), errno);
  }
}

// mimeapps.list keeps other programs' lines; only our type's default line changes.
void SetDefaultApplication(bool registered) {
  const fs::path path = MimeAppsPath();
  std::vector<std::string> lines;
  {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const std::string key = std::string(kBookMimeType) + "=";
  const auto ours = std::remove_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.rfind(key, 0) == 0; });
  if (!registered && ours == lines.end()) return;  // nothing of ours to take out
  lines.erase(ours, lines.end());
  if (registered) {
    auto section = std::find(lines.begin(), lines.end(), "[Default Applications]");
    if (section == lines.end()) {
      if (!lines.empty() && !lines.back().empty()) lines.push_back("");
      lines.push_back("[Default Applications]");
      section = lines.end() - 1;
    }
    lines.insert(section + 1, key + kBookDesktopEntry);
  }
  std::ostringstream text;
  for (const std::string& line : lines) text << line << '\n';
  WriteTextFile(path, text.str());
}

void RunIfInstalled(const char* tool, const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
  if (program.isEmpty()) return;
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, {QString::fromStdString(folder)});
  process.waitForFinished(30000);
}

void RefreshDesktopDatabases() {
  RunIfInstalled("update-mime-database", (DataHome() / "mime").string());
  RunIfInstalled("update-desktop-database", (DataHome() / "applications").string());
}

std::string OpenCommandKey() { return std::string(kBookFileClass) + "\\shell\\open\\command"; }
std::string DefaultIconKey() { return std::string(kBookFileClass) + "\\DefaultIcon"; }

}  // namespace

namespace {

// The association-changed notice: the desktop's files follow the keys of the store.
void ReflectBookAssociation() {
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  const bool registered = registry.KeyExists(".ovx") && registry.KeyExists(OpenCommandKey());
  std::error_code error;
  if (!registered) {
    fs::remove(MimePackagePath(), error);
    fs::remove(DesktopEntryPath(), error);
    fs::remove(IconPath(), error);
    SetDefaultApplication(false);
    RefreshDesktopDatabases();
    return;
  }
  std::string command;
  if (registry.OpenKeyReadOnly(OpenCommandKey())) {
    command = registry.ReadString("");
    registry.CloseKey();
  }
  WriteTextFile(MimePackagePath(),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                "  <mime-type type=\"" + std::string(kBookMimeType) + "\">\n"
                "    <comment>Vantro Book</comment>\n"
                "    <glob pattern=\"*.ovx\"/>\n"
                "  </mime-type>\n"
                "</mime-info>\n");
  WriteIcon(IconPath());
  WriteTextFile(DesktopEntryPath(),
                "[Desktop Entry]\n"
                "Type=Application\n"
                "Name=Vantro Reader\n"
                "Comment=Read page-turning books\n"
                "Exec=" + DesktopExecLine(command) + "\n"
                "Icon=" + IconPath().string() + "\n"
                "MimeType=" + kBookMimeType + ";\n"
                "Terminal=false\n"
                "NoDisplay=true\n");
  SetDefaultApplication(true);
  RefreshDesktopDatabases();
}

}  // namespace

void SetCommandLine(const std::vector<std::string>& args) {
  g_args.clear();
  for (std::string arg : args) {
    arg.erase(std::remove(arg.begin(), arg.end(), '"'), arg.end());
    g_args.push_back(arg);
  }
}

void SetCommandLine(int argc, const char* const* argv) {
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
}

int ParamCount() { return g_args.empty() ? 0 : static_cast<int>(g_args.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(g_args.size())) return std::string();
  return g_args[static_cast<size_t>(index)];
}

bool HandleSetupSwitches() {
  if (ParamCount() != 1) return true;
  const std::string first = UpperCase(ParamStr(1));
  if (first == "-I") {
    RegisterFileType();
    return false;
  }
  if (first == "-R") {
    UnregisterFileType();
    return false;
  }
  return true;
}

void RegisterFileType() {
  const std::string program = GetModulePath();
  const std::pair<std::string, std::string> kKeys[] = {
      {".ovx", kBookFileClass},
      {OpenCommandKey(), "\"" + program + "\" -s\"%1\""},
      {DefaultIconKey(), "\"" + program + "\",0"},
  };
  {
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    for (const auto& [key, value] : kKeys) {
      registry.OpenKey(key, true);
      registry.WriteString("", value);
      registry.CloseKey();
    }
  }
  ReflectBookAssociation();  // the shell's association-changed notice
}

void UnregisterFileType() {
  {
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    registry.DeleteKey(".ovx");
    registry.DeleteKey(kBookFileClass);
  }
  // The shell's association-changed notice. Removal reports nothing: a desktop file that cannot
  // be rewritten (a read-only mimeapps.list, say) is passed over like a key that cannot go.
  try {
    ReflectBookAssociation();
  } catch (const Exception&) {
  }
}
