/*
 * Mirrors a tree of menu items in Qt actions and menus. Each item has one QAction; the setters
 * that affect its look store their value and push the whole state through UpdateQtAction, while
 * changes to the tree end in Rebuild, which refills the item's own QMenu or, for the root of a
 * main menu, the attached bars. Clicks come back from the action's triggered signal to Click.
 * Destructors unlink an item from its parent before its Qt objects go.
 */
#include "platform/vcl/menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "platform/vcl/controls.h"

// The low byte is the virtual key and the sc flags are the modifiers. Zero, or a key without a Qt
// match, gives an empty sequence, which leaves an action without a shortcut.
QKeySequence ShortCutToKeySequence(TShortCut shortcut) {
  if (shortcut == 0) return QKeySequence();
  const int key = VirtualKeyToQtKey(static_cast<uint16_t>(shortcut & 0xFF));
  if (key == Qt::Key_unknown) return QKeySequence();
  int modifiers = 0;
  if (shortcut & scShift) modifiers |= Qt::SHIFT;
  if (shortcut & scCtrl) modifiers |= Qt::CTRL;
  if (shortcut & scAlt) modifiers |= Qt::ALT;
  return QKeySequence(key | modifiers);
}

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* owner)
    : TComponent(owner), FQtAction(new QAction), FAlive(std::make_shared<bool>(true)) {
  QObject::connect(FQtAction, &QAction::triggered, this, [this] {
    // The handler may free this item (a recent-files click rebuilds the menu it stands in).
    std::shared_ptr<bool> alive = FAlive;
    // Tells the destructor that Qt is still inside this action. It is a count because a handler
    // that runs an event loop can let a second click in before the first returns.
    ++FInClick;
    RunEventHandler([this] { Click(); });
    // The local copy keeps the flag itself alive, so it can be read after the item is gone; the
    // member may be touched only if it still says true.
    if (*alive) --FInClick;
  });
}

TMenuItem::~TMenuItem() {
  // Must come first: each sub-item deleted below calls Remove on this item, which shrinks FItems
  // and so ends the loop, and the mark keeps Rebuild from refilling the menu each time.
  MarkDestroying();
  while (!FItems.empty()) delete FItems.back();
  // The parent refills its menu here, while this item's action still exists.
  if (FParent) FParent->Remove(this);
  *FAlive = false;
  if (FInClick > 0) {
    // Qt is still delivering the click to this action and its menu.
    FQtAction->disconnect(this);
    // Deletion waits for the event loop, after the signal has returned through the action and
    // menu.
    FQtAction->deleteLater();
    if (FQtMenu) FQtMenu->deleteLater();
  } else {
    delete FQtMenu;
    delete FQtAction;
  }
}

void TMenuItem::SetCaption(const std::string& caption) {
  FCaption = caption;
  UpdateQtAction();
}

void TMenuItem::SetChecked(bool checked) {
  FChecked = checked;
  UpdateQtAction();
}

void TMenuItem::SetEnabled(bool enabled) {
  FEnabled = enabled;
  UpdateQtAction();
}

void TMenuItem::SetShortCut(int shortcut) {
  FShortCut = static_cast<TShortCut>(shortcut);
  UpdateQtAction();
}

void TMenuItem::SetVisible(bool visible) {
  FVisible = visible;
  UpdateQtAction();
}

void TMenuItem::UpdateQtAction() {
  // A line carries no text: styles draw a separator's text beside its line, as a section title.
  FQtAction->setText(IsLine() ? QString() : QString::fromStdString(FCaption));
  FQtAction->setSeparator(IsLine());
  // Checkable follows the tick, so Qt has nothing to toggle when an unticked item is clicked.
  FQtAction->setCheckable(FChecked);
  FQtAction->setChecked(FChecked);
  FQtAction->setEnabled(FEnabled);
  FQtAction->setVisible(FVisible);
  FQtAction->setShortcut(ShortCutToKeySequence(FShortCut));
}

// Writes the fields directly instead of calling the setters, so the Qt action is updated once and
// not for each property.
void TMenuItem::ActionChanged(TAction* action) {
  FCaption = action->Caption();
  FChecked = action->Checked();
  FEnabled = action->Enabled();
  FHint = action->Hint();
  FShortCut = action->ShortCut();
  FVisible = action->Visible();
  UpdateQtAction();
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EMenuError("Menu index out of range");
  return FItems[static_cast<size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TMenuItem::MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// A null item is ignored. Both checks run before anything changes, so a throw leaves the two menus
// as they were. With three sub-items, indexes 0 to 3 are accepted.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->FParent) throw EMenuError("Menu inserted twice");
  if (index < 0 || index > Count()) throw EMenuError("Menu index out of range");
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
  Rebuild();
}

void TMenuItem::Delete(int index) {
  // Items does the range check and throws before the list is touched.
  TMenuItem* item = Items(index);
  FItems.erase(FItems.begin() + index);
  // Without this, Insert would refuse the item as already placed.
  item->FParent = nullptr;
  Rebuild();
}

void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
}

// Ends because each sub-item's destructor removes it from FItems.
void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  if (OnClick) {
    OnClick(this);
  } else if (Action()) {
    Action()->Execute();
  }
}

void TMenuItem::Rebuild() {
  if (IsDestroying()) return;
  // The root has no menu of its own to fill: its sub-items are the titles on the bars.
  if (FMainMenu) {
    FMainMenu->RebuildBars();
    return;
  }
  if (FItems.empty()) {
    FQtAction->setMenu(nullptr);
    delete FQtMenu;
    FQtMenu = nullptr;
    return;
  }
  if (!FQtMenu) {
    FQtMenu = new QMenu;
    // Qt would hide lines that open or end a menu or follow another; every line is shown.
    FQtMenu->setSeparatorsCollapsible(false);
    FQtAction->setMenu(FQtMenu);
  }
  // The actions were created without a parent, so clear only takes them off the menu and does not
  // delete them.
  FQtMenu->clear();
  for (TMenuItem* item : FItems) FQtMenu->addAction(item->FQtAction);
}

// ---- TMainMenu ----

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner), FItems(new TMenuItem(nullptr)) {
  // This back pointer sends the root's Rebuild to RebuildBars.
  FItems->FMainMenu = this;
}

TMainMenu::~TMainMenu() {
  MarkDestroying();
  // The bars are not owned and may already be gone, hence the null check on each QPointer.
  for (auto& bar : FBars) {
    if (bar) bar->clear();
  }
  delete FItems;
}

// A null bar, or one already attached, is ignored, so no bar is filled twice.
void TMainMenu::AttachMenuBar(QMenuBar* bar) {
  if (!bar) return;
  for (auto& b : FBars) {
    if (b == bar) return;
  }
  FBars.emplace_back(bar);
  RebuildBars();
}

void TMainMenu::DetachMenuBar(QMenuBar* bar) {
  // Also drops entries whose bar has been destroyed since it was attached.
  FBars.erase(std::remove_if(FBars.begin(), FBars.end(),
                             [bar](const QPointer<QMenuBar>& b) { return b.isNull() || b == bar; }),
              FBars.end());
  if (bar) bar->clear();
}

void TMainMenu::RebuildBars() {
  if (IsDestroying()) return;
  for (auto& bar : FBars) {
    if (!bar) continue;
    bar->clear();
    for (TMenuItem* item : FItems->FItems) bar->addAction(item->QtAction());
  }
}
