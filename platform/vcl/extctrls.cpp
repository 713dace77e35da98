/*
 * Paints panels, pictures and shapes, and refreshes them when their settings change. Each
 * control's constructor creates a PaintWidget and routes its OnPaint callback to the control's
 * Paint; the setters store values and ask for a repaint instead of drawing. TPicture, TBrush and
 * TPen report back through OnChange, so editing one in place also refreshes the control that owns
 * it. TImage paints from FShown, a copy derived from its picture, which PictureChanged must
 * rebuild before the repaint.
 */
#include "platform/vcl/extctrls.h"

#include <QFile>

#include "platform/vcl/paint_widget.h"

namespace {

// Draws one bevel ring inside rect and returns the rect inside it.
QRect DrawBevel(QPainter& painter, QRect rect, TBevelCut cut, int width) {
  if (cut == bvNone) return rect;
  const QColor light = ColorToQColor(clBtnHighlight);
  const QColor dark = ColorToQColor(clBtnShadow);
  // Each pass draws one ring and shrinks the rect by a pixel per side: width 2 turns 100x40 into
  // 96x36. An empty rect ends the loop early; bvSpace shrinks without drawing.
  for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
    if (cut != bvSpace) {
      const QColor top_left = cut == bvRaised ? light : dark;
      const QColor bottom_right = cut == bvRaised ? dark : light;
      painter.setPen(top_left);
      painter.drawLine(rect.topLeft(), rect.topRight());
      painter.drawLine(rect.topLeft(), rect.bottomLeft());
      // Drawn second, so this colour wins the two corner pixels that both pairs of lines share.
      painter.setPen(bottom_right);
      painter.drawLine(rect.bottomLeft(), rect.bottomRight());
      painter.drawLine(rect.topRight(), rect.bottomRight());
    }
    rect.adjust(1, 1, -1, -1);
  }
  return rect;
}

}  // namespace

// ---- TPanel ----

TPanel::TPanel(TComponent* owner) : TWinControl(owner, new PaintWidget) {
  FPaint = static_cast<PaintWidget*>(Widget());
  FPaint->OnPaint = [this](QPainter& painter) { Paint(painter); };
  SetHandlesMouse(true);
  StoreBounds(0, 0, 185, 41);
  UpdateWidgetGeometry();
}

// Must take off the same space that Paint gives the bevels, bvSpace included, or aligned children
// would cover them. A default 185x41 panel has one bevel of width 1, leaving 183x39 at (1, 1).
QRect TPanel::AlignRect() const {
  int inset = 0;
  if (FBevelOuter != bvNone) inset += FBevelWidth;
  if (FBevelInner != bvNone) inset += FBevelWidth;
  return QRect(inset, inset, std::max(ClientWidth() - 2 * inset, 0), std::max(ClientHeight() - 2 * inset, 0));
}

void TPanel::Paint(QPainter& painter) {
  QRect rect = FPaint->rect();
  rect = DrawBevel(painter, rect, FBevelOuter, FBevelWidth);
  rect = DrawBevel(painter, rect, FBevelInner, FBevelWidth);
  if (Caption().empty()) return;
  painter.setFont(Font()->ToQFont());
  const QColor color = ColorToQColor(Font()->Color());
  painter.setPen(color.isValid() ? color : QColor(Qt::black));
  painter.drawText(rect, AlignmentFlags(FAlignment, tlCenter), QString::fromStdString(StripAccelChars(Caption())));
}

void TPanel::SetAlignment(TAlignment alignment) {
  FAlignment = alignment;
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut bevel) {
  FBevelInner = bevel;
  // The bevel changes AlignRect, so the aligned children have to be laid out again as well as the
  // panel repainted.
  AlignControls();
  Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
  FBevelOuter = bevel;
  AlignControls();
  Invalidate();
}

void TPanel::SetBevelWidth(int width) {
  // At least 1: a bevel is removed with bvNone, not with a zero width.
  FBevelWidth = std::max(width, 1);
  AlignControls();
  Invalidate();
}

void TPanel::CaptionChanged() { Invalidate(); }

// ---- TPicture ----

void TPicture::LoadFromFile(const std::string& file_name) {
  // Loaded into a local image first, so a failure throws before SetImage and OnChange is not
  // raised.
  QImage image;
  if (!image.load(QString::fromStdString(file_name))) {
    throw EInvalidGraphic("Cannot load picture \"" + file_name + "\"");
  }
  SetImage(image);
}

