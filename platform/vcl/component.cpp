/*
 * Keeps the ownership tree: each owner lists its components, and each component points back to its
 * owner. InsertComponent and RemoveComponent change both sides together and then call
 * Notification. Destruction frees the owned components first and only then leaves the owner's
 * list.
 */
#include "platform/vcl/component.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

TComponent::TComponent(TComponent* owner) {
  // The owner's Notification runs here, before the derived parts of the new component exist.
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  FDestroying = true;
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
  FName = name;
  setObjectName(QString::fromStdString(name));
}

TComponent* TComponent::Components(int i) const {
  if (i < 0 || i >= ComponentCount()) {
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  }
  return FComponents[static_cast<size_t>(i)];
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  const auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Unnamed components have an empty name, so an empty search would otherwise match one of them.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    if (SameText(c->Name(), name)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->FOwner == this) return;
  // Leaving the old owner first keeps a component in one list at most.
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  component->FOwner = nullptr;
  Notification(component, opRemove);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // Removed before the delete, so that the component's destructor finds no owner to report to.
    // The list is read anew each round because a destructor may change it.
    RemoveComponent(last);
    delete last;
  }
}

void TComponent::Notification(TComponent*, TOperation) {}
