/*
 * Keeps a control's bounds, visibility, font, colours and alignment in its own fields and pushes
 * each change to the one QWidget beneath it. Setters store first, then update the widget, and ask
 * the parent to lay out its aligned children again when the change affects them. Input takes the
 * opposite path: an event filter on the widget turns Qt mouse and key events into handler calls,
 * translating keys through a shared table. Parent and child lists are changed by SetParent, and
 * freeing a parent relies on each child taking itself off the list.
 */
#include "platform/vcl/controls.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/rtl/exceptions.h"

namespace {

struct KeyPair {
  int qt;
  uint16_t vk;
};

// Searched from the top in both directions, so order matters where two Qt keys share one code:
// VK_TAB turns back into Key_Tab and VK_RETURN into Key_Return because those rows come first. Qt
// reports Shift+Tab as Key_Backtab, hence its own row.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},        {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},  {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},    {Qt::Key_PageDown, VK_NEXT},   {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},       {Qt::Key_Left, VK_LEFT},       {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},     {Qt::Key_Down, VK_DOWN},       {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},   {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT},  {Qt::Key_Period, VK_DECIMAL},  {Qt::Key_Slash, VK_DIVIDE},
};

}  // namespace

Qt::CursorShape CursorToQt(TCursor cursor) {
  switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    // crArrow has no case of its own and ends here together with crDefault.
    default: return Qt::ArrowCursor;
  }
}

namespace {

// Counts a widget as its own descendant, so a caller that wants real children only must rule out
// equality itself. A null widget gives false.
bool IsDescendantOf(const QWidget* widget, const QWidget* ancestor) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w == ancestor) return true;
  }
  return false;
}

}  // namespace

// Digits depend on the keypad modifier: Key_5 gives 0x35 from the main row and 0x65 (VK_NUMPAD0 +
// 5) from the keypad. Letters and function keys are shifted by range, so Key_F5 becomes 0x70 + 4 =
// 0x74; the rest come from kKeys.
uint16_t QtKeyToVirtualKey(int qt_key, Qt::KeyboardModifiers modifiers) {
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
    if (modifiers & Qt::KeypadModifier) return static_cast<uint16_t>(VK_NUMPAD0 + qt_key - Qt::Key_0);
    return static_cast<uint16_t>('0' + qt_key - Qt::Key_0);
  }
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<uint16_t>('A' + qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + qt_key - Qt::Key_F1);
  for (const KeyPair& k : kKeys) {
    if (k.qt == qt_key) return k.vk;
  }
  return 0;
}

// Not an exact inverse: 0x35 and 0x65 both return Key_5, since the keypad is a modifier in Qt and
// not part of the key.
int VirtualKeyToQtKey(uint16_t key) {
  if (key >= '0' && key <= '9') return Qt::Key_0 + (key - '0');
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return Qt::Key_0 + (key - VK_NUMPAD0);
  if (key >= 'A' && key <= 'Z') return Qt::Key_A + (key - 'A');
  if (key >= VK_F1 && key <= VK_F24) return Qt::Key_F1 + (key - VK_F1);
  for (const KeyPair& k : kKeys) {
    if (k.vk == key) return k.qt;
  }
  return Qt::Key_unknown;
}

// ssDouble is not set here, as neither argument tells of a double click. Ctrl and Shift together
// give 0x04 | 0x01 = 0x05.
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TControl(owner, new QWidget) { FHandlesMouse = true; }

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), FWidget(widget) { Init(); }

// Runs inside the constructor, so FontChanged and ColorChanged resolve to TControl's own versions
// here, not to a subclass's overrides.
void TControl::Init() {
  FFont = std::make_unique<TFont>();
  FFont->OnChange = [this](TObject*) {
    // A font change made by anyone but ParentFontChanged means the control now has a font of its
    // own, and it stops following its parent.
    if (!FCopyingParentFont) FParentFont = false;
    FontChanged();
  };
  if (FWidget) {
    // An explicit hide keeps Qt from showing the widget along with its parent;
    // UpdateWidgetVisibility decides when it appears.
    FWidget->hide();
    FWidget->installEventFilter(this);
  }
  FontChanged();
  ColorChanged();
}

