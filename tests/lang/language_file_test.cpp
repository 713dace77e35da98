/*
 * Runs LoadLanguageFile against a small form and reads the components back to see which fonts,
 * reading orders and published properties changed. The fixture supplies a temporary directory and
 * writes the file bytes there, while TestForm supplies the components. Two tests need no form and
 * call CharsetFromName and SplitString directly. Together the expectations fix an order of work:
 * the font section, then the form's section line by line, then a character-set pass over owned
 * components. The reading order also lives on the global Application, so the fixture puts it back
 * after each test.
 */
#include "lang/language_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/rtl/code_page.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tests/vcl/gui_app.h"

namespace {

// A main window with one component of each kind a language file can reach, a frame it owns and
// a frame placed on it that nobody owns.
struct TestForm {
  TestForm() {
    // Must come before the first component, since widgets need a running GUI application object.
    GuiApp();
    form = new TForm(nullptr);
    form->SetName("frmMain");
    form->SetCaption("Main");
    label = Make<TLabel>(form, "Label1");
    label->SetCaption("Label");
    memo = Make<TMemo>(form, "Memo1");
    list_box = Make<TListBox>(form, "ListBox1");
    button = Make<TButton>(form, "Button1");
    list_view = Make<TListView>(form, "ListView1");
    // Exactly two columns, indexes 0 and 1, so a third text in a language file asks for index 2
    // and fails.
    list_view->Columns()->Add()->SetCaption("c0");
    list_view->Columns()->Add()->SetCaption("c1");
    tree = Make<TTreeView>(form, "TreeView1");
    // Flat indexes follow the tree from the top: n0 is 0, its child n1 is 1 and n2 is 2.
    TTreeNode* root = tree->Items()->Add(nullptr, "n0");
    tree->Items()->Add(root, "n1");
    tree->Items()->Add(nullptr, "n2");
    owned_frame = Make<TFrame>(form, "Frame1");
    // Owner and parent are both the frame, so the form reaches this label only by going through
    // the frame it owns.
    frame_label = Make<TLabel>(owned_frame, "FrameLabel", owned_frame);
    // With a null owner the frame hangs on the form by parent alone, which separates ownership
    // from placement in the character-set test.
    loose_frame = new TFrame(nullptr);
    loose_frame->SetName("Loose");
    loose_frame->SetParent(form);
    loose_label = Make<TLabel>(loose_frame, "LooseLabel", loose_frame);
  }
  // Components owned by the form are freed with it, so the pointers below must not be used or
  // deleted afterwards.
  ~TestForm() { delete form; }

  // Owner and parent are independent. The parent falls back to the form, so a component meant to
  // sit inside a frame must name that frame twice.
  template <typename T>
  T* Make(TComponent* owner, const char* name, TWinControl* parent = nullptr) {
    T* c = new T(owner);
    c->SetName(name);
    c->SetParent(parent ? parent : form);
    return c;
  }

