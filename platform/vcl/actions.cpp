/*
 * Ties one command to the clients that show it. An action and its client hold raw pointers to each
 * other; SetAction keeps the two sides in step, and whichever side is destroyed first clears the
 * other's pointer. Each setter stores its value and ends in Changed, which calls ActionChanged on
 * the linked clients, even when the value is the same as before. Lists refer to actions without
 * owning them.
 */
#include "platform/vcl/actions.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

TAction::TAction(TComponent* owner) : TComponent(owner) {}

TAction::~TAction() {
  SetActionList(nullptr);
  // A client may unregister itself while it is told; work on a copy.
  const std::vector<TActionClient*> clients = FClients;
  FClients.clear();
  for (TActionClient* client : clients) client->FLinkedAction = nullptr;
}

TActionClient::~TActionClient() {
  if (FLinkedAction) FLinkedAction->UnregisterClient(this);
}

// The link is stored before ActionChanged runs, so the client can already read Action() there.
// With nullptr the old link ends and no ActionChanged follows.
void TActionClient::SetAction(TAction* action) {
  if (action == FLinkedAction) return;
  if (FLinkedAction) FLinkedAction->UnregisterClient(this);
  FLinkedAction = action;
  if (action) {
    action->RegisterClient(this);
    ActionChanged(action);
  }
}

void TAction::SetCaption(const std::string& caption) {
  FCaption = caption;
  Changed();
}

void TAction::SetChecked(bool checked) {
  FChecked = checked;
  Changed();
}

void TAction::SetEnabled(bool enabled) {
  FEnabled = enabled;
  Changed();
}

void TAction::SetHint(const std::string& hint) {
  FHint = hint;
  Changed();
}

void TAction::SetShortCut(int shortcut) {
  // Only the low 16 bits are kept: scCtrl with the letter O is 0x4000 + 0x4F = 0x404F.
  FShortCut = static_cast<TShortCut>(shortcut);
  Changed();
}

void TAction::SetVisible(bool visible) {
  FVisible = visible;
  Changed();
}

void TAction::SetActionList(TActionList* list) {
  if (list == FActionList) return;
  // Leaving the old list first keeps an action in one list at most.
  if (FActionList) {
    auto& v = FActionList->FActions;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  FActionList = list;
  if (list) list->FActions.push_back(this);
}

bool TAction::Execute() {
  if (!FEnabled || !OnExecute) return false;
  OnExecute(this);
  return true;
}

void TAction::RegisterClient(TActionClient* client) {
  if (client && std::find(FClients.begin(), FClients.end(), client) == FClients.end()) {
    FClients.push_back(client);
  }
}

void TAction::UnregisterClient(TActionClient* client) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
}

void TAction::Changed() {
  // The copy lets a client link or unlink inside ActionChanged without invalidating the loop.
  const std::vector<TActionClient*> clients = FClients;
  for (TActionClient* client : clients) client->ActionChanged(this);
}

TActionList::TActionList(TComponent* owner) : TComponent(owner) {}

// Each call takes the last action off FActions, which is what ends the loop.
TActionList::~TActionList() {
  while (!FActions.empty()) FActions.back()->SetActionList(nullptr);
}

TAction* TActionList::Actions(int i) const {
  if (i < 0 || i >= ActionCount()) {
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  }
  return FActions[static_cast<size_t>(i)];
}
