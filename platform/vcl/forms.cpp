#include "platform/vcl/forms.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <algorithm>

#include "platform/rtl/message_box.h"
#include "platform/rtl/message_queue.h"
#include "platform/rtl/str_utils.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/menus.h"

namespace {

TControl* FindDialogButton(const TWinControl* parent, uint16_t key) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (!c->Visible() || !c->Enabled()) continue;
    if (c->AnswersDialogKey(key)) return c;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      if (TControl* found = FindDialogButton(w, key)) return found;
    }
  }
  return nullptr;
}

QRect PrimaryScreenRect() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

}  // namespace

// ---- TScrollingWinControl, TFrame ----

TScrollingWinControl::TScrollingWinControl(TComponent* owner) : TWinControl(owner) {}

TScrollingWinControl::TScrollingWinControl(TComponent* owner, QWidget* widget)
    : TWinControl(owner, widget) {}

TFrame::TFrame(TComponent* owner) : TScrollingWinControl(owner) {
  SetParentFont(false);
}

// ---- TForm ----

// Sees the key events that the window system sends to the form's window (its native window is
// made anew when the frame changes, so the filter sits on the application).
class TForm::TWindowKeyFilter : public QObject {
 public:
  explicit TWindowKeyFilter(TForm* form) : FForm(form) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return FForm->WindowKeyEvent(watched, event); }

 private:
  TForm* FForm;
};

TForm::TForm(TComponent* owner) : TScrollingWinControl(owner, new QWidget(nullptr, Qt::Window)) {
  SetHandlesMouse(true);
  SetParentFont(false);
  FClient = new QWidget(Widget());
  FClient->show();
  // Clicks on the client area count as clicks on the form.
  FClient->installEventFilter(this);
  Widget()->setFocusPolicy(Qt::StrongFocus);
  FWindowKeys = new TWindowKeyFilter(this);
  StoreBounds(0, 0, 320, 240);
  UpdateWidgetGeometry();
  // A form shows only when asked to (Show, ShowModal or Application->Run for the main form).
  TControl::SetVisible(false);
  // Controls are pushed onto the client widget, which sits below any menu bar.
  FontChanged();
  ColorChanged();
}

TForm::~TForm() {
  delete FWindowKeys;
  FWindowKeys = nullptr;
  if (OnDestroy) OnDestroy(this);
  if (FModalLoop) FModalLoop->quit();
  SetMenu(nullptr);
  if (FMenuBar) FMenuBar->removeEventFilter(this);
}

QSize TForm::SurfaceSize() const {
  const QWidget* w = Widget();
  if (w && !Parent() && w->isVisible() && (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
    return w->size();
  return QSize(Width(), Height());
}

int TForm::ClientWidth() const { return std::max(SurfaceSize().width() - 2 * FBorderWidth, 0); }

int TForm::MenuBarHeight() const {
  if (!FMenuBar || FMenuBar->isHidden()) return 0;
  const QList<QAction*> actions = FMenuBar->actions();
  const bool any =
      std::any_of(actions.begin(), actions.end(), [](const QAction* a) { return a->isVisible(); });
  return any ? FMenuBar->sizeHint().height() : 0;
}

int TForm::ClientHeight() const {
  const int bar = MenuBarHeight();
  return std::max(SurfaceSize().height() - bar - 2 * FBorderWidth, 0);
}

void TForm::SetMenu(TMainMenu* menu) {
  if (menu == FMenu) return;
  if (FMenu) {
    QObject::disconnect(FMenuGone);
    FMenu->DetachMenuBar(FMenuBar);
  }
  FMenu = menu;
  if (menu) {
    if (!FMenuBar) {
      FMenuBar = new QMenuBar(Widget());
      // Items shown or hidden later move the client area's top.
      FMenuBar->installEventFilter(this);
    }
    FMenuBar->show();
    menu->AttachMenuBar(FMenuBar);
    FMenuGone = QObject::connect(menu, &QObject::destroyed, this, [this] {
      FMenu = nullptr;
      if (FMenuBar) FMenuBar->hide();
      LayoutClientArea();
    });
  } else if (FMenuBar) {
    FMenuBar->hide();
  }
  LayoutClientArea();
  AlignControls();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  FBorderStyle = style;
  UpdateWindowFlags();
}

void TForm::SetBorderWidth(int width) {
  FBorderWidth = std::max(width, 0);
  LayoutClientArea();
  AlignControls();
}

void TForm::SetHasTitleBar(bool has) {
  if (has == FHasTitleBar) return;
  FHasTitleBar = has;
  UpdateWindowFlags();
}

void TForm::UpdateWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;
  Qt::WindowFlags flags = Qt::Window;
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) flags = Qt::Tool;
  if (FBorderStyle == bsNone || !FHasTitleBar) flags |= Qt::FramelessWindowHint;
  if (w->windowFlags() == flags) return;
  QWindow* window = w->windowHandle();
  if (!w->isVisible() || !window) {
    w->setWindowFlags(flags);
    return;
  }
  // A shown window changes its frame in place. Qt's own way hides it and shows it anew, after
  // which the window manager gives it the keyboard again but Qt (under openbox, say) never
  // counts it active: keys then reach the window itself, not the control that had the focus.
  w->overrideWindowFlags(flags);
  window->setFlags(flags);
}

