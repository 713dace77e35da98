// Forms, frames, and the process-wide Application and Screen objects.
//
//   Application->Initialize();                 // Qt message boxes and the message pump
//   auto* form = new TForm(nullptr);
//   form->SetCaption("Reader");
//   form->SetBounds(0, 0, 800, 600);
//   form->OnKeyPress = [](TObject*, char& key) { if (key == 27) ...; };
//   Application->SetMainForm(form);
//   form->Show();
//   Application->Run();                        // until the main form closes
//
//   TfrmAbout about(nullptr);
//   int result = about.ShowModal();            // a button with ModalResult mrOk ends it
//
// A form is a top-level window: its menu bar (when Menu is set) stands above the client area,
// and its controls stand on the client area. Left/Top/Width/Height are the window's place and
// outer size; ClientWidth/ClientHeight exclude the menu bar.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/controls.h"

class TMainMenu;
class QMenuBar;

namespace VclForms {
Q_NAMESPACE
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
Q_ENUM_NS(TFormBorderStyle)
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
Q_ENUM_NS(TWindowState)
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                 poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
Q_ENUM_NS(TPosition)
enum TCloseAction { caNone, caHide, caFree, caMinimize };
Q_ENUM_NS(TCloseAction)
}  // namespace VclForms

using VclForms::TCloseAction;
using VclForms::TFormBorderStyle;
using VclForms::TPosition;
using VclForms::TWindowState;
using enum VclForms::TFormBorderStyle;
using enum VclForms::TWindowState;
using enum VclForms::TPosition;
using enum VclForms::TCloseAction;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
// A key pressed anywhere in the window; handled = true stops it there.
using TShortCutEvent = std::function<void(uint16_t key, TShiftState shift, bool& handled)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& can_close)>;

// The base of forms and frames: what a language file is applied to.
class TScrollingWinControl : public TWinControl {
  Q_OBJECT

 public:
  explicit TScrollingWinControl(TComponent* owner);

 protected:
  TScrollingWinControl(TComponent* owner, QWidget* widget);
};

// A frame: a reusable group of controls, placed on a form or panel like any control.
class TFrame : public TScrollingWinControl {
  Q_OBJECT

 public:
  explicit TFrame(TComponent* owner);
};

class TForm : public TScrollingWinControl {
  Q_OBJECT
  Q_PROPERTY(VclForms::TFormBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
  Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
  Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
  Q_PROPERTY(bool KeyPreview READ KeyPreview WRITE SetKeyPreview)
  Q_PROPERTY(VclForms::TPosition Position READ Position WRITE SetPosition)
  Q_PROPERTY(VclForms::TWindowState WindowState READ WindowState WRITE SetWindowState)

 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  QWidget* ClientWidget() const override { return FClient; }
  int ClientWidth() const override;
  int ClientHeight() const override;

  TMainMenu* Menu() const { return FMenu; }
  // Shows the menu's items as the window's menu bar; nullptr removes the bar.
  void SetMenu(TMainMenu* menu);
  QMenuBar* MenuBar() const { return FMenuBar; }

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle style);
  // Inner margin between the window's edge and its client controls.
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int width);
  // Kept for the layouts; keys reach the form's own events only while the form has the focus.
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool preview) { FKeyPreview = preview; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition position) { FPosition = position; }
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);
  // Without a caption bar (no WS_CAPTION) the window manager draws no frame either.
  bool HasTitleBar() const { return FHasTitleBar; }
  void SetHasTitleBar(bool has);

  void SetVisible(bool visible) override;
  // Shows the form modally and returns its ModalResult once a button or Close sets one.
  int ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  // A result other than mrNone ends a modal showing.
  void SetModalResult(TModalResult result);
  bool Modal() const { return FModalDepth > 0; }
  // Asks OnCloseQuery, then OnClose; hides, frees later or minimises as the action says.
  // Closing the main form ends the application.
  void Close();
  bool Active() const;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  // Every key pressed in the window, whichever control has the focus (a web view too), before
  // that control or the form's own key events see it.
  TShortCutEvent OnShortCut;

 protected:
  void CaptionChanged() override;
  void UpdateWidgetVisibility() override;
  void UpdateWidgetGeometry() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutClientArea();
  // The menu bar's height; none when no menu is set or every item of the bar is hidden.
  int MenuBarHeight() const;
  // The window's real size while the window system holds it maximised; else the stored bounds.
  QSize SurfaceSize() const;
  void UpdateWindowFlags();
  void PlaceOnShow();
  // The window system's key events for this window, before Qt hands them to a widget.
  bool WindowKeyEvent(QObject* watched, QEvent* event);
  // Enter and Escape reach a default or cancel button when nothing else took them.
  bool PressDialogButton(uint16_t key);

  class TWindowKeyFilter;
  QWidget* FClient = nullptr;
  TWindowKeyFilter* FWindowKeys = nullptr;
  QMenuBar* FMenuBar = nullptr;
  TMainMenu* FMenu = nullptr;
  QMetaObject::Connection FMenuGone;
  class QEventLoop* FModalLoop = nullptr;
  TFormBorderStyle FBorderStyle = bsSizeable;
  int FBorderWidth = 0;
  bool FKeyPreview = false;
  TPosition FPosition = poDesigned;
  TWindowState FWindowState = wsNormal;
  bool FHasTitleBar = true;
  TModalResult FModalResult = mrNone;
  int FModalDepth = 0;
  bool FPlaced = false;
  bool FBoundsPending = false;  // bounds set while maximised or minimised, not yet applied
  void PlaceFrameOnceKnown(QPoint corner);
  QPointer<QTimer> FFrameWatch;
  bool FClosing = false;
};

