// One QApplication for a test program, made on first use (tests run on the offscreen platform).
#pragma once

#include <QApplication>

inline QApplication& GuiApp() {
  static int argc = 1;
  static char name[] = "vcl_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