bool TForm::WindowKeyEvent(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !OnShortCut || !watched->isWindowType()) return false;
  QWidget* w = Widget();
  if (!w || watched != w->windowHandle()) return false;
  auto* key_event = static_cast<QKeyEvent*>(event);
  const uint16_t key = QtKeyToVirtualKey(key_event->key(), key_event->modifiers());
  if (key == 0) return false;
  bool handled = false;
  RunEventHandler([&] { OnShortCut(key, ShiftStateFromQt(key_event->modifiers()), handled); });
  return handled;
}

TWindowState TForm::WindowState() const {
  const QWidget* w = Widget();
  if (!w || !w->isVisible()) return FWindowState;
  const Qt::WindowStates s = w->windowState();
  if (s & Qt::WindowMinimized) return wsMinimized;
  if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) return wsMaximized;
  return wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  FWindowState = state;
  QWidget* w = Widget();
  if (!w) return;
  if (!w->isVisible()) {
    w->setWindowState(state == wsMaximized ? Qt::WindowMaximized
                      : state == wsMinimized ? Qt::WindowMinimized
                                             : Qt::WindowNoState);
    return;
  }
  switch (state) {
    case wsNormal:
      w->showNormal();
      // Bounds set while maximised are the ones the window comes back to.
      if (FBoundsPending) UpdateWidgetGeometry();
      break;
    case wsMinimized: w->showMinimized(); break;
    case wsMaximized: w->showMaximized(); break;
  }
}

void TForm::UpdateWidgetGeometry() {
  QWidget* w = Widget();
  if (!w) return;
  // Bounds set on a maximised or minimised window are kept for its return to normal: resizing
  // it now would end the state on the widget but not on the window system.
  if (!Parent() && w->isVisible() && FWindowState != wsNormal) {
    FBoundsPending = true;
    return;
  }
  FBoundsPending = false;
  // Moving a window can report its old size back at once; apply the bounds as they were asked.
  const int left = Left(), top = Top(), width = Width(), height = Height();
  w->move(left, top);
  w->resize(width, height);
  // Left and Top are the frame's corner. A window that has just got its frame back does not
  // know the frame's size yet, so the move above placed the inside there: let the window
  // system place the frame instead.
  QWindow* window = Parent() ? nullptr : w->windowHandle();
  const bool framed = !(w->windowFlags() & Qt::FramelessWindowHint);
  if (window && framed && w->geometry().topLeft() == w->pos()) {
    window->setFramePosition(QPoint(left, top));
    PlaceFrameOnceKnown(QPoint(left, top));
  }
  LayoutClientArea();
}

// The window manager may frame the window only after the move above, and Qt learns the frame's
// size without telling anyone: then the inside has been put where the frame belongs, the frame
// stands higher by its title bar. Once the frame is known, the frame goes where it was asked.
void TForm::PlaceFrameOnceKnown(QPoint corner) {
  delete FFrameWatch;  // bounds asked for since then win
  QPointer<QWidget> w(Widget());
  auto* timer = new QTimer(this);
  FFrameWatch = timer;
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, this, [w, corner, timer, tries = 0]() mutable {
    QWindow* window = w ? w->windowHandle() : nullptr;
    const bool known = window && w->frameGeometry() != w->geometry();
    // No frame in two seconds: there is none to mend.
    if (!known && window && ++tries <= 40) return;
    timer->deleteLater();
    if (known && w->frameGeometry().topLeft() != corner) w->move(corner);  // the frame's corner
  });
  timer->start();
}

void TForm::LayoutClientArea() {
  const int bar = MenuBarHeight();
  if (FMenuBar) FMenuBar->setGeometry(0, 0, SurfaceSize().width(), bar);
  if (FClient) FClient->setGeometry(FBorderWidth, bar + FBorderWidth, ClientWidth(), ClientHeight());
}

