// The main window's own behaviour: fullscreen and back, the movie's commands, keys, and the
// window settings a book carries.
#include <string>

#include <QCoreApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "platform/player/flash_player.h"
#include "platform/rtl/code_page.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "tests/app/app_test_env.h"
#include "tests/app/fake_player.h"

namespace {

using apptest::MakeBook;

// Field order follows the arguments of SetBounds, so {30, 40, 640, 480} reads the same in both.
// The defaulted comparison lets one EXPECT_EQ check all four values.
struct Bounds {
  int left, top, width, height;
  bool operator==(const Bounds&) const = default;
};

Bounds BoundsOf(const TForm& form) { return {form.Left(), form.Top(), form.Width(), form.Height()}; }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is shared by all tests; without a fresh one, keys sent in an earlier test would
    // show up in the list a later one compares.
    FakePlayer() = FakePlayerRecord();
    form_ = apptest::NewMainWindow();
    // Not shown: the offscreen platform sizes shown windows by its own rules.
    form_->SetBounds(30, 40, 640, 480);
  }
  std::unique_ptr<TfrmMain> form_;
};

TEST_F(WindowTest, FullscreenFromANormalWindowAndBack) {
  form_->EnterFullscreen();
  EXPECT_TRUE(form_->IsFullscreen);
  // The bounds to come back to are kept in the form's own Saved fields, taken before the window is
  // resized to the screen.
  EXPECT_EQ((Bounds{form_->SavedLeft, form_->SavedTop, form_->SavedWidth, form_->SavedHeight}),
            (Bounds{30, 40, 640, 480}));
  EXPECT_EQ(form_->SavedWindowState, wsNormal);
  // The style is compared as a whole word, so a single bit left over from the windowed style fails
  // here.
  EXPECT_EQ(form_->WindowStyle(), 0x00010000u);
  EXPECT_FALSE(form_->HasTitleBar());
  EXPECT_EQ(form_->BorderWidth(), 0);
  EXPECT_EQ(BoundsOf(*form_), (Bounds{0, 0, Screen->Width(), Screen->Height()}));

  form_->ExitFullscreen();
  EXPECT_FALSE(form_->IsFullscreen);
  EXPECT_EQ(form_->WindowStyle(), 0x00CF0000u);
  EXPECT_TRUE(form_->HasTitleBar());
  EXPECT_EQ(form_->WindowState(), wsNormal);
  EXPECT_EQ(BoundsOf(*form_), (Bounds{30, 40, 640, 480}));
}

// The state is saved apart from the bounds: a window that was maximised must not come back as a
// normal one of the saved size.
TEST_F(WindowTest, FullscreenFromAMaximisedWindowComesBackMaximised) {
  form_->SetWindowState(wsMaximized);
  form_->EnterFullscreen();
  EXPECT_EQ(form_->SavedWindowState, wsMaximized);
  form_->ExitFullscreen();
  EXPECT_EQ(form_->WindowState(), wsMaximized);
  EXPECT_EQ(form_->WindowStyle(), 0x00CF0000u);
}

TEST_F(WindowTest, EnterTwiceLeaveOnceAndLeaveWhileWindowed) {
  form_->EnterFullscreen();
  // Moves the window while fullscreen so that a second save would show: had the next
  // EnterFullscreen saved again, leaving would restore 5, 5, 100, 100.
  form_->SetBounds(5, 5, 100, 100);
  form_->EnterFullscreen();  // changes nothing: the first saved bounds survive
  form_->ExitFullscreen();
  EXPECT_EQ(BoundsOf(*form_), (Bounds{30, 40, 640, 480}));

  // A marker style, different from the 0x00CF0000 that leaving fullscreen sets. If ExitFullscreen
  // or Escape did anything to a windowed form, the marker would be overwritten.
  form_->SetWindowStyle(0x00C00000);
  form_->ExitFullscreen();
  char escape = 27;
  form_->FormKeyPress(form_.get(), escape);
  EXPECT_EQ(form_->WindowStyle(), 0x00C00000u);
  EXPECT_EQ(BoundsOf(*form_), (Bounds{30, 40, 640, 480}));
}