void TPicture::LoadFromStream(TStream* stream) {
  std::string bytes;
  char block[65536];
  // Reads from the stream's current position until Read returns zero or less; the stream must not
  // be null.
  for (int32_t n; (n = stream->Read(block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
    throw EInvalidGraphic("Bitmap image is not valid");
  }
  SetImage(image);
}

void TPicture::Assign(const TPicture* source) {
  if (source == this) return;
  // A null source empties the picture, and listeners are still told.
  SetImage(source ? source->FImage : QImage());
}

void TPicture::SetImage(const QImage& image) {
  // Stored before OnChange, because TImage's handler reads the new image back through Image().
  FImage = image;
  if (OnChange) OnChange(this);
}

// ---- TImage ----

TImage::TImage(TComponent* owner) : TControl(owner, new PaintWidget), FPicture(std::make_unique<TPicture>()) {
  FPaint = static_cast<PaintWidget*>(Widget());
  FPaint->OnPaint = [this](QPainter& painter) { Paint(painter); };
  FPicture->OnChange = [this](TObject*) { PictureChanged(); };
  SetHandlesMouse(true);
  StoreBounds(0, 0, 105, 105);
  UpdateWidgetGeometry();
  // Virtual calls made while TControl is being constructed reach its own FillsBackground, which
  // returns true; from here they reach TImage's override.
  ColorChanged();
}

void TImage::PictureChanged() {
  FShown = FPicture->Image();
  // A picture with its own alpha channel keeps that transparency and gets no key colour.
  if (FTransparent && !FShown.isNull() && !FShown.hasAlphaChannel()) {
    const QRgb key = FShown.pixel(0, FShown.height() - 1);
    // The loop below treats each pixel as a 32-bit QRgb, so the format must be fixed first.
    FShown = FShown.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < FShown.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(FShown.scanLine(y));
      for (int x = 0; x < FShown.width(); ++x) {
        // Compares colour without alpha and clears matches anywhere in the picture, not just those
        // joined to the corner.
        if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
      }
    }
  }
  if (FAutoSize && !FShown.isNull()) SetBounds(Left(), Top(), FShown.width(), FShown.height());
  Invalidate();
}

void TImage::Paint(QPainter& painter) {
  if (FShown.isNull()) return;
  const QRect area = FPaint->rect();
  QSize size = FShown.size();
  if (FStretch) {
    // With both options, a 200x100 picture in a 105x105 area becomes 105x52; Stretch alone fills
    // the area and distorts it.
    size = FProportional ? size.scaled(area.size(), Qt::KeepAspectRatio) : area.size();
  } else if (FProportional && (size.width() > area.width() || size.height() > area.height())) {
    // Proportional without Stretch only shrinks; a picture that already fits keeps its size.
    size = size.scaled(area.size(), Qt::KeepAspectRatio);
  }
  QPoint origin(0, 0);
  // An unscaled picture larger than the area gets a negative origin and is cropped evenly: 205
  // wide in 105 starts at -50.
  if (FCenter) origin = QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, FStretch || FProportional);
  painter.drawImage(QRect(origin, size), FShown);
}

void TImage::SetAutoSize(bool auto_size) {
  FAutoSize = auto_size;
  PictureChanged();
}

void TImage::SetCenter(bool center) {
  FCenter = center;
  Invalidate();
}

void TImage::SetProportional(bool proportional) {
  FProportional = proportional;
  Invalidate();
}

void TImage::SetStretch(bool stretch) {
  FStretch = stretch;
  Invalidate();
}

void TImage::SetTransparent(bool transparent) {
  FTransparent = transparent;
  // Rebuilding from the untouched picture brings the cleared pixels back when the option is turned
  // off.
  PictureChanged();
}

// ---- TShape ----

TShape::TShape(TComponent* owner)
    : TControl(owner, new PaintWidget), FBrush(std::make_unique<TBrush>()), FPen(std::make_unique<TPen>()) {
  FPaint = static_cast<PaintWidget*>(Widget());
  FPaint->OnPaint = [this](QPainter& painter) { Paint(painter); };
  FBrush->OnChange = [this](TObject*) { Invalidate(); };
  FPen->OnChange = [this](TObject*) { Invalidate(); };
  SetHandlesMouse(true);
  StoreBounds(0, 0, 65, 65);
  UpdateWidgetGeometry();
  ColorChanged();
}

void TShape::SetBrush(TBrush* brush) {
  if (!brush) return;
  // Copies the values into the shape's own brush, so the caller keeps its object and the OnChange
  // link stays in place.
  FBrush->SetColor(brush->Color());
  FBrush->SetStyle(brush->Style());
}

void TShape::SetPen(TPen* pen) {
  if (!pen) return;
  FPen->SetColor(pen->Color());
  FPen->SetStyle(pen->Style());
  FPen->SetWidth(pen->Width());
}

void TShape::SetShape(TShapeType shape) {
  FShape = shape;
  Invalidate();
}

void TShape::Paint(QPainter& painter) {
  // Any style but psClear draws at least one pixel, even with a pen width of 0.
  const int pen_width = FPen->Style() == psClear ? 0 : std::max(FPen->Width(), 1);
  if (pen_width == 0) {
    painter.setPen(Qt::NoPen);
  } else {
    QPen pen(ColorToQColor(FPen->Color()));
    pen.setWidth(pen_width);
    // Mitred joins keep the corners of thick rectangles sharp.
    pen.setJoinStyle(Qt::MiterJoin);
    switch (FPen->Style()) {
      case psDash: pen.setStyle(Qt::DashLine); break;
      case psDot: pen.setStyle(Qt::DotLine); break;
      case psDashDot: pen.setStyle(Qt::DashDotLine); break;
      case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
      default: break;
    }
    painter.setPen(pen);
  }
  if (FBrush->Style() == bsClear) {
    painter.setBrush(Qt::NoBrush);
  } else {
    painter.setBrush(ColorToQColor(FBrush->Color()));
  }
  // The outline lies inside the control's bounds, as the layouts expect.
  const double inset = pen_width / 2.0;
  // The stroke is centred on the rect's edge. A 65x65 control with pen width 1 gets a 64x64 rect
  // at 0.5, so the stroke ends exactly at the bounds.
  QRectF rect(inset, inset, Width() - pen_width, Height() - pen_width);
  if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    // The largest centred square: without a pen, 100x40 gives side 40 at x = 30.
    const double side = std::min(rect.width(), rect.height());
    rect = QRectF(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
  }
  switch (FShape) {
    case stRoundRect:
    case stRoundSquare: {
      // A quarter of the shorter side, so a 64x64 rect gets corners of radius 16.
      const double r = std::min(rect.width(), rect.height()) / 4;
      painter.drawRoundedRect(rect, r, r);
      break;
    }
    case stEllipse:
    case stCircle: painter.drawEllipse(rect); break;
    default: painter.drawRect(rect); break;
  }
}