void TForm::CaptionChanged() {
  if (Widget()) Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::PlaceOnShow() {
  if (FPlaced) return;
  FPlaced = true;
  if (FPosition != poScreenCenter && FPosition != poDesktopCenter && FPosition != poMainFormCenter &&
      FPosition != poOwnerFormCenter) {
    return;
  }
  QRect area = PrimaryScreenRect();
  TForm* main = Application->MainForm();
  if ((FPosition == poMainFormCenter || FPosition == poOwnerFormCenter) && main && main != this) {
    area = QRect(main->Left(), main->Top(), main->Width(), main->Height());
  }
  if (area.isEmpty()) return;
  SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2,
            Width(), Height());
}

void TForm::SetVisible(bool visible) {
  if (visible == TControl::Visible() && visible == (Widget() && Widget()->isVisible())) return;
  if (visible) {
    PlaceOnShow();
    TControl::SetVisible(true);
    UpdateWidgetVisibility();
    if (OnShow) OnShow(this);
  } else {
    TControl::SetVisible(false);
    if (OnHide) OnHide(this);
  }
}

void TForm::UpdateWidgetVisibility() {
  QWidget* w = Widget();
  if (!w) return;
  // A form placed on another control shows like any child; otherwise it is a window.
  if (Parent()) {
    TControl::UpdateWidgetVisibility();
    return;
  }
  if (!TControl::Visible()) {
    w->hide();
    return;
  }
  switch (FWindowState) {
    case wsMaximized: w->showMaximized(); break;
    case wsMinimized: w->showMinimized(); break;
    case wsNormal: w->show(); break;
  }
}

void TForm::SetModalResult(TModalResult result) {
  FModalResult = result;
  if (result != mrNone && FModalLoop) FModalLoop->quit();
}

int TForm::ShowModal() {
  QWidget* w = Widget();
  FModalResult = mrNone;
  QEventLoop loop;
  FModalLoop = &loop;
  ++FModalDepth;
  w->setWindowModality(Qt::ApplicationModal);
  try {
    SetVisible(true);
  } catch (...) {
    // A show handler that fails leaves no modal window behind.
    FModalLoop = nullptr;
    --FModalDepth;
    SetVisible(false);
    w->setWindowModality(Qt::NonModal);
    throw;
  }
  QPointer<QObject> guard(this);
  if (FModalResult == mrNone) loop.exec();
  if (!guard) return mrCancel;
  FModalLoop = nullptr;
  --FModalDepth;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  SetVisible(false);
  w->setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TForm::Close() {
  if (FClosing) return;
  if (FModalDepth > 0) {
    SetModalResult(mrCancel);
    return;
  }
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  if (!can_close) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (Application->MainForm() == this) {
    FClosing = true;
    SetVisible(false);
    FClosing = false;
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide: SetVisible(false); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: SetVisible(false); deleteLater(); break;
    case caNone: break;
  }
}

bool TForm::Active() const { return Widget() && Widget()->isActiveWindow(); }

bool TForm::PressDialogButton(uint16_t key) {
  TControl* button = FindDialogButton(this, key);
  if (!button) return false;
  button->Click();
  return true;
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  QWidget* w = Widget();
  if (watched == FMenuBar && FMenuBar) {
    const QEvent::Type t = event->type();
    if (t == QEvent::ActionChanged || t == QEvent::ActionAdded || t == QEvent::ActionRemoved) {
      // The bar measures its new items only once it has seen the change itself.
      QMetaObject::invokeMethod(
          this,
          [this] {
            LayoutClientArea();
            AlignControls();
          },
          Qt::QueuedConnection);
    }
    return false;
  }
  if (watched == FClient) {
    // The client widget stands for the form's own surface.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseButtonDblClick) {
      return TScrollingWinControl::eventFilter(w, event);
    }
    return false;
  }
  if (watched == w) {
    switch (event->type()) {
      case QEvent::Close:
        // The window manager's close button goes through Close, so the form decides.
        if (!FClosing && TControl::Visible()) {
          event->ignore();
          Close();
          return true;
        }
        return false;
      case QEvent::Resize:
      case QEvent::Move: {
        // Bounds waiting for the return to normal stay as they were set, but what the window
        // shows follows the size the window system gave it.
        if (FBoundsPending) {
          if (event->type() == QEvent::Resize) {
            LayoutClientArea();
            Resized();
          }
          return false;
        }
        const QRect g = w->geometry();
        const bool resized = g.width() != Width() || g.height() != Height();
        if (g.x() != Left() || g.y() != Top() || resized) {
          StoreBounds(w->x(), w->y(), g.width(), g.height());
          LayoutClientArea();
          if (resized) Resized();
        }
        return false;
      }
      case QEvent::WindowStateChange:
        // A return to normal made by the window manager brings the window to the bounds set
        // while it was maximised, as one made by SetWindowState does.
        if (w->isVisible()) {
          const TWindowState now = WindowState();
          if (now != FWindowState) {
            FWindowState = now;
            if (now == wsNormal && FBoundsPending) UpdateWidgetGeometry();
          }
        }
        return false;
      case QEvent::WindowActivate:
        if (OnActivate) RunEventHandler([this] { OnActivate(this); });
        return false;
      case QEvent::KeyPress: {
        auto* key_event = static_cast<QKeyEvent*>(event);
        const uint16_t key = QtKeyToVirtualKey(key_event->key(), key_event->modifiers());
        // Enter and Escape left over by the control that has the focus reach the dialog buttons.
        QWidget* focus = QApplication::focusWidget();
        const bool from_child = focus && focus != w;
        if ((key == VK_RETURN || key == VK_ESCAPE) && from_child && PressDialogButton(key)) return true;
        if (TScrollingWinControl::eventFilter(watched, event)) return true;
        if ((key == VK_RETURN || key == VK_ESCAPE) && !from_child) return PressDialogButton(key);
        return false;
      }
      default:
        break;
    }
  }
  return TScrollingWinControl::eventFilter(watched, event);
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  InstallQtMessageBoxes();
  // Long work (the archive reader) pumps through this: Qt's pending events, and a quit request
  // once the application has been told to end.
  SetPumpHook([this] {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    return FTerminated;
  });
}

