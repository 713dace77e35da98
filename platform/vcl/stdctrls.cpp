/*
 * Implements a label, a button, a memo and a list box on top of Qt widgets. The label paints its
 * own text and, when auto-sizing, measures the same ShownText with the same font, so size and
 * drawing agree. The button turns Qt's clicked signal into Click, which passes on a modal result
 * and then runs the handler or linked action. The memo and list box treat their string list as the
 * source and refill the widget when it raises OnChange.
 */
#include "platform/vcl/stdctrls.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <climits>

#include "platform/vcl/actions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/paint_widget.h"

namespace {

QString JoinLines(const TStrings& lines) {
  QStringList list;
  for (const std::string& line : lines.Lines()) list << QString::fromStdString(line);
  return list.join('\n');
}

}  // namespace

// Values other than those tested fall back to left and top.
int AlignmentFlags(TAlignment alignment, TTextLayout layout) {
  int flags = alignment == taRightJustify ? Qt::AlignRight : alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  flags |= layout == tlCenter ? Qt::AlignVCenter : layout == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  return flags;
}

// A doubled "&" becomes one and a single "&" is dropped, even at the end: "Save && E&xit" gives
// "Save & Exit". Going byte by byte suits UTF-8, where no byte of a multi-byte character equals
// "&".
std::string StripAccelChars(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// ---- TLabel ----

TLabel::TLabel(TComponent* owner) : TControl(owner, new PaintWidget) {
  FPaint = static_cast<PaintWidget*>(Widget());
  FPaint->OnPaint = [this](QPainter& painter) { Paint(painter); };
  SetHandlesMouse(true);
  StoreBounds(0, 0, 65, 13);
  UpdateWidgetGeometry();
}

QString TLabel::ShownText() const {
  const std::string text = FShowAccelChar ? StripAccelChars(Caption()) : Caption();
  QString shown = QString::fromStdString(text);
  // The pair must go first; otherwise "a\r\nb" would end up with two line breaks instead of one.
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  return shown;
}

void TLabel::Paint(QPainter& painter) {
  painter.setFont(Font()->ToQFont());
  const QColor color = ColorToQColor(Font()->Color());
  // clNone and clDefault convert to an invalid colour, so such text is drawn in black.
  painter.setPen(color.isValid() ? color : QColor(Qt::black));
  int flags = AlignmentFlags(FAlignment, FLayout);
  if (FWordWrap) flags |= Qt::TextWordWrap;
  painter.drawText(FPaint->rect(), flags, ShownText());
}

void TLabel::AdjustSize() {
  if (!FAutoSize) return;
  const QFontMetrics metrics(Font()->ToQFont());
  const QString text = ShownText();
  if (FWordWrap) {
    // Wrapped text keeps the label's width and only the height is fitted. The width is at least 1
    // so that the rectangle is not empty, and half of INT_MAX leaves room for Qt's own sums on the
    // edges.
    const QRect r = metrics.boundingRect(QRect(0, 0, std::max(Width(), 1), INT_MAX / 2),
                                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    // Empty text still takes the height of one line.
    SetBounds(Left(), Top(), Width(), text.isEmpty() ? metrics.height() : r.height());
    return;
  }
  const QRect r = metrics.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), Qt::AlignLeft | Qt::AlignTop, text);
  const int width = text.isEmpty() ? 0 : r.width();
  const int height = text.isEmpty() ? metrics.height() : r.height();
  // A right-aligned label grows to the left, keeping its right edge.
  const int left = FAlignment == taRightJustify ? Left() + Width() - width : Left();
  // With Left 100 and width 65, a right-aligned text 40 wide moves Left to 125, so the right edge
  // stays at 165. Centred labels keep their left edge.
  SetBounds(left, Top(), width, height);
}

void TLabel::CaptionChanged() {
  AdjustSize();
  Invalidate();
}

void TLabel::FontChanged() {
  TControl::FontChanged();
  AdjustSize();
  Invalidate();
}