// FAlive is cleared first so that an eventFilter call still on the stack can tell the control is
// gone. Leaving the parent comes before the widget is deleted, which takes this control off the
// parent's list and lets its siblings fill the space.
TControl::~TControl() {
  *FAlive = false;
  MarkDestroying();
  if (FParent) SetParent(nullptr);
  if (FWidget) {
    FWidget->removeEventFilter(this);
    QWidget* widget = FWidget.data();
    // Cleared before the deletion, so that code reached while the widget goes away finds no
    // widget.
    FWidget.clear();
    // A control freed from inside one of its own events (a click that closes a page) keeps its
    // widget alive until Qt has finished delivering that event.
    if (FInEvent > 0) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    } else {
      delete widget;
    }
  }
}

// Leaves the old parent completely before joining the new one. With nullptr the control stays
// alive but hidden, its widget without a parent.
void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (FParent) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // A parent being destroyed is not laid out again, as its remaining children are about to go
    // too.
    if (FAlign != alNone && !FParent->IsDestroying()) FParent->AlignControls();
  }
  FParent = parent;
  if (!FWidget) return;
  if (parent) {
    // Qt hides a widget when its parent changes, so the visibility must be pushed again further
    // down. The control joins the list before AlignControls, or the layout would miss it.
    FWidget->setParent(parent->ClientWidget());
    parent->FControls.push_back(this);
    if (FParentFont) ParentFontChanged();
    UpdateWidgetGeometry();
    UpdateWidgetVisibility();
    if (FAlign != alNone) parent->AlignControls();
  } else {
    FWidget->hide();
    FWidget->setParent(nullptr);
  }
}

void TControl::StoreBounds(int left, int top, int width, int height) {
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
}

// Negative sizes become 0. The early return for unchanged bounds spares the widget and OnResize.
// For an aligned control the layout has the last word: an alTop child of a 300-wide parent given a
// width of 100 is stored at 100, then set back to 300 by AlignControls.
void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  const bool resized = width != FWidth || height != FHeight;
  StoreBounds(left, top, width, height);
  UpdateWidgetGeometry();
  if (FParent && FAlign != alNone) FParent->AlignControls();
  if (resized) Resized();
}

void TControl::UpdateWidgetGeometry() {
  if (FWidget) FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::UpdateWidgetVisibility() {
  if (!FWidget) return;
  FWidget->setVisible(FVisible && FParent != nullptr);
}

void TControl::Resized() {
  if (OnResize) OnResize(this);
}

// Hidden controls take no part in the layout, so showing or hiding an aligned one moves its
// siblings.
void TControl::SetVisible(bool visible) {
  if (visible == FVisible) return;
  FVisible = visible;
  UpdateWidgetVisibility();
  if (FParent && FAlign != alNone) FParent->AlignControls();
}

bool TControl::Showing() const { return FVisible && FWidget && FWidget->isVisible(); }

void TControl::SetEnabled(bool enabled) {
  FEnabled = enabled;
  if (FWidget) FWidget->setEnabled(enabled);
}

void TControl::SetAlign(TAlign align) {
  if (align == FAlign) return;
  FAlign = align;
  if (FParent) FParent->AlignControls();
}

// Goes through SetShowHint so that the tooltip follows the new text only while hints are on.
void TControl::SetHint(const std::string& hint) {
  FHint = hint;
  SetShowHint(FShowHint);
}

void TControl::SetShowHint(bool show) {
  FShowHint = show;
  if (FWidget) FWidget->setToolTip(show ? QString::fromStdString(FHint) : QString());
}

void TControl::SetCursor(TCursor cursor) {
  FCursor = cursor;
  if (!FWidget) return;
  // Unsetting lets the widget take its parent widget's cursor; mapping crDefault through
  // CursorToQt would force an arrow instead.
  if (cursor == crDefault) {
    FWidget->unsetCursor();
  } else {
    FWidget->setCursor(QCursor(CursorToQt(cursor)));
  }
}

void TControl::SetFont(TFont* font) {
  if (font) FFont->Assign(*font);
}

void TControl::SetParentFont(bool parent_font) {
  FParentFont = parent_font;
  if (parent_font) ParentFontChanged();
}

// The flag marks the copy as the parent's doing, so the OnChange handler from Init leaves
// FParentFont set. In a windowed control the resulting FontChanged carries the font on to its own
// children.
void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  FCopyingParentFont = true;
  FFont->Assign(*FParent->Font());
  FCopyingParentFont = false;
}

