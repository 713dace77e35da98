// Menus: a main menu of nested items shown as a form's menu bar.
//
//   auto* menu = new TMainMenu(form);
//   auto* file = new TMenuItem(form);
//   file->SetCaption("&File");                 // "&" marks the accelerator, as Qt shows it
//   menu->Items()->Add(file);
//   auto* exit = new TMenuItem(form);
//   exit->SetCaption("E&xit");
//   exit->OnClick = [form](TObject*) { form->Close(); };
//   file->Add(exit);
//   form->SetMenu(menu);
//
// An item's owner (which frees it) and its parent item (where it shows) are separate, as for
// controls; freeing an item frees its sub-items and takes it out of its parent. A caption of
// "-" makes a separator. Delete and Remove take an item out without freeing it.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/component.h"

class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;
class TMainMenu;

class TMenuItem : public TComponent, public TActionClient {
  Q_OBJECT
  Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(std::string Hint READ Hint WRITE SetHint)
  Q_PROPERTY(int ShortCut READ ShortCut WRITE SetShortCut)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  bool Checked() const { return FChecked; }
  void SetChecked(bool checked);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& hint) { FHint = hint; }
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(int shortcut);
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  bool IsLine() const { return FCaption == "-"; }


  TMenuItem* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EMenuError "Menu index out of range" outside 0..Count()-1.
  TMenuItem* Items(int index) const;
  int IndexOf(const TMenuItem* item) const;
  // Place among the parent's items; -1 without a parent.
  int MenuIndex() const;
  void Add(TMenuItem* item);
  // index may be Count() (the end); an item that has a parent already raises EMenuError
  // "Menu inserted twice".
  void Insert(int index, TMenuItem* item);
  void Delete(int index);
  void Remove(TMenuItem* item);
  // Frees every sub-item.
  void Clear();

  // OnClick when set, else the linked action's Execute; nothing while disabled.
  virtual void Click();

  // The item as Qt shows it; the action carries the sub-menu once the item has sub-items.
  QAction* QtAction() const { return FQtAction; }
  QMenu* QtMenu() const { return FQtMenu; }

  TNotifyEvent OnClick;

 protected:
  void ActionChanged(TAction* action) override;

 private:
  friend class TMainMenu;
  void Rebuild();
  void UpdateQtAction();

  std::string FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  std::string FHint;
  TShortCut FShortCut = 0;
  bool FVisible = true;
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;
  QAction* FQtAction = nullptr;
  QMenu* FQtMenu = nullptr;
  TMainMenu* FMainMenu = nullptr;  // set on the root item of a main menu
  std::shared_ptr<bool> FAlive;
  int FInClick = 0;
};

RTL_DECLARE_EXCEPTION(EMenuError, Exception);

class TMainMenu : public TComponent {
  Q_OBJECT

 public:
  explicit TMainMenu(TComponent* owner);
  ~TMainMenu() override;

  // The root item; its sub-items are the menu bar's titles.
  TMenuItem* Items() const { return FItems; }

  // Shows the items on a menu bar (a form does this for its Menu) or stops showing them there.
  void AttachMenuBar(QMenuBar* bar);
  void DetachMenuBar(QMenuBar* bar);

 private:
  friend class TMenuItem;
  void RebuildBars();

  TMenuItem* FItems;
  std::vector<QPointer<QMenuBar>> FBars;
};

// A menu shortcut as Qt shows it.
QKeySequence ShortCutToKeySequence(TShortCut shortcut);