using TExceptionEvent = std::function<void(TObject* sender, const std::exception& error)>;

class TApplication : public TComponent {
  Q_OBJECT
  Q_PROPERTY(VclControls::TBiDiMode BiDiMode READ BiDiMode WRITE SetBiDiMode)
  Q_PROPERTY(std::string Title READ Title WRITE SetTitle)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)

 public:
  TApplication();
  ~TApplication() override;

  // Installs the Qt message boxes and the message pump hook, which runs Qt's pending events and
  // reports a quit once Terminate was called.
  void Initialize();
  // Runs the event loop until the main form closes or Terminate is called.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Runs Qt's pending events once.
  void ProcessMessages();
  // Raises OnException when set, else shows the message in the standard error box.
  void HandleException(const std::exception& error);
  // The standard error box: the message with an OK button and the error icon, titled Title.
  void ShowException(const std::exception& error);

  TForm* MainForm() const { return FMainForm; }
  void SetMainForm(TForm* form) { FMainForm = form; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode mode) { FBiDiMode = mode; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool show) { FShowHint = show; }
  // Path of the running program.
  std::string ExeName() const;
  // Shows Qt's own texts (the buttons of message boxes, the file dialog) in the language, such
  // as "zh_CN", from the translations installed with Qt; an empty language returns to English.
  // False when Qt has no translation for it.
  bool UseQtTranslation(const std::string& language);

  TExceptionEvent OnException;

 private:
  std::unique_ptr<class QTranslator> FQtTranslation;
  QPointer<TForm> FMainForm;
  std::string FTitle;
  TBiDiMode FBiDiMode = bdLeftToRight;
  bool FShowHint = true;
  bool FTerminated = false;
};

class TScreen : public TComponent {
  Q_OBJECT

 public:
  TScreen();
  // The primary screen's size in pixels (0 without a screen).
  int Width() const;
  int Height() const;
  int PixelsPerInch() const { return kScreenPixelsPerInch; }
  // The installed font families.
  std::vector<std::string> Fonts() const;
  // Whether a font of that name is installed, letter case ignored.
  bool HasFont(const std::string& name) const;
  TCursor Cursor() const { return FCursor; }
  // A cursor other than crDefault overrides every control's cursor until set back.
  void SetCursor(TCursor cursor);

 private:
  TCursor FCursor = crDefault;
};

extern TApplication* const Application;
extern TScreen* const Screen;
