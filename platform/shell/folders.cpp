#include "platform/shell/folders.h"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <climits>
#include <mutex>
#include <vector>

namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& ProgramOverride() {
  static std::optional<std::string> path;
  return path;
}

std::string Location(QStandardPaths::StandardLocation location) {
  QString path = QStandardPaths::writableLocation(location);
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path.toStdString();
}

}  // namespace

std::string ProgramFile() {
  {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    if (ProgramOverride()) return *ProgramOverride();
  }
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

void OverrideProgramFile(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  ProgramOverride() = std::move(path);
}

std::string UserDataFolder() { return Location(QStandardPaths::GenericDataLocation); }

std::string UserConfigFolder() { return Location(QStandardPaths::GenericConfigLocation); }

std::string TempFolder() {
  QString path = QDir::tempPath();
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path.toStdString();
}
