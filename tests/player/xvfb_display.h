// Gives a test process an X display of its own: when the test runs headless (no DISPLAY, or
// the offscreen platform that the test runner sets), a private Xvfb server is started and
// DISPLAY and QT_QPA_PLATFORM point at it. The server ends with the process. Call before the
// QApplication exists; false when no display could be had (the caller skips).
//
//   if (!EnsureXDisplay()) GTEST_SKIP() << "no X display";
#pragma once

bool EnsureXDisplay();