// Alignment moves the text inside the label without changing its measured size, so a repaint is
// enough.
void TLabel::SetAlignment(TAlignment alignment) {
  FAlignment = alignment;
  Invalidate();
}

// Turning it off leaves the label at its current size.
void TLabel::SetAutoSize(bool auto_size) {
  FAutoSize = auto_size;
  AdjustSize();
}

void TLabel::SetLayout(TTextLayout layout) {
  FLayout = layout;
  Invalidate();
}

// Showing or stripping the "&" changes the text's width, so the label is measured again.
void TLabel::SetShowAccelChar(bool show) {
  FShowAccelChar = show;
  AdjustSize();
  Invalidate();
}

void TLabel::SetTransparent(bool transparent) {
  FTransparent = transparent;
  ColorChanged();
  Invalidate();
}

void TLabel::SetWordWrap(bool wrap) {
  FWordWrap = wrap;
  AdjustSize();
  Invalidate();
}

// ---- TButton ----

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton) {
  auto* button = static_cast<QPushButton*>(Widget());
  // Qt makes push buttons in a dialog auto-default, which lets focus alone pick the default
  // button; this leaves the choice to SetDefault.
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, this, [this] { RunEventHandler([this] { Click(); }); });
  StoreBounds(0, 0, 75, 25);
  UpdateWidgetGeometry();
}

// The value is kept twice: FDefault decides the answer to the Return key in AnswersDialogKey, and
// Qt's flag sets the look.
void TButton::SetDefault(bool value) {
  FDefault = value;
  static_cast<QPushButton*>(Widget())->setDefault(value);
}

// Goes through the setters so that each change also takes their side effects, such as the new text
// reaching the Qt button.
void TButton::ActionChanged(TAction* action) {
  SetCaption(action->Caption());
  SetEnabled(action->Enabled());
  SetVisible(action->Visible());
  SetHint(action->Hint());
}

void TButton::Click() {
  // The result goes to the nearest enclosing form before the handler runs, so OnClick can still
  // set another. Without a form among the parents it goes nowhere.
  if (FModalResult != mrNone) {
    for (TWinControl* p = Parent(); p; p = p->Parent()) {
      if (auto* form = dynamic_cast<TForm*>(p)) {
        form->SetModalResult(FModalResult);
        break;
      }
    }
  }
  if (OnClick) {
    OnClick(this);
  } else if (Action()) {
    Action()->Execute();
  }
}

// A button with both flags set answers both keys.
bool TButton::AnswersDialogKey(uint16_t key) const {
  return (key == VK_RETURN && FDefault) || (key == VK_ESCAPE && FCancel);
}

void TButton::CaptionChanged() {
  // The "&" marks stay in, since QPushButton reads them itself as the mnemonic.
  static_cast<QPushButton*>(Widget())->setText(QString::fromStdString(Caption()));
}

// ---- TMemo, TListBox ----

TMemo::TMemo(TComponent* owner) : TWinControl(owner, new QPlainTextEdit), FLines(std::make_unique<TStringList>()) {
  auto* edit = static_cast<QPlainTextEdit*>(Widget());
  // The user cannot edit the text, so nothing has to be copied back from the widget to FLines.
  edit->setReadOnly(true);
  FLines->OnChange = [edit, this](TObject*) { edit->setPlainText(JoinLines(*FLines)); };
  SetColor(clWindow);
  StoreBounds(0, 0, 185, 89);
  UpdateWidgetGeometry();
}

TListBox::TListBox(TComponent* owner) : TWinControl(owner, new QListWidget), FItems(std::make_unique<TStringList>()) {
  auto* list = static_cast<QListWidget*>(Widget());
  // The whole list is rebuilt on a change, so the widget's selection does not survive it.
  FItems->OnChange = [list, this](TObject*) {
    list->clear();
    for (const std::string& item : FItems->Lines()) list->addItem(QString::fromStdString(item));
  };
  SetColor(clWindow);
  StoreBounds(0, 0, 121, 97);
  UpdateWidgetGeometry();
}