void TControl::FontChanged() {
  if (!FWidget) return;
  FWidget->setFont(FFont->ToQFont());
  QPalette palette = FWidget->palette();
  const QColor text = ColorToQColor(FFont->Color());
  // A colour with no valid Qt equivalent leaves the palette's text colours as they were.
  if (text.isValid()) {
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    FWidget->setPalette(palette);
  }
}

void TControl::SetColor(TColor color) {
  FColor = color;
  ColorChanged();
}

void TControl::ColorChanged() {
  if (!FWidget) return;
  const QColor back = ColorToQColor(FColor);
  // A control that does not fill its background keeps its palette and has auto-fill switched off,
  // so what lies behind it shows through.
  const bool fill = FillsBackground() && back.isValid();
  if (fill) {
    QPalette palette = FWidget->palette();
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::Button, back);
    FWidget->setPalette(palette);
  }
  FWidget->setAutoFillBackground(fill);
}

// The three right-to-left modes look the same to the widget; the exact mode is kept only in the
// field.
void TControl::SetBiDiMode(TBiDiMode mode) {
  FBiDiMode = mode;
  if (FWidget) FWidget->setLayoutDirection(mode == bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
}

void TControl::SetCaption(const std::string& caption) {
  FCaption = caption;
  CaptionChanged();
}

// Moves the control to the end of the parent's list as well, which changes its index in Controls
// and who goes first when aligned siblings tie in AlignControls.
void TControl::BringToFront() {
  if (FWidget) FWidget->raise();
  if (FParent) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.push_back(this);
  }
}

void TControl::SendToBack() {
  if (FWidget) FWidget->lower();
  if (FParent) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    list.insert(list.begin(), this);
  }
}

void TControl::Invalidate() {
  if (FWidget) FWidget->update();
}

