// Actions: one command shared by menu items, buttons and links.
//
//   auto* actOpen = new TAction(form);
//   actOpen->SetCaption("&Open...");
//   actOpen->OnExecute = [form](TObject* sender) { form->OpenSomething(); };
//   menu_item->SetAction(actOpen);        // the item shows the action's caption and runs it
//   actOpen->Execute();                    // what a click on any client does
//
// Clients follow the action's Caption, Enabled, Visible, Checked and Hint as they change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/component.h"

class TAction;

// Key plus modifiers, as menu shortcuts are stored: the virtual-key code in the low byte.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// A control or menu item that can be linked to an action. Freeing either side ends the link.
class TActionClient {
 public:
  virtual ~TActionClient();
  TAction* Action() const { return FLinkedAction; }
  // Links to the action (nullptr: none) and takes its caption and state at once.
  void SetAction(TAction* action);

 protected:
  // The linked action's caption or state changed.
  virtual void ActionChanged(TAction* action) = 0;

 private:
  friend class TAction;
  TAction* FLinkedAction = nullptr;
};

class TActionList;

class TAction : public TComponent {
  Q_OBJECT
  Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(std::string Hint READ Hint WRITE SetHint)
  Q_PROPERTY(int ShortCut READ ShortCut WRITE SetShortCut)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

 public:
  explicit TAction(TComponent* owner);
  ~TAction() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  bool Checked() const { return FChecked; }
  void SetChecked(bool checked);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& hint);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(int shortcut);
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);

  TActionList* ActionList() const { return FActionList; }
  void SetActionList(TActionList* list);

  // Raises OnExecute when set and the action is enabled; true when it ran.
  virtual bool Execute();

  void RegisterClient(TActionClient* client);
  void UnregisterClient(TActionClient* client);

  TNotifyEvent OnExecute;

 private:
  void Changed();

  std::string FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  std::string FHint;
  TShortCut FShortCut = 0;
  bool FVisible = true;
  TActionList* FActionList = nullptr;
  std::vector<TActionClient*> FClients;
};

// Groups actions for a form; freeing the list does not free its actions (their owner does).
class TActionList : public TComponent {
  Q_OBJECT

 public:
  explicit TActionList(TComponent* owner);
  ~TActionList() override;

  int ActionCount() const { return static_cast<int>(FActions.size()); }
  TAction* Actions(int i) const;

 private:
  friend class TAction;
  std::vector<TAction*> FActions;
};
