// Labels, buttons, memos and list boxes.
//
//   auto* label = new TLabel(frame);
//   label->SetParent(panel);
//   label->SetCaption("Open...");              // an AutoSize label fits its text
//   label->SetTransparent(true);               // the panel shows through
//   label->SetCursor(crHandPoint);
//   label->OnClick = [](TObject* sender) { ... };
//
//   auto* quit = new TButton(about_form);
//   quit->SetModalResult(mrOk);                 // a click ends the form's ShowModal with mrOk
//   quit->SetDefault(true);                     // Enter clicks it; SetCancel: Escape does
#pragma once

#include <memory>
#include <string>

#include "platform/vcl/actions.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/strings.h"
class PaintWidget;

namespace VclStdCtrls {
Q_NAMESPACE
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
Q_ENUM_NS(TAlignment)
enum TTextLayout { tlTop, tlCenter, tlBottom };
Q_ENUM_NS(TTextLayout)
}  // namespace VclStdCtrls

using VclStdCtrls::TAlignment;
using VclStdCtrls::TTextLayout;
using enum VclStdCtrls::TAlignment;
using enum VclStdCtrls::TTextLayout;

// Qt alignment flags for a text's horizontal alignment and vertical layout.
int AlignmentFlags(TAlignment alignment, TTextLayout layout);
// A caption's text as drawn: "&x" underlines x (dropped here), "&&" is one "&".
std::string StripAccelChars(const std::string& caption);

class TLabel : public TControl {
  Q_OBJECT
  Q_PROPERTY(VclStdCtrls::TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(VclStdCtrls::TTextLayout Layout READ Layout WRITE SetLayout)
  Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE SetShowAccelChar)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

 public:
  explicit TLabel(TComponent* owner);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment alignment);
  // The label takes the size of its text (with WordWrap: keeps its width, fits its height).
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool auto_size);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout layout);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool show);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool wrap);

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  bool FillsBackground() const override { return !FTransparent; }

 private:
  void AdjustSize();
  void Paint(QPainter& painter);
  QString ShownText() const;

  PaintWidget* FPaint;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  TTextLayout FLayout = tlTop;
  bool FShowAccelChar = true;
  bool FTransparent = false;
  bool FWordWrap = false;
};

class TButton : public TWinControl, public TActionClient {
  Q_OBJECT
  Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
  Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(bool Default READ Default WRITE SetDefault)
  Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)

 public:
  explicit TButton(TComponent* owner);

  bool Cancel() const { return FCancel; }
  void SetCancel(bool cancel) { FCancel = cancel; }
  bool Default() const { return FDefault; }
  void SetDefault(bool value);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result) { FModalResult = result; }

  // OnClick (or the action), then the modal result goes to the form the button stands on.
  void Click() override;
  bool AnswersDialogKey(uint16_t key) const override;

 protected:
  void CaptionChanged() override;
  void ActionChanged(TAction* action) override;

 private:
  bool FCancel = false;
  bool FDefault = false;
  int FModalResult = 0;
};

// Lines of text; read-only on screen.
class TMemo : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(TStrings* Lines READ Lines WRITE SetLines)

 public:
  explicit TMemo(TComponent* owner);
  TStrings* Lines() const { return FLines.get(); }
  void SetLines(TStrings* lines) { FLines->Assign(lines); }

 private:
  std::unique_ptr<TStringList> FLines;
};

class TListBox : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)

 public:
  explicit TListBox(TComponent* owner);
  TStrings* Items() const { return FItems.get(); }
  void SetItems(TStrings* items) { FItems->Assign(items); }

 private:
  std::unique_ptr<TStringList> FItems;
};