TEST_F(WindowTest, EscapeLeavesFullscreen) {
  form_->FlashLanguage1Click(nullptr);
  ASSERT_TRUE(form_->IsFullscreen);
  char other = 'a';
  form_->FormKeyPress(form_.get(), other);
  EXPECT_TRUE(form_->IsFullscreen);
  char escape = 27;
  form_->FormKeyPress(form_.get(), escape);
  EXPECT_FALSE(form_->IsFullscreen);
  // A VCL key handler swallows a key by setting it to zero; the value still being 27 shows that
  // Escape is acted on but not swallowed.
  EXPECT_EQ(escape, 27);
}

// Only the exact pair "fullscreen" and "true" enters fullscreen. Another case, a trailing blank or
// "1" in place of "true" is ignored, and so is "quit".
TEST_F(WindowTest, MovieCommandsAreExactAndCaseSensitive) {
  struct Case {
    std::u16string command, args;
    bool fullscreen_after;
  } const kCases[] = {
      {u"fullscreen", u"true", true},     {u"fullscreen", u"TRUE", false},
      {u"fullscreen", u"True", false},    {u"fullscreen", u"1", false},
      {u"FullScreen", u"true", false},    {u"fullscreen ", u"true", false},
      {u"quit", u"", false},              {u"fullscreen", u"false", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.command + u"/" + c.args));
    // Each row starts windowed; otherwise the fullscreen left by the first row would make the
    // "TRUE" row after it fail.
    form_->ExitFullscreen();
    form_->FlashPlayerControl1->OnFSCommand(form_->FlashPlayerControl1, c.command, c.args);
    EXPECT_EQ(form_->IsFullscreen, c.fullscreen_after);
  }
  // The "false" row of the table starts windowed and so shows only that nothing happens. Here the
  // command has a fullscreen to leave, and the null sender shows that the handler does not need
  // one.
  form_->EnterFullscreen();
  form_->FlashPlayerControl1->OnFSCommand(nullptr, u"fullscreen", u"false");
  EXPECT_FALSE(form_->IsFullscreen);
}

// Presses reach the player as 0x100 and releases as 0x101, each with the key code. The shift state
// given to FormKeyUp leaves no trace in the pair, and Qt's right arrow arrives as 0x27.
TEST_F(WindowTest, KeysArePassedToThePlayerWithTheirCodes) {
  apptest::StartLog();
  uint16_t key = 0x41;
  form_->FormKeyDown(form_.get(), key, 0);
  form_->FormKeyUp(form_.get(), key, ssShift);
  EXPECT_EQ(key, 0x41);
  // A real key press on the window takes the same way.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
  // sendEvent delivers before it returns, so the record is complete when it is compared, with no
  // event loop to run.
  QCoreApplication::sendEvent(form_->Widget(), &press);
  QCoreApplication::sendEvent(form_->Widget(), &release);
  const std::vector<std::pair<uint32_t, uint16_t>> expected = {
      {0x100, 0x41}, {0x101, 0x41}, {0x100, 0x27}, {0x101, 0x27}};
  EXPECT_EQ(FakePlayer().Keys, expected);
  const std::vector<std::string> lines = apptest::LogLines();
  // Stops the test before lines[0] and lines[1] are indexed. The log writes the code in decimal:
  // 0x41 is 65.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find(": FormKeyDown[65]"), std::string::npos);
  EXPECT_NE(lines[1].find(": FormKeyUp[65]"), std::string::npos);
}

