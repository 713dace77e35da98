#include "platform/shell/folders.h"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <climits>
#include <vector>

#include "platform/rtl/guarded_value.h"

namespace {

TGuardedValue<std::optional<std::string>>& ProgramOverride() {
  static TGuardedValue<std::optional<std::string>> path;
  return path;
}

std::string Location(QStandardPaths::StandardLocation location) {
  QString path = QStandardPaths::writableLocation(location);
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path.toStdString();
}

}  // namespace

std::string ProgramFile() {
  if (const std::optional<std::string> path = ProgramOverride().Get()) return *path;
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink adds no terminator and does not report truncation, so a completely filled buffer
    // may hold a cut path. Only a shorter count is accepted; otherwise the buffer doubles and the
    // link is read again.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

void OverrideProgramFile(std::optional<std::string> path) { ProgramOverride().Set(std::move(path)); }

std::string UserDataFolder() { return Location(QStandardPaths::GenericDataLocation); }

std::string UserConfigFolder() { return Location(QStandardPaths::GenericConfigLocation); }

std::string TempFolder() {
  // A user's own, as the Windows temporary folder is: files made in the shared /tmp would meet
  // another user's files of the same name.
  QString path = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!QDir::isAbsolutePath(path)) {
    const std::string cache = Location(QStandardPaths::GenericCacheLocation);
    if (cache.empty()) return std::string();
    path = QString::fromStdString(cache) + QStringLiteral("/bookreader/tmp");
  }
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path.toStdString();
}
