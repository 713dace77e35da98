// Panels, images and shapes.
//
//   auto* panel = new TPanel(frame);
//   panel->SetParent(frame);
//   panel->SetAlign(alTop);
//   panel->SetBevelOuter(bvNone);
//   auto* image = new TImage(frame);
//   image->SetParent(panel);
//   image->Picture()->LoadFromFile(":/images/band.png");   // Qt resource paths work
//   image->SetStretch(true);
//   auto* shape = new TShape(frame);
//   shape->Brush()->SetColor(cl3DLight);
//   shape->Pen()->SetStyle(psClear);
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/stdctrls.h"

// The classes below only hold pointers to it, so users of this header do not need its definition.
class PaintWidget;

namespace VclExtCtrls {
// Gives the namespace a meta-object, which lets Qt look up the enumerators by name for the
// properties below. The using enum lines then make them usable unqualified.
Q_NAMESPACE
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
Q_ENUM_NS(TBevelCut)
enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
Q_ENUM_NS(TShapeType)
}  // namespace VclExtCtrls

using VclExtCtrls::TBevelCut;
using VclExtCtrls::TShapeType;
using enum VclExtCtrls::TBevelCut;
using enum VclExtCtrls::TShapeType;

// A container with up to two nested bevels around its children and caption. Changing a bevel moves
// the aligned children; changing the caption or its alignment only repaints.
class TPanel : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(VclStdCtrls::TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(VclExtCtrls::TBevelCut BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(VclExtCtrls::TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
  Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)

 public:
  explicit TPanel(TComponent* owner);
  // Inside the bevels.
  QRect AlignRect() const override;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment alignment);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut bevel);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut bevel);
  // Applies to each bevel separately: with both shown at width 2, the children's area starts 4
  // pixels in.
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int width);

 protected:
  void CaptionChanged() override;

 private:
  void Paint(QPainter& painter);

  // The same widget that Widget() returns, kept under its real type; TControl owns it.
  PaintWidget* FPaint;
  TAlignment FAlignment = taCenter;
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
  int FBevelWidth = 1;
};

// A picture loaded from a file, a Qt resource or a stream (any format Qt reads).
class TPicture : public TObject {
 public:
  // Data Qt cannot read as a picture raises EInvalidGraphic; the old picture stays.
  void LoadFromFile(const std::string& file_name);
  // Consumes the rest of the stream and leaves freeing it to the caller.
  void LoadFromStream(TStream* stream);
  // Copies the image but not the OnChange handler; nullptr empties the picture, and assigning a
  // picture to itself does nothing.
  void Assign(const TPicture* source);
  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  bool Empty() const { return FImage.isNull(); }
  // The reference follows the picture: after the next SetImage it shows the new image.
  const QImage& Image() const { return FImage; }
  void SetImage(const QImage& image);

  // Holds a single handler. TImage takes it for its own picture, so replacing it there stops the
  // image from refreshing.
  TNotifyEvent OnChange;

 private:
  QImage FImage;
};

RTL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

// Shows a picture at its own size from the top-left corner unless the options change that.
// AutoSize fits the control to the picture, while Stretch and Proportional fit the picture to the
// control.
class TImage : public TControl {
  Q_OBJECT
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  Q_PROPERTY(bool Center READ Center WRITE SetCenter)
  Q_PROPERTY(TPicture* Picture READ Picture WRITE SetPicture)
  Q_PROPERTY(bool Proportional READ Proportional WRITE SetProportional)
  Q_PROPERTY(bool Stretch READ Stretch WRITE SetStretch)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

 public:
  explicit TImage(TComponent* owner);

  TPicture* Picture() const { return FPicture.get(); }
  // Copies the content and takes no ownership; the object behind Picture() stays the same.
  void SetPicture(TPicture* picture) { FPicture->Assign(picture); }
  bool AutoSize() const { return FAutoSize; }
  // Turning it on resizes the control at once if there is a picture; turning it off leaves the
  // current size.
  void SetAutoSize(bool auto_size);
  bool Center() const { return FCenter; }
  void SetCenter(bool center);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool proportional);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool stretch);
  // Drawn transparent: the colour of the picture's bottom-left pixel shows what is behind.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);

 protected:
  // Leaves the area around the picture and its transparent pixels unfilled.
  bool FillsBackground() const override { return false; }

 private:
  // Rebuilds FShown and applies AutoSize; needed after a change to the picture, AutoSize or
  // Transparent, while the other options only affect Paint.
  void PictureChanged();
  void Paint(QPainter& painter);

  PaintWidget* FPaint;
  std::unique_ptr<TPicture> FPicture;
  QImage FShown;  // the picture with its transparent colour applied
  bool FAutoSize = false;
  bool FCenter = false;
  bool FProportional = false;
  bool FStretch = false;
  bool FTransparent = false;
};

// Draws one geometric figure with its own pen and brush. The square and circle kinds use the
// largest centred square, the others the full bounds.
class TShape : public TControl {
  Q_OBJECT
  Q_PROPERTY(TBrush* Brush READ Brush WRITE SetBrush)
  Q_PROPERTY(TPen* Pen READ Pen WRITE SetPen)
  Q_PROPERTY(VclExtCtrls::TShapeType Shape READ Shape WRITE SetShape)

 public:
  explicit TShape(TComponent* owner);

  TBrush* Brush() const { return FBrush.get(); }
  // Copies colour and style; nullptr changes nothing.
  void SetBrush(TBrush* brush);
  TPen* Pen() const { return FPen.get(); }
  // Copies colour, style and width; nullptr changes nothing.
  void SetPen(TPen* pen);
  TShapeType Shape() const { return FShape; }
  void SetShape(TShapeType shape);

 protected:
  bool FillsBackground() const override { return false; }

 private:
  void Paint(QPainter& painter);

  PaintWidget* FPaint;
  // Created with the shape and not replaced later, so a pointer from Brush() stays valid as long
  // as the shape lives.
  std::unique_ptr<TBrush> FBrush;
  std::unique_ptr<TPen> FPen;
  TShapeType FShape = stRectangle;
};
