// Controls: components with a place, a look and a widget on screen.
//
//   auto* panel = new TPanel(form);           // owner: form (frees it)
//   panel->SetParent(form);                   // parent: where it shows (separate from the owner)
//   panel->SetAlign(alClient);                // fills the parent's client area
//   form->OnKeyDown = [](TObject*, uint16_t& key, TShiftState shift) {
//     if (key == VK_ESCAPE) key = 0;          // a key set to 0 goes no further
//   };
//
// Every control stands on one QWidget. Left/Top/Width/Height, Visible and Align are kept on the
// control and pushed to the widget; a control shows only while it has a parent (forms show as
// windows). Freeing a windowed control frees the controls it is parent of, as the layouts expect.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/component.h"
#include "platform/vcl/graphics.h"

namespace VclControls {
Q_NAMESPACE
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
Q_ENUM_NS(TAlign)
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
Q_ENUM_NS(TBiDiMode)
}  // namespace VclControls

using VclControls::TAlign;
using VclControls::TBiDiMode;
using enum VclControls::TAlign;
using enum VclControls::TBiDiMode;

// Mouse cursors by their numeric identifiers; an integer property, as in the layouts.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// The Qt cursor shape for a cursor identifier (the arrow for crDefault and unknown ones).
Qt::CursorShape CursorToQt(TCursor cursor);

// Modifier keys and mouse buttons held during an event, as bit flags.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
constexpr TShiftState ssDouble = 0x40;

// Windows virtual-key codes, the key numbers every key event carries.
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12;
constexpr uint16_t VK_PAUSE = 0x13;
constexpr uint16_t VK_CAPITAL = 0x14;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
constexpr uint16_t VK_NUMPAD0 = 0x60;
constexpr uint16_t VK_MULTIPLY = 0x6A;
constexpr uint16_t VK_ADD = 0x6B;
constexpr uint16_t VK_SUBTRACT = 0x6D;
constexpr uint16_t VK_DECIMAL = 0x6E;
constexpr uint16_t VK_DIVIDE = 0x6F;
constexpr uint16_t VK_F1 = 0x70;
constexpr uint16_t VK_F11 = 0x7A;
constexpr uint16_t VK_F12 = 0x7B;
constexpr uint16_t VK_F24 = 0x87;
// Letters and digits use their upper-case ASCII codes ('A' = 0x41, '0' = 0x30).

// The virtual-key code of a Qt key (0 when it has none) and back (Qt::Key_unknown when none).
uint16_t QtKeyToVirtualKey(int qt_key, Qt::KeyboardModifiers modifiers);
int VirtualKeyToQtKey(uint16_t key);
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {});

using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
// The character of a key press (Escape is 27, Enter 13); setting it to 0 drops it.
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

class TWinControl;

class TControl : public TComponent {
  Q_OBJECT
  Q_PROPERTY(VclControls::TAlign Align READ Align WRITE SetAlign)
  Q_PROPERTY(VclControls::TBiDiMode BiDiMode READ BiDiMode WRITE SetBiDiMode)
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(int Cursor READ Cursor WRITE SetCursor)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(TFont* Font READ Font WRITE SetFont)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)
  Q_PROPERTY(std::string Hint READ Hint WRITE SetHint)
  Q_PROPERTY(int Left READ Left WRITE SetLeft)
  Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
  Q_PROPERTY(int Top READ Top WRITE SetTop)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
  Q_PROPERTY(int Width READ Width WRITE SetWidth)

 public:
  // A control on a plain widget of its own.
  explicit TControl(TComponent* owner);
  ~TControl() override;

  QWidget* Widget() const { return FWidget; }

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  // The area inside the control that its children share.
  virtual int ClientWidth() const { return FWidth; }
  virtual int ClientHeight() const { return FHeight; }
  void SetClientWidth(int w) { SetWidth(w + FWidth - ClientWidth()); }
  void SetClientHeight(int h) { SetHeight(h + FHeight - ClientHeight()); }

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent up to a shown window visible too.
  bool Showing() const;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign align);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& hint);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool show);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor cursor);
  TFont* Font() const { return FFont.get(); }
  // Copies the given font's values; nullptr changes nothing.
  void SetFont(TFont* font);
  // A control with ParentFont takes its parent's font whenever that changes; changing the
  // control's own font clears it.
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool parent_font);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode mode);

  // Published by the controls that show a caption (labels, panels, buttons, forms).
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);

  void BringToFront();
  void SendToBack();
  void Invalidate();
  void Repaint();

  // Raises OnClick; what a mouse click on the control does.
  virtual void Click();
  // A default button answers Enter (VK_RETURN), a cancel button Escape (VK_ESCAPE).
  virtual bool AnswersDialogKey(uint16_t) const { return false; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;

 protected:
  // A subclass supplies its own widget, which the control then owns.
  TControl(TComponent* owner, QWidget* widget);

  // Hooks for subclasses to show a change on their widget.
  virtual void CaptionChanged() {}
  virtual void FontChanged();
  virtual void ColorChanged();
  // Whether the control paints its background in Color (labels may be transparent).
  virtual bool FillsBackground() const { return true; }
  // The control takes mouse presses on its widget and turns a press and release into Click.
  // Off for widgets that handle the mouse themselves (buttons, the player).
  void SetHandlesMouse(bool handles) { FHandlesMouse = handles; }
  // The bounds changed by whatever means (a setter, alignment, the user resizing a window).
  virtual void Resized();
  // Pushes the stored visibility to the widget.
  virtual void UpdateWidgetVisibility();
  virtual void UpdateWidgetGeometry();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ParentFontChanged();
  void StoreBounds(int left, int top, int width, int height);

 private:
  friend class TWinControl;
  void Init();

  QPointer<QWidget> FWidget;
  TWinControl* FParent = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  TAlign FAlign = alNone;
  std::string FHint;
  bool FShowHint = false;
  TCursor FCursor = crDefault;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  bool FCopyingParentFont = false;
  TColor FColor = clBtnFace;
  TBiDiMode FBiDiMode = bdLeftToRight;
  std::string FCaption;
  bool FHandlesMouse = false;
  bool FMousePressed = false;
  int FInEvent = 0;
  // Cleared when the control is freed; an event handler that frees it is noticed through this.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class TWinControl : public TControl {
  Q_OBJECT

 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // The controls whose parent this is, in the order they were placed.
  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int i) const;

  // The widget the children's widgets stand on (a form's area below its menu bar).
  virtual QWidget* ClientWidget() const { return Widget(); }

  // Lays out the aligned children inside AlignRect: top, bottom, left, right, then client.
  void AlignControls();
  // The part of the client area that aligned children share (inside a panel's bevels).
  virtual QRect AlignRect() const { return QRect(0, 0, ClientWidth(), ClientHeight()); }

  void SetFocus();
  bool Focused() const;

  // Per key: OnKeyDown, then OnKeyPress with its character (ASCII keys only) unless OnKeyDown
  // consumed the key, then OnKeyUp on release.
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

 protected:
  TWinControl(TComponent* owner, QWidget* widget);

  // Raise the key events; return true when the key was consumed (set to 0).
  virtual bool DoKeyDown(uint16_t& key, TShiftState shift);
  virtual bool DoKeyUp(uint16_t& key, TShiftState shift);
  virtual bool DoKeyPress(char& key);
  void Resized() override;
  void FontChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TControl;
  std::vector<TControl*> FControls;
  bool FAligning = false;
};
