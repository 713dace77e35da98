// A small form built with the layer, shown offscreen and grabbed: the picture must look as the
// properties say. The grab is saved beside the test ("render_test.png") for a look by eye.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tests/vcl/gui_app.h"

namespace {

// Whether any pixel of the area has (about) the colour.
bool AreaHas(const QImage& image, const QRect& area, const QColor& color) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
          std::abs(c.blue() - color.blue()) < 40) {
        return true;
      }
    }
  }
  return false;
}

TEST(RenderTest, ShownFormLooksAsItsPropertiesSay) {
  GuiApp();
  TForm form(nullptr);
  form.SetBounds(0, 0, 320, 200);
  form.SetColor(clBtnFace);

  auto* top = new TPanel(&form);
  top->SetParent(&form);
  top->SetAlign(alTop);
  top->SetHeight(40);
  top->SetBevelOuter(bvNone);
  top->SetColor(RGB(0x2B, 0x36, 0x44));

  auto* title = new TLabel(&form);
  title->SetParent(top);
  title->SetLeft(10);
  title->SetTop(5);
  title->SetTransparent(true);
  title->Font()->SetHeight(-27);
  title->Font()->SetColor(clWhite);
  title->Font()->SetStyle(fsBold);
  title->SetCaption("Reader");

  auto* shape = new TShape(&form);
  shape->SetParent(&form);
  shape->SetBounds(20, 60, 80, 60);
  shape->Brush()->SetColor(RGB(0xF8, 0xF8, 0xF9));
  shape->Pen()->SetColor(clRed);
  shape->Pen()->SetWidth(3);

  auto* link = new TLabel(&form);
  link->SetParent(&form);
  link->SetBounds(120, 60, 0, 0);
  link->Font()->SetColor(9593686);  // the link colour of the start page
  link->Font()->SetStyle(fsUnderline);
  link->SetTransparent(true);
  link->SetCaption("Open...");

  auto* hidden = new TPanel(&form);
  hidden->SetParent(&form);
  hidden->SetBounds(200, 120, 100, 60);
  hidden->SetColor(clLime);
  hidden->SetVisible(false);

  auto* right = new TPanel(&form);
  right->SetParent(&form);
  right->SetAlign(alRight);
  right->SetWidth(20);
  right->SetColor(clBlue);

  form.Show();
  QCoreApplication::processEvents();
  const QImage image = form.Widget()->grab().toImage();
  image.save("render_test.png");

  ASSERT_EQ(image.size(), QSize(320, 200));
  EXPECT_TRUE(link->Width() > 20 && link->Height() > 8) << "an AutoSize label fits its text";
  EXPECT_EQ(right->Left(), 300);
  EXPECT_EQ(right->Top(), 40);
  // The title band in its colour, with white text on it.
  EXPECT_EQ(image.pixelColor(300, 30), ColorToQColor(RGB(0x2B, 0x36, 0x44)));
  EXPECT_TRUE(AreaHas(image, QRect(10, 5, title->Width(), title->Height()), Qt::white));
  // The shape: its red outline inside its bounds, its brush inside.
  EXPECT_EQ(image.pixelColor(21, 90), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(60, 90), ColorToQColor(RGB(0xF8, 0xF8, 0xF9)));
  EXPECT_EQ(image.pixelColor(19, 90), ColorToQColor(clBtnFace));
  // The link text in the link colour over the form's colour.
  EXPECT_TRUE(AreaHas(image, QRect(120, 60, link->Width(), link->Height()), ColorToQColor(9593686)));
  EXPECT_EQ(image.pixelColor(120 + link->Width() + 2, 62), ColorToQColor(clBtnFace));
  // The aligned panel on the right below the band; the hidden panel is not drawn.
  EXPECT_EQ(image.pixelColor(310, 100), QColor(Qt::blue));
  EXPECT_FALSE(AreaHas(image, QRect(200, 120, 99, 60), QColor(Qt::green)));
}

}  // namespace