// Escape leaves fullscreen also while a control that takes every key has the focus (the movie,
// say, in a book whose menus are hidden): the window has no other way back then.
TEST_F(WindowTest, EscapeLeavesFullscreenFromAnyFocus) {
  // Accepting the event keeps Qt from offering the key to the parent widgets, so the form's own
  // key handler cannot be what leaves fullscreen here.
  struct KeyEater : QWidget {
    using QWidget::QWidget;
    int keys = 0;
    void keyPressEvent(QKeyEvent* event) override {
      ++keys;
      event->accept();
    }
  };
  auto* eater = new KeyEater(form_->pnlMain->Widget());
  eater->setFocusPolicy(Qt::StrongFocus);
  // The window has to be shown, since a widget has no windowHandle before its native window
  // exists, and active, since setFocus takes effect only in the active window.
  form_->Show();
  form_->EnterFullscreen();
  QApplication::setActiveWindow(form_->Widget());
  eater->setFocus();
  QWindow* window = form_->Widget()->windowHandle();
  ASSERT_NE(window, nullptr);
  apptest::StartLog();
  // Sent to the native window and not to a widget, so that Qt itself picks the receiver by focus,
  // as it does for a real key.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(eater->keys, 1) << "the control keeps its key";
  EXPECT_FALSE(form_->IsFullscreen);
  EXPECT_TRUE(apptest::LogLines().empty()) << "not the window's own key";
  // Deleting a child widget takes it off its parent, so the panel will not delete it a second
  // time.
  delete eater;
}

// A book with the given settings files; the rule needs book.swf and files/config.xml.
std::unique_ptr<ziptest::TempFile> BookWith(std::vector<std::pair<std::string, std::string>> extra) {
  // The two required files go in front and the extras keep their order. The list is the function's
  // own copy, so the caller's is untouched.
  extra.insert(extra.begin(), {{"book.swf", "FWS"}, {"files/config.xml", "<c/>"}});
  return MakeBook(extra);
}

// The values go in unescaped, which lets a row put markup inside an element, as "T<!--x-->" does
// in the caption.
std::string Config(const std::string& caption, const std::string& mode,
                   const std::string& width = "1024", const std::string& height = "768") {
  return "<ExeConfig><ExeCaption>" + caption + "</ExeCaption><WindowOpenMode>" + mode +
         "</WindowOpenMode><WindowOpenWidth>" + width + "</WindowOpenWidth><WindowOpenHeight>" +
         height + "</WindowOpenHeight></ExeConfig>";
}

// True only with all three menus showing. Its negation would not prove that all are hidden, so the
// hiding test asks for each menu by itself.
bool MenusVisible(const TfrmMain& form) {
  return form.File1->Visible() && form.Options1->Visible() && form.Help1->Visible();
}