  TForm* form;
  TLabel* label;
  TMemo* memo;
  TListBox* list_box;
  TButton* button;
  TListView* list_view;
  TTreeView* tree;
  TFrame* owned_frame;
  TLabel* frame_label;
  TFrame* loose_frame;
  TLabel* loose_label;
};

class LanguageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place; dir_ takes the
    // finished name afterwards.
    char pattern[] = "/tmp/language_file_test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    // Application outlives the test's form, so a reading order left here would carry over into the
    // next test.
    Application->SetBiDiMode(bdLeftToRight);
  }
  // Binary mode keeps line ends and code-page bytes exactly as given. The temporary stream closes
  // at the end of its statement, so the file is complete before the path is returned. Repeated
  // calls with the same name replace the content.
  std::string Write(const std::string& bytes, const std::string& name = "test.lng") {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

// Each case gives at most one entry but checks all the settings, so it also shows what happens to
// those left out. An unusable size or font keeps 8 and Tahoma, whereas a missing or unknown
// character set becomes 1. "$A" is read as hexadecimal, giving 10.
TEST_F(LanguageFileTest, FontSectionSetsSizeNameCharsetAndReadingOrder) {
  struct Case {
    const char* name;
    std::string font_section;
    int size;
    const char* font;
    int charset;
    TBiDiMode bidi;
  };
  // The form starts at 8 pt Tahoma, character set 0, right to left.
  const Case kCases[] = {
      {"empty section", "", 8, "Tahoma", 1, bdLeftToRight},
      {"size", "Size=12", 12, "Tahoma", 1, bdLeftToRight},
      {"hex size", "Size= $A", 10, "Tahoma", 1, bdLeftToRight},
      {"size 0", "Size=0", 8, "Tahoma", 1, bdLeftToRight},
      {"negative size", "Size=-3", 8, "Tahoma", 1, bdLeftToRight},
      {"size not a number", "Size=big", 8, "Tahoma", 1, bdLeftToRight},
      {"installed font", "Name=dejavu sans", 8, "dejavu sans", 1, bdLeftToRight},
      {"missing font", "Name=No Such Face", 8, "Tahoma", 1, bdLeftToRight},
      {"charset", "CharSet=gb2312", 8, "Tahoma", 134, bdLeftToRight},
      {"unknown charset", "CharSet=KLINGON", 8, "Tahoma", 1, bdLeftToRight},
      {"right to left", "BiDiMode=1", 8, "Tahoma", 1, bdRightToLeft},
      {"reading only", "BiDiMode=3", 8, "Tahoma", 1, bdRightToLeftReadingOnly},
      {"reading order too big", "BiDiMode=4", 8, "Tahoma", 1, bdRightToLeftNoAlign},
      {"reading order negative", "BiDiMode=-1", 8, "Tahoma", 1, bdRightToLeftNoAlign},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestForm t;
    // Starts at 0 so that the expected 1 proves the character set was written, not merely left
    // alone.
    t.form->Font()->SetCharset(ANSI_CHARSET);
    // Differs from the left-to-right result of an empty section, so that reset is visible. The
    // values 4 and -1 are expected to end with this starting mode.
    t.form->SetBiDiMode(bdRightToLeftNoAlign);
    Application->SetBiDiMode(bdRightToLeftNoAlign);
    EXPECT_TRUE(LoadLanguageFile(t.form, Write("[Font]\r\n" + c.font_section + "\r\n")));
    EXPECT_EQ(t.form->Font()->Size(), c.size);
    EXPECT_EQ(t.form->Font()->Name(), c.font);
    EXPECT_EQ(t.form->Font()->Charset(), c.charset);
    EXPECT_EQ(t.form->BiDiMode(), c.bidi);
    EXPECT_EQ(Application->BiDiMode(), c.bidi);
  }
}

// An empty path is a partial reset, not an error: character sets and reading order go to their
// defaults, but the size 11 and the caption survive.
TEST_F(LanguageFileTest, EmptyPathResetsCharsetsAndReadingOrderOnly) {
  TestForm t;
  t.form->Font()->SetCharset(GB2312_CHARSET);
  t.label->Font()->SetCharset(GB2312_CHARSET);
  t.form->SetBiDiMode(bdRightToLeft);
  Application->SetBiDiMode(bdRightToLeft);
  t.form->Font()->SetSize(11);
  EXPECT_TRUE(LoadLanguageFile(t.form, ""));
  EXPECT_EQ(t.form->Font()->Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(t.label->Font()->Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(t.form->BiDiMode(), bdLeftToRight);
  EXPECT_EQ(Application->BiDiMode(), bdLeftToRight);
  EXPECT_EQ(t.form->Font()->Size(), 11);
  EXPECT_EQ(t.form->Caption(), "Main");
}

// The content would be valid in an ordinary language file, so the unchanged values show that the
// name alone made the loader pass it over. Even the reset done for an empty path does not happen,
// and the result is still true.
TEST_F(LanguageFileTest, XmlPathChangesNothing) {
  TestForm t;
  t.form->Font()->SetCharset(GB2312_CHARSET);
  t.form->SetBiDiMode(bdRightToLeft);
  const std::string path = Write("[Font]\nCharSet=ANSI\n[frmMain]\n.Caption=Changed\n", "lang.XML");
  EXPECT_TRUE(LoadLanguageFile(t.form, path));
  EXPECT_EQ(t.form->Font()->Charset(), GB2312_CHARSET);
  EXPECT_EQ(t.form->BiDiMode(), bdRightToLeft);
  EXPECT_EQ(t.form->Caption(), "Main");
}

// Case is ignored and the "_CHARSET" ending is optional. Anything else gives 1, including the
// ending by itself or a known name followed by a blank.
TEST_F(LanguageFileTest, CharsetNames) {
  const std::pair<const char*, int> kCases[] = {
      {"gb2312", 134}, {"GB2312", 134},        {"GB2312_CHARSET", 134}, {"Default", 1},
      {"ansi", 0},     {"chinesebig5", 136},   {"oem_charset", 255},    {"Russian", 204},
      {"", 1},         {"UNKNOWN", 1},         {"_CHARSET", 1},         {"gb2312_charset ", 1},
  };
  for (const auto& [name, value] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CharsetFromName(name), value);
  }
}

TEST_F(LanguageFileTest, SplitStringParts) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> parts;
  };
  // Empty text gives one empty part, not none, and a final delimiter adds an empty part. Matching
  // runs from the left: in "a|||b" the first two bars split, and the third begins the next part.
  const Case kCases[] = {
      {"", ".", {""}},
      {"a.", ".", {"a", ""}},
      {"a..b", ".", {"a", "", "b"}},
      {"a.b\\", ".", {"a", "b"}},               // a trailing escape adds nothing
      {"Label1.Caption", ".", {"Label1", "Caption"}},
      {"\"a.b\".c", ".", {"a.b", "c"}},         // quoted delimiter; quotes dropped
      {"a\\.b.c", ".", {"a.b", "c"}},           // escaped delimiter
      {"\"a\\\"b\".c", ".", {"a\"b", "c"}},     // escape works inside quotes
      {"a\\\\.b", ".", {"a\\", "b"}},           // an escaped escape
      {"\"open.rest", ".", {"open.rest"}},      // an open quote keeps the rest
      {"a|b", "||", {"a|b"}},                   // a single bar is no delimiter
      {"a||b||", "||", {"a", "b", ""}},
      {"\"x||y\"||z", "||", {"x||y", "z"}},
      {"a|||b", "||", {"a", "|b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    // An old entry shows that SplitString replaces the list's content and does not append to it.
    list.Add("old");
    SplitString(c.text, c.delimiter, list, "\"", '\\');
    EXPECT_EQ(list.Lines(), c.parts);
  }
}

// A key needs exactly two parts around the dot. An empty first part or the form's own name means
// the form, otherwise it names a component, without regard to case. Unknown names are skipped
// silently, so the lines after them still count.
TEST_F(LanguageFileTest, FormSectionSetsPropertiesByComponentAndName) {
  TestForm t;
  const std::string path = Write(
      "[frmMain]\r\n"
      "  .Caption        =Main window\r\n"
      "FRMMAIN.hint\t=Hint text\r\n"
      "Label1.Caption=Line one||Line two\r\n"
      "Label1.Font.Size=30\r\n"          // three parts: ignored
      "Caption=Ignored\r\n"              // one part: ignored
      "Nobody.Caption=Ignored\r\n"
      "Label1.NoSuchProperty=1\r\n"
      "Label1.=1\r\n"
      "label1.TAG= 42\r\n"
      "Label1.Color=$FF\r\n"
      "Label1.Alignment=taRIGHTjustify\r\n"
      "Label1.Font=ignored\r\n"          // a class other than a list: ignored
      "Memo1.Lines=first||second\r\n"
      "ListBox1.Items=\"x||y\"||z\r\n"
      "Button1.Visible=FALSE\r\n"
      "Button1.Enabled=false\r\n"
      "Button1.Default=True\r\n"
      "ListView1.Columns=Name||Size\r\n"
      "TreeView1.Items=Root||Child\r\n"
      "Frame1.Caption=frames publish no caption\r\n"
      "\"Frame1\".Tag=7\r\n"
      "[Other]\r\n"
      "Label1.Tag=99\r\n");
  ASSERT_TRUE(LoadLanguageFile(t.form, path));
  EXPECT_EQ(t.form->Caption(), "Main window");
  EXPECT_EQ(t.form->Hint(), "Hint text");
  // In a string property "||" becomes a line break, while in the list properties below it
  // separates items.
  EXPECT_EQ(t.label->Caption(), "Line one\r\nLine two");
  EXPECT_EQ(t.label->Font()->Size(), 8);
  EXPECT_EQ(t.label->Tag(), 42);
  EXPECT_EQ(t.label->Color(), 0xFF);
  EXPECT_EQ(t.label->Alignment(), taRightJustify);
  EXPECT_EQ(t.memo->Lines()->Lines(), (std::vector<std::string>{"first", "second"}));
  // The quotes protect the first "||", so the value splits into two items and not three.
  EXPECT_EQ(t.list_box->Items()->Lines(), (std::vector<std::string>{"x||y", "z"}));
  EXPECT_FALSE(t.button->Visible());
  EXPECT_FALSE(t.button->Enabled());
  EXPECT_TRUE(t.button->Default());
  EXPECT_EQ(t.list_view->Columns()->Items(0)->Caption(), "Name");
  EXPECT_EQ(t.list_view->Columns()->Items(1)->Caption(), "Size");
  // Texts go to nodes by flat index, whatever their depth. Two texts for three nodes leave the
  // last node as it was.
  EXPECT_EQ(t.tree->Items()->Item(0)->Text(), "Root");
  EXPECT_EQ(t.tree->Items()->Item(1)->Text(), "Child");  // the child of the first node
  EXPECT_EQ(t.tree->Items()->Item(2)->Text(), "n2");
  // The quotes around the component name are dropped when the key is split, so it still finds
  // Frame1.
  EXPECT_EQ(t.owned_frame->Tag(), 7);
}

// Unlike an unknown name, a value that cannot be converted raises an exception out of
// LoadLanguageFile. Nothing is rolled back: earlier lines stay applied and later ones are never
// reached.
TEST_F(LanguageFileTest, ConversionFailuresStopTheLoader) {
  struct Case {
    const char* name;
    const char* line;
    const char* exception;
    const char* message;
  };
  // The list cases fail by count: the third column text needs index 2 of 0 to 1, and the fourth
  // tree text needs index 3 of 0 to 2.
  const Case kCases[] = {
      {"integer", "Label1.Tag=4x2", "EConvertError", "'4x2' is not a valid integer value"},
      {"enumeration by number", "Label1.Alignment=1", "EPropertyConvertError", "Invalid property element: 1"},
      {"boolean", "Button1.Visible=yes", "EPropertyConvertError", "Invalid property element: yes"},
      {"columns", "ListView1.Columns=A||B||C", "EListError", "List index out of bounds (2)"},
      {"tree nodes", "TreeView1.Items=a||b||c||d", "ETreeViewError", "Invalid index"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestForm t;
    // The failing line sits between two good ones, so the captions show where loading stopped.
    const std::string path = Write(std::string("[Font]\nCharSet=GB2312\n[frmMain]\n.Caption=Before\n") + c.line +
                                   "\nLabel1.Caption=After\n");
    try {
      LoadLanguageFile(t.form, path);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.exception);
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(t.form->Caption(), "Before");
    EXPECT_EQ(t.label->Caption(), "Label");
    // The character-set pass over the owned components did not run either.
    EXPECT_EQ(t.form->Font()->Charset(), GB2312_CHARSET);
    EXPECT_EQ(t.frame_label->Font()->Charset(), DEFAULT_CHARSET);
  }
  // What came before the failing item of a list is set.
  TestForm t;
  EXPECT_THROW(LoadLanguageFile(t.form, Write("[frmMain]\nListView1.Columns=A||B||C\n")), EListError);
  EXPECT_EQ(t.list_view->Columns()->Items(1)->Caption(), "B");
}

TEST_F(LanguageFileTest, CharsetPassFollowsOwnershipNotPlacement) {
  TestForm t;
  // Both labels start at 0 and sit one level below a frame, so only the chain of owners can
  // explain their different results.
  t.frame_label->Font()->SetCharset(ANSI_CHARSET);
  t.loose_label->Font()->SetCharset(ANSI_CHARSET);
  ASSERT_TRUE(LoadLanguageFile(t.form, Write("[Font]\nCharSet=CHINESEBIG5\n")));
  EXPECT_EQ(t.label->Font()->Charset(), CHINESEBIG5_CHARSET);
  EXPECT_EQ(t.owned_frame->Font()->Charset(), CHINESEBIG5_CHARSET);
  EXPECT_EQ(t.frame_label->Font()->Charset(), CHINESEBIG5_CHARSET);  // owned by the owned frame
  EXPECT_EQ(t.loose_label->Font()->Charset(), ANSI_CHARSET);         // placed on the form only
}

// The same text is loaded in both encodings and must give identical UTF-8 captions. The call
// passes only a path, so the loader has to tell the encodings apart by itself.
TEST_F(LanguageFileTest, ChineseFileInCodePage936OrUtf8) {
  // "About" / "Recent Projects" / "Open..." in Simplified Chinese.
  const std::string about = "\xE5\x85\xB3\xE4\xBA\x8E";
  const std::string recent = "\xE6\x9C\x80\xE8\xBF\x91\xE7\x9A\x84\xE9\xA1\xB9\xE7\x9B\xAE";
  const std::string open = "\xE6\x89\x93\xE5\xBC\x80...";
  const std::string text = "[Font]\r\nSize=9\r\nCharSet=GB2312\r\n[frmMain]\r\n.Caption=" + about +
                           "\r\nLabel1.Caption=" + recent + "||" + open + "\r\nMemo1.Lines=" + about + "||" +
                           open + "\r\n";
  // Fixes the legacy code page so the result does not depend on the machine's locale.
  OverrideLocaleCodePages(TLegacyCodePages{936, 936});
  const std::string kFiles[] = {Utf8ToCodePage(text, 936), text};
  for (const std::string& bytes : kFiles) {
    SCOPED_TRACE(bytes == text ? "UTF-8" : "code page 936");
    TestForm t;
    ASSERT_TRUE(LoadLanguageFile(t.form, Write(bytes)));
    EXPECT_EQ(t.form->Caption(), about);
    EXPECT_EQ(t.label->Caption(), recent + "\r\n" + open);
    EXPECT_EQ(t.memo->Lines()->Lines(), (std::vector<std::string>{about, open}));
    EXPECT_EQ(t.frame_label->Font()->Charset(), GB2312_CHARSET);
    if (bytes != text) {
      // For a look by eye: the captions as the form shows them.
      t.form->SetBounds(0, 0, 240, 120);
      t.label->SetLeft(8);
      t.label->SetTop(8);
      // Hidden so that they cannot cover the label in the saved picture, which no check compares.
      t.memo->SetVisible(false);
      t.list_box->SetVisible(false);
      t.list_view->SetVisible(false);
      t.tree->SetVisible(false);
      t.button->SetVisible(false);
      t.form->Show();
      t.form->Widget()->grab().save("language_file_zh.png");
    }
  }
  // The override is not tied to a form, so it has to be cleared for the tests that follow.
  OverrideLocaleCodePages(std::nullopt);
}

}  // namespace
