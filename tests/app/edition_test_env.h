// Helpers of the start page, about box and locale edition tests: an environment variable set
// for one scope (the locale, the temporary folder), the desktop's open requests caught, and
// screenshots for a person to look at.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/shell/shell_open.h"

namespace apptest {

// Sets the variable until the end of the scope, then restores its old value or absence.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1); else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Catches what the desktop would be asked to open, until the end of the scope.
class OpenedTargets {
 public:
  OpenedTargets() {
    SetShellOpenHook([this](const std::string& target, const std::string&, const std::string&) {
      Targets.push_back(target);
      return true;
    });
  }
  ~OpenedTargets() { SetShellOpenHook(nullptr); }
  OpenedTargets(const OpenedTargets&) = delete;
  OpenedTargets& operator=(const OpenedTargets&) = delete;

  std::vector<std::string> Targets;
};

// Saves the widget as drawn to <build tree>/screenshots/<name>; only the saving is checked.
inline void SaveScreenshot(QWidget* widget, const std::string& name) {
  const char* binary = std::getenv("READER_BINARY_DIR");
  const std::string folder = std::string(binary ? binary : ".") + "/screenshots";
  std::filesystem::create_directories(folder);
  const QPixmap shot = widget->grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(folder + "/" + name)));
}

}  // namespace apptest
