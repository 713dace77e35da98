// The form layer under a real window manager (Xvfb with openbox): the frame the manager draws
// around a window is something the offscreen platform never has.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "tests/app/program_runner.h"

namespace {

using apptest::VirtualDisplay;

class FormsWindowManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = VirtualDisplay::Start(1024, 768).release();
    if (!display_) return;
    setenv("DISPLAY", display_->Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "forms_window_manager_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "Xvfb is not installed";
  }

  // Lets the window manager answer; true once the window has its frame and sits at (x, y), at
  // the size given when there is one.
  static bool WaitForFramedAt(QWidget* w, int x, int y, QSize size = QSize()) {
    return QTest::qWaitFor(
        [&] {
          return w->isVisible() && w->geometry().y() > w->y() && w->pos() == QPoint(x, y) &&
                 (!size.isValid() || w->size() == size);
        },
        20000);
  }

  // True once the window manager has taken the window's frame away and the X server shows it
  // over the whole screen.
  static bool WaitForFrameless(QWidget* w) {
    const QString id = QString::number(w->winId());
    return QTest::qWaitFor(
        [&] {
          const std::string extents = apptest::XTool(display_->Name(), "xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
          return extents.find("= 0, 0, 0, 0") != std::string::npos &&
                 apptest::WindowArea(display_->Name(), id.toStdString()) ==
                     std::vector<int>{0, 0, Screen->Width(), Screen->Height()};
        },
        20000);
  }

  static VirtualDisplay* display_;
  static QApplication* app_;
};

VirtualDisplay* FormsWindowManagerTest::display_ = nullptr;
QApplication* FormsWindowManagerTest::app_ = nullptr;

TEST_F(FormsWindowManagerTest, FullscreenRoundTripsBringTheFramedWindowBackToItsPlace) {
  TForm form(nullptr);
  form.SetBounds(300, 200, 400, 300);
  form.Show();
  ASSERT_TRUE(WaitForFramedAt(form.Widget(), 300, 200)) << "frame at " << form.Widget()->x() << ","
                                                        << form.Widget()->y();
  for (int trip = 1; trip <= 3; ++trip) {
    SCOPED_TRACE(trip);
    const int left = form.Left(), top = form.Top(), width = form.Width(), height = form.Height();
    // Into fullscreen: frameless, maximised, the screen's bounds.
    form.SetHasTitleBar(false);
    form.SetWindowState(wsMaximized);
    form.SetBounds(0, 0, Screen->Width(), Screen->Height());
    EXPECT_TRUE(WaitForFrameless(form.Widget())) << "at " << form.Widget()->x() << "," << form.Widget()->y();
    // And back: framed again, the saved bounds set while maximised, then normal.
    form.SetWindowState(wsNormal);
    form.SetHasTitleBar(true);
    form.SetWindowState(wsMaximized);
    form.SetBounds(left, top, width, height);
    form.SetWindowState(wsNormal);
    EXPECT_TRUE(WaitForFramedAt(form.Widget(), 300, 200, QSize(400, 300)))
        << "frame at " << form.Widget()->x() << "," << form.Widget()->y();
    EXPECT_EQ(form.Left(), 300);
    EXPECT_EQ(form.Top(), 200);
    EXPECT_EQ(form.Width(), 400);
    EXPECT_EQ(form.Height(), 300);
    EXPECT_EQ(form.Widget()->size(), QSize(400, 300));
  }
}

}  // namespace
