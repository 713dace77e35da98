/*
 * Routes a target either to a new detached process or to the desktop's opener. An installed hook
 * takes the call before either, and its answer is returned as it is. Otherwise an executable file
 * gets its parameters split into arguments, and anything else becomes a URL, for which parameters
 * and directory are not used.
 */
#include "platform/shell/shell_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "platform/rtl/guarded_value.h"

namespace {

TGuardedValue<TShellOpenHook>& Hook() {
  static TGuardedValue<TShellOpenHook> hook;
  return hook;
}

bool IsProgram(const std::string& target) {
  struct stat st;
  // The regular-file test matters because directories usually carry the execute bit too.
  return ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0;
}

QUrl TargetUrl(const std::string& target) {
  const QString text = QString::fromStdString(target);
  QUrl url(text);
  // A path, or a text whose "scheme" is a drive-like prefix, is a local file.
  if (url.scheme().size() <= 1 || QFileInfo::exists(text)) return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  return url;
}

}  // namespace

// "/b/my x.pdf" -n 3, with the quotes, gives three arguments: /b/my x.pdf, -n and 3. An empty pair
// of quotes gives an empty argument, and an unclosed quote runs to the end.
std::vector<std::string> SplitCommandLine(const std::string& parameters) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = parameters.size();
  while (i < n) {
    while (i < n && static_cast<unsigned char>(parameters[i]) <= ' ') ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    for (; i < n && (quoted || static_cast<unsigned char>(parameters[i]) > ' '); ++i) {
      if (parameters[i] == '"') quoted = !quoted;
      else arg += parameters[i];
    }
    args.push_back(arg);
  }
  return args;
}

bool ShellExecuteOpen(const std::string& target, const std::string& parameters,
                      const std::string& directory) {
  // Asked before the empty-target check, so a hook sees empty targets as well.
  const TShellOpenHook hook = Hook().Get();
  if (hook) return hook(target, parameters, directory);
  if (target.empty()) return false;
  if (IsProgram(target)) {
    QStringList args;
    for (const std::string& arg : SplitCommandLine(parameters)) args << QString::fromStdString(arg);
    return QProcess::startDetached(QString::fromStdString(target), args, QString::fromStdString(directory));
  }
  return QDesktopServices::openUrl(TargetUrl(target));
}

void SetShellOpenHook(TShellOpenHook hook) { Hook().Set(std::move(hook)); }
