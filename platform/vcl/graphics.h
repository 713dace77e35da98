// Colours, fonts, pens and brushes as the layouts give them.
//
//   TFont font;
//   font.SetName("Tahoma");
//   font.SetSize(8);                        // Height() is then -11 at 96 pixels per inch
//   font.SetStyle(font.Style() | fsBold);
//   QColor c = ColorToQColor(clBtnFace);    // system colours map to the classic defaults
//
// A TColor is 0x00BBGGRR; values with the top bit set name a system colour by index.
#pragma once

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/object.h"

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);

constexpr TColor RGB(int r, int g, int b) { return (b << 16) | (g << 8) | r; }
// System colours become their classic default values; clNone and clDefault become invalid.
QColor ColorToQColor(TColor color);

// Font character sets: the byte values the language files name.
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t SYMBOL_CHARSET = 2;
constexpr uint8_t MAC_CHARSET = 77;
constexpr uint8_t SHIFTJIS_CHARSET = 128;
constexpr uint8_t HANGEUL_CHARSET = 129;
constexpr uint8_t JOHAB_CHARSET = 130;
constexpr uint8_t GB2312_CHARSET = 134;
constexpr uint8_t CHINESEBIG5_CHARSET = 136;
constexpr uint8_t GREEK_CHARSET = 161;
constexpr uint8_t TURKISH_CHARSET = 162;
constexpr uint8_t VIETNAMESE_CHARSET = 163;
constexpr uint8_t HEBREW_CHARSET = 177;
constexpr uint8_t ARABIC_CHARSET = 178;
constexpr uint8_t BALTIC_CHARSET = 186;
constexpr uint8_t RUSSIAN_CHARSET = 204;
constexpr uint8_t THAI_CHARSET = 222;
constexpr uint8_t EASTEUROPE_CHARSET = 238;
constexpr uint8_t OEM_CHARSET = 255;

// The layouts' resolution: point sizes and pixel heights convert at this many pixels per inch.
constexpr int kScreenPixelsPerInch = 96;

namespace VclGraphics {
Q_NAMESPACE
enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
Q_ENUM_NS(TPenStyle)
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross,
                   bsDiagCross };
Q_ENUM_NS(TBrushStyle)
}  // namespace VclGraphics
Q_DECLARE_OPERATORS_FOR_FLAGS(VclGraphics::TFontStyles)

using VclGraphics::TFontStyle;
using VclGraphics::TFontStyles;
using VclGraphics::TPenStyle;
using VclGraphics::TBrushStyle;
using enum VclGraphics::TFontStyle;
using enum VclGraphics::TPenStyle;
using enum VclGraphics::TBrushStyle;

// The shared base of fonts, pens and brushes: a change raises OnChange for the holder.
class TGraphicsObject : public QObject, public TObject {
  Q_OBJECT
 public:
  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

class TFont : public TGraphicsObject {
  Q_OBJECT
  Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)
  Q_PROPERTY(std::string Name READ Name WRITE SetName)
  Q_PROPERTY(int Size READ Size WRITE SetSize)
  Q_PROPERTY(VclGraphics::TFontStyles Style READ Style WRITE SetStyle)

 public:
  TFont() = default;
  // Copies name, height, style, colour and character set; raises OnChange once.
  void Assign(const TFont& other);

  uint8_t Charset() const { return FCharset; }
  void SetCharset(int charset);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  // Negative: character height in pixels (what the layouts store); positive: cell height.
  int Height() const { return FHeight; }
  void SetHeight(int height);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  // Points, derived from the height at kScreenPixelsPerInch.
  int Size() const;
  void SetSize(int size);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);

  // The Qt font with the same face, pixel size and styles.
  QFont ToQFont() const;

 private:
  std::string FName = "Tahoma";
  int FHeight = -11;
  TFontStyles FStyle;
  TColor FColor = clWindowText;
  uint8_t FCharset = DEFAULT_CHARSET;
};

class TPen : public TGraphicsObject {
  Q_OBJECT
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(VclGraphics::TPenStyle Style READ Style WRITE SetStyle)
  Q_PROPERTY(int Width READ Width WRITE SetWidth)

 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor color) { FColor = color; Changed(); }
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle style) { FStyle = style; Changed(); }
  int Width() const { return FWidth; }
  void SetWidth(int width) { FWidth = width; Changed(); }

 private:
  TColor FColor = clBlack;
  TPenStyle FStyle = psSolid;
  int FWidth = 1;
};

class TBrush : public TGraphicsObject {
  Q_OBJECT
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(VclGraphics::TBrushStyle Style READ Style WRITE SetStyle)

 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor color) { FColor = color; Changed(); }
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle style) { FStyle = style; Changed(); }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};