// A complete ExeConfig.xml sets the title, with two blanks added, and the mode decides the window:
// 1 takes the given size at the old position, 3 goes fullscreen, an empty or lettered mode
// maximises, 0 and 4 change nothing. Sizes are clamped: 2000000000 becomes 32767. A file with an
// element missing or a comment inside is ignored whole, and the title is then the book's path.
TEST_F(WindowTest, SettingsFileOfABook) {
  struct Case {
    const char* what;
    std::string config;
    std::string caption;  // empty: the book's path
    Bounds bounds;
    TWindowState state;
    bool fullscreen;
  } const kCases[] = {
      {"given size", Config("My Atlas", "1"), "My Atlas  ", {30, 40, 1024, 768}, wsNormal, false},
      {"empty mode maximises", Config("T", ""), "T  ", {30, 40, 640, 480}, wsMaximized, false},
      {"lettered mode maximises", Config("T", "big"), "T  ", {30, 40, 640, 480}, wsMaximized, false},
      {"fullscreen", Config("T", "3"), "T  ", {0, 0, 0, 0}, wsMaximized, true},
      {"mode 0 keeps the window", Config("T", "0"), "T  ", {30, 40, 640, 480}, wsNormal, false},
      {"mode 4 keeps the window", Config("T", "4"), "T  ", {30, 40, 640, 480}, wsNormal, false},
      {"empty caption", Config("", "0"), "  ", {30, 40, 640, 480}, wsNormal, false},
      {"sizes no window can have", Config("T", "1", "2000000000", "-7"), "T  ", {30, 40, 32767, 39},
       wsNormal, false},
      {"missing element", "<ExeConfig><ExeCaption>T</ExeCaption></ExeConfig>", "",
       {30, 40, 640, 480}, wsNormal, false},
      {"comment inside", Config("T<!--x-->", "1"), "", {30, 40, 640, 480}, wsNormal, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Leaving fullscreen comes first because it puts the saved state and bounds back, which would
    // undo a SetBounds made before it.
    form_->ExitFullscreen();
    form_->SetWindowState(wsNormal);
    form_->SetBounds(30, 40, 640, 480);
    // Each book also carries a title in index.html, which must lose: even when the settings are
    // ignored the caption is the path, not "Other", and the menus stay.
    auto book = BookWith({{"ExeConfig.xml", c.config}, {"index.html", "<title>Other</title>"}});
    ASSERT_TRUE(form_->OpenBook(book->Path()));
    EXPECT_EQ(form_->Caption(), c.caption.empty() ? book->Path() + "  " : c.caption);
    EXPECT_EQ(form_->IsFullscreen, c.fullscreen);
    EXPECT_EQ(form_->WindowState(), c.state);
    // Only a normal window has bounds worth comparing; those in the fullscreen and maximised rows
    // are placeholders.
    if (!c.fullscreen && c.state == wsNormal) {
      EXPECT_EQ(BoundsOf(*form_), c.bounds);
    }
    EXPECT_TRUE(MenusVisible(*form_));
  }
}

// Byte order mark first, then each unit with its low byte in front: U+4E66 becomes 66 4E.
// Appending single chars keeps the zero bytes of plain letters.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// The title is taken as it stands, blanks included, and two blanks are added: "  My Book " ends in
// three. A line feed becomes CR LF. Tags in capitals, a blank title or none give the path instead.
TEST_F(WindowTest, TitleOfIndexHtmlHidesTheMenusForGood) {
  struct Case {
    const char* what;
    std::string html;
    std::string caption;  // empty: the book's path
  } const kCases[] = {
      {"title with blanks", "<html><head><title>  My Book </title></head></html>", "  My Book   "},
      {"title over two lines", "<title>Two\nLines</title>", "Two\r\nLines  "},
      {"capital tags", "<TITLE>Caps</TITLE>", ""},
      {"blank title", "<title> \t </title>", ""},
      {"no title", "<html></html>", ""},
      {"UTF-8 with signature", "\xEF\xBB\xBF<title>\xE4\xB9\xA6</title>", "\xE4\xB9\xA6  "},
      {"UTF-16 with mark", Utf16Le(u"<title>\u4E66\u540D</title>"), "\xE4\xB9\xA6\xE5\x90\x8D  "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto book = BookWith({{"index.html", c.html}});
    ASSERT_TRUE(form_->OpenBook(book->Path()));
    EXPECT_EQ(form_->Caption(), c.caption.empty() ? book->Path() + "  " : c.caption);
    // The rows share one window, so from the second row on these checks say that the menus stay
    // hidden, whatever title the book has.
    EXPECT_FALSE(form_->File1->Visible());
    EXPECT_FALSE(form_->Options1->Visible());
    EXPECT_FALSE(form_->Help1->Visible());
  }
  // Nothing shows them again: neither a close nor a book without settings.
  form_->actCloseExecute(nullptr);
  // Just the two required files, with neither settings nor an index.html, so nothing in this book
  // asks for hidden menus.
  auto plain = BookWith({});
  ASSERT_TRUE(form_->OpenBook(plain->Path()));
  EXPECT_FALSE(form_->File1->Visible());
}

}  // namespace