void TControl::Repaint() {
  if (FWidget) FWidget->repaint();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// Returning true keeps the event from the widget, false lets it through.
bool TControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FWidget) return false;
  // Once a handler frees this control, nothing below may touch it: every path returns at once.
  switch (event->type()) {
    case QEvent::Enter:
      if (OnMouseEnter) OnMouseEnter(this);
      return false;
    case QEvent::Leave:
      if (OnMouseLeave) OnMouseLeave(this);
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      if (!FHandlesMouse) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return true;
      if (event->type() == QEvent::MouseButtonPress) {
        FMousePressed = true;
      } else if (event->type() == QEvent::MouseButtonDblClick) {
        // The second press of a double click arrives as this event, so it must arm the release as
        // well. A double click therefore raises OnClick, OnDblClick and OnClick again.
        FMousePressed = true;
        // The local copy of the pointer outlives the control, so it can be read after the handler.
        // FInEvent makes the destructor put off deleting the widget, and is touched again only if
        // the control still exists.
        const std::shared_ptr<bool> alive = FAlive;
        ++FInEvent;
        if (OnDblClick) RunEventHandler([this] { OnDblClick(this); });
        if (!*alive) return true;
        --FInEvent;
      } else if (FMousePressed) {
        FMousePressed = false;
        // Releasing the button outside the widget cancels the click.
        if (FWidget->rect().contains(mouse->position().toPoint())) {
          const std::shared_ptr<bool> alive = FAlive;
          ++FInEvent;
          RunEventHandler([this] { Click(); });
          if (!*alive) return true;
          --FInEvent;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TWinControl(owner, new QWidget) { SetHandlesMouse(true); }

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

// Each child's destructor calls SetParent(nullptr), which removes it from FControls; that is what
// ends the loop. The destroying mark comes first so that no layout runs between deletions.
TWinControl::~TWinControl() {
  MarkDestroying();
  while (!FControls.empty()) delete FControls.back();
}

TControl* TWinControl::Controls(int i) const {
  if (i < 0 || i >= ControlCount()) {
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  }
  return FControls[static_cast<size_t>(i)];
}

// Each group takes its strip off the free area and leaves the rest to the next. In a 300 x 200
// area, a top child 30 high, a bottom one 20 high and a left one 80 wide leave the client child
// 220 x 150 at (80, 30).
void TWinControl::AlignControls() {
  // Moving an aligned child calls back into its parent's AlignControls; without the flag the
  // layout would recurse.
  if (FAligning || IsDestroying()) return;
  FAligning = true;
  const QRect area = AlignRect();
  int left = area.left();
  int top = area.top();
  // Computed from the width because QRect::right() is one less than left + width.
  int right = area.left() + area.width();
  int bottom = area.top() + area.height();
  auto placed = [this](TAlign align) {
    std::vector<TControl*> list;
    for (TControl* c : FControls) {
      if (c->Align() == align && c->Visible()) list.push_back(c);
    }
    // Stable, so that controls at the same place keep the order they were placed in.
    std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
      // The child nearest the edge goes first: smallest Top for alTop, but largest bottom edge for
      // alBottom.
      switch (align) {
        case alTop: return a->Top() < b->Top();
        case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
        case alLeft: return a->Left() < b->Left();
        case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
        default: return false;
      }
    });
    return list;
  };
  for (TControl* c : placed(alTop)) {
    c->SetBounds(left, top, std::max(right - left, 0), c->Height());
    // The height is read again after SetBounds, which is virtual and may settle on another value.
    top += c->Height();
  }
  for (TControl* c : placed(alBottom)) {
    bottom -= c->Height();
    c->SetBounds(left, bottom, std::max(right - left, 0), c->Height());
  }
  for (TControl* c : placed(alLeft)) {
    c->SetBounds(left, top, c->Width(), std::max(bottom - top, 0));
    left += c->Width();
  }
  for (TControl* c : placed(alRight)) {
    right -= c->Width();
    c->SetBounds(right, top, c->Width(), std::max(bottom - top, 0));
  }
  for (TControl* c : placed(alClient)) {
    c->SetBounds(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
  }
  FAligning = false;
}

void TWinControl::SetFocus() {
  if (Widget()) Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const { return Widget() && Widget()->hasFocus(); }

// Children are laid out first, so an OnResize handler sees them in their new places.
void TWinControl::Resized() {
  AlignControls();
  TControl::Resized();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : FControls) c->ParentFontChanged();
}

bool TWinControl::DoKeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  return key == 0;
}

bool TWinControl::DoKeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
  return key == 0;
}

bool TWinControl::DoKeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
  return key == 0;
}

bool TWinControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Widget() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    // A key a focused child left unhandled travels up the widget tree; only the control that
    // has the focus itself reports it.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != Widget() && IsDescendantOf(focus, Widget())) return false;
    auto* key_event = static_cast<QKeyEvent*>(event);
    // A held key gives repeated key-down events but a single key-up.
    if (event->type() == QEvent::KeyRelease && key_event->isAutoRepeat()) return false;
    uint16_t key = QtKeyToVirtualKey(key_event->key(), key_event->modifiers());
    if (key == 0) return false;
    const TShiftState shift = ShiftStateFromQt(key_event->modifiers());
    // Stays false when a handler fails, so the key then goes on to the widget.
    bool consumed = false;
    if (event->type() == QEvent::KeyRelease) {
      RunEventHandler([&] { consumed = DoKeyUp(key, shift); });
      return consumed;
    }
    RunEventHandler([&] { consumed = DoKeyDown(key, shift); });
    if (consumed) return true;
    const QString text = key_event->text();
    // Only a single ASCII character makes a key press; arrows and function keys, which have no
    // text, stop here.
    if (text.size() != 1 || text[0].unicode() >= 0x80) return false;
    char c = static_cast<char>(text[0].unicode());
    // Ctrl with a letter types the control character (Ctrl+A is 1), whatever Qt's text says.
    if ((shift & ssCtrl) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = static_cast<char>(c & 0x1F);
    RunEventHandler([&] { consumed = DoKeyPress(c); });
    return consumed;
  }
  return TControl::eventFilter(watched, event);
}