void TApplication::Run() {
  FTerminated = false;
  if (FMainForm && !FMainForm->Visible()) FMainForm->Show();
  if (!FTerminated) QApplication::exec();
}

void TApplication::Terminate() {
  FTerminated = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::HandleException(const std::exception& error) {
  if (OnException) {
    OnException(this, error);
  } else {
    ShowException(error);
  }
}

void TApplication::ShowException(const std::exception& error) {
  std::string text = error.what();
  // A message ending in a letter, digit or the like gets a full stop; one ending in a stop,
  // a bracket or other punctuation below '.' keeps its end.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  std::string title = FTitle;
  if (title.empty() && QCoreApplication::instance()) title = QCoreApplication::applicationName().toStdString();
  MessageBox(text, title, MB_OK | MB_ICONERROR);
}

void TApplication::SetTitle(const std::string& title) {
  // Kept for the exception box only: Qt's display name would be appended to every window
  // caption, and a book's caption must read exactly as it was set.
  FTitle = title;
}

bool TApplication::UseQtTranslation(const std::string& language) {
  if (FQtTranslation) {
    QCoreApplication::removeTranslator(FQtTranslation.get());
    FQtTranslation.reset();
  }
  if (language.empty()) return true;
  auto translation = std::make_unique<QTranslator>();
  if (!translation->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QCoreApplication::installTranslator(translation.get());
  FQtTranslation = std::move(translation);
  return true;
}

std::string TApplication::ExeName() const {
  return QCoreApplication::instance() ? QCoreApplication::applicationFilePath().toStdString() : std::string();
}

// ---- TScreen ----

TScreen::TScreen() : TComponent(nullptr) {}

int TScreen::Width() const { return PrimaryScreenRect().width(); }

int TScreen::Height() const { return PrimaryScreenRect().height(); }

std::vector<std::string> TScreen::Fonts() const {
  std::vector<std::string> names;
  for (const QString& family : QFontDatabase::families()) names.push_back(family.toStdString());
  return names;
}

bool TScreen::HasFont(const std::string& name) const {
  if (name.empty()) return false;
  for (const QString& family : QFontDatabase::families()) {
    if (SameText(family.toStdString(), name)) return true;
  }
  return false;
}

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == FCursor) return;
  if (FCursor != crDefault) QApplication::restoreOverrideCursor();
  FCursor = cursor;
  if (cursor != crDefault) {
    QApplication::setOverrideCursor(QCursor(CursorToQt(cursor)));
  }
}

TApplication* const Application = new TApplication;

void RunEventHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    Application->HandleException(error);
  } catch (...) {
    Application->HandleException(Exception("Unknown error"));
  }
}
TScreen* const Screen = new TScreen;
