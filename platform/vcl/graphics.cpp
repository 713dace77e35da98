#include "platform/vcl/graphics.h"

#include <cmath>

namespace {

// The classic default values of the system colours, by index, as 0x00BBGGRR.
constexpr TColor kSystemColors[] = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 0, 0),        // desktop
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application work space
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3-D dark shadow
    RGB(227, 227, 227),  // 3-D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
};

// Windows' MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  const double v = static_cast<double>(a) * b / c;
  return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

}  // namespace

QColor ColorToQColor(TColor color) {
  if (color == clNone || color == clDefault) return QColor();
  uint32_t value = static_cast<uint32_t>(color);
  if (value & 0x80000000u) {
    const uint32_t index = value & 0xFFu;
    if (index >= std::size(kSystemColors)) return QColor();
    value = static_cast<uint32_t>(kSystemColors[index]);
  }
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void TFont::Assign(const TFont& other) {
  if (&other == this) return;
  FName = other.FName;
  FHeight = other.FHeight;
  FStyle = other.FStyle;
  FColor = other.FColor;
  FCharset = other.FCharset;
  Changed();
}

void TFont::SetCharset(int charset) {
  FCharset = static_cast<uint8_t>(charset);
  Changed();
}

void TFont::SetColor(TColor color) {
  FColor = color;
  Changed();
}

void TFont::SetHeight(int height) {
  FHeight = height;
  Changed();
}

void TFont::SetName(const std::string& name) {
  FName = name;
  Changed();
}

int TFont::Size() const { return -MulDiv(FHeight, 72, kScreenPixelsPerInch); }

void TFont::SetSize(int size) { SetHeight(-MulDiv(size, kScreenPixelsPerInch, 72)); }

void TFont::SetStyle(TFontStyles style) {
  FStyle = style;
  Changed();
}

namespace {

// Windows faces that forms name, mapped to free faces of close metrics (fonts-liberation), so
// that captions laid out for them still fit their labels.
void SubstituteWindowsFaces() {
  static const bool done = [] {
    QFont::insertSubstitutions("Tahoma", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Times New Roman", {"Liberation Serif", "DejaVu Serif"});
    QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
    return true;
  }();
  (void)done;
}

}  // namespace

QFont TFont::ToQFont() const {
  SubstituteWindowsFaces();
  QFont font(QString::fromStdString(FName));
  // A positive height is the cell height; the character height is about four fifths of it.
  const int pixels = FHeight < 0 ? -FHeight : (FHeight > 0 ? FHeight * 4 / 5 : 11);
  font.setPixelSize(pixels > 0 ? pixels : 1);
  font.setBold(FStyle.testFlag(fsBold));
  font.setItalic(FStyle.testFlag(fsItalic));
  font.setUnderline(FStyle.testFlag(fsUnderline));
  font.setStrikeOut(FStyle.testFlag(fsStrikeOut));
  return font;
}
