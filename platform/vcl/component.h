// Components: objects with an owner, a name and published properties.
//
//   auto* form = new TForm(nullptr);
//   auto* label = new TLabel(form);          // form owns label and frees it
//   label->SetName("Label1");
//   form->FindComponent("label1");           // == label (names ignore letter case)
//   for (int i = 0; i < form->ComponentCount(); ++i) Walk(form->Components(i));
//
// Ownership is explicit and separate from Qt's parent relation: a component's owner frees it, and
// a component freed early leaves its owner's list. Published properties are Qt properties under
// the names the layouts use, so that they can be found and set by name (see properties.h).
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

enum TOperation { opInsert, opRemove };

class TComponent : public QObject, public TObject {
  Q_OBJECT
  Q_PROPERTY(std::string Name READ Name WRITE SetName)
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)

 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  int Tag() const { return FTag; }
  void SetTag(int tag) { FTag = tag; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0..ComponentCount()-1.
  TComponent* Components(int i) const;
  int ComponentIndex() const;
  // Looks only at components this one owns directly; letter case is ignored; nullptr when none.
  TComponent* FindComponent(const std::string& name) const;

  // Moves a component into (or out of) this component's ownership.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last first.
  void DestroyComponents();

  // True while the destructor runs, so that freeing children can skip work on a dying owner.
  bool IsDestroying() const { return FDestroying; }

 protected:
  // Tells the owner that a component joins or leaves its list.
  virtual void Notification(TComponent* component, TOperation operation);
  void MarkDestroying() { FDestroying = true; }

 private:
  TComponent* FOwner = nullptr;
  std::string FName;
  int FTag = 0;
  bool FDestroying = false;
  std::vector<TComponent*> FComponents;
};

// Runs a handler that the event loop raised (a click, a menu command, a key, an action): no
// exception may cross the event loop, so a failure goes to Application->HandleException, the
// standard error box, and the program goes on.
void RunEventHandler(const std::function<void()>& handler);
