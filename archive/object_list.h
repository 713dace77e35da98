// The reader's own list classes: a growable array of object references that can own its items,
// and a list kept in the order of a subclass's key comparison.
//
//   class TByName : public TSortedObjectList {
//    public:
//     TByName() : TSortedObjectList(dupAccept) {}
//     int32_t Compare(TObject* held, TObject* sought) override { ... }
//   };
//   TByName list;                 // owns its items unless SetOwnsItems(false)
//   list.Add(new TEntry(...));    // sorted insert
//   bool found; int32_t at;
//   list.Find(&probe, found, at);
//
// Lists stream themselves (SaveToStream / LoadFromStream) as: [Duplicates byte, sorted lists only]
// OwnsItems byte, signed 32-bit count, then per item a class-name length byte, the name, and the
// item's own data as its registered routines write and read it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

// Count and Capacity never exceed this (2^29 - 2).
constexpr int32_t kMaxObjectListSize = 536870910;

class TObjectList : public TPersistent {
 public:
  TObjectList() = default;
  // FreeAll, then Clear.
  ~TObjectList() override;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  bool OwnsItems() const { return FOwnsItems; }
  void SetOwnsItems(bool value) { FOwnsItems = value; }
  int32_t Count() const { return FCount; }
  void SetCount(int32_t new_count);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t new_capacity);

  TObject* GetItem(int32_t index) const;
  virtual int32_t Add(TObject* item);
  virtual void Insert(int32_t index, TObject* item);
  // Replaces the reference; the replaced item is not freed.
  virtual void Put(int32_t index, TObject* item);
  // First slot holding this very reference, or -1.
  virtual int32_t IndexOf(TObject* item);
  virtual TObject* First();
  virtual TObject* Last();
  // The item after (forward) or before the given one, or null past either end; a null item gives
  // First or Last.
  virtual TObject* Neighbour(TObject* item, bool forward);
  // Frees the item when the list owns its items.
  virtual void FreeItem(TObject* item);
  // FreeItem on every item from slot 0, then Clear.
  void FreeAll();
  // Releases the array; frees no item.
  virtual void Clear();
  // Takes an array of exactly `count` items as the list's own array, in that order, without
  // copying it; the list must be empty. The capacity is then `count`.
  void AdoptItems(std::unique_ptr<TObject*[]> items, int32_t count);

  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream);
  // "ObjectContainer", carrying data only when the list holds items.
  void DefineProperties(TFiler& filer) override;

 protected:
  // The Count() items in order, for a subclass's loops over all of them.
  TObject* const* Items() const { return FItemArray.get(); }
  [[noreturn]] virtual void IndexError(int32_t value) const;
  virtual void Grow();

 private:
  bool FOwnsItems = true;
  std::unique_ptr<TObject*[]> FItemArray;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
};

class TSortedObjectList : public TObjectList {
 public:
  explicit TSortedObjectList(uint8_t duplicates) : FDuplicates(duplicates) {}

  uint8_t Duplicates() const { return FDuplicates; }

  // The key an item is ordered by: the item itself unless a subclass says otherwise.
  virtual TObject* KeyOf(TObject* item);
  // Negative when key1 sorts before key2; the base raises EAbstractError.
  virtual int32_t Compare(TObject* key1, TObject* key2);
  // Binary search; index is the match or the insertion point (the first of equal keys under
  // dupAccept).
  virtual void Find(TObject* key, bool& found, int32_t& index);

  // The item's slot; under dupIgnore an equal key gives the held item's slot.
  int32_t Add(TObject* item) override;
  // The index is ignored: the item goes to its sorted place (see Duplicates for equal keys).
  void Insert(int32_t index, TObject* item) override;
  // An equal key counts as found even when another object holds it.
  int32_t IndexOf(TObject* item) override;
  // Always raises EListError.
  void Put(int32_t index, TObject* item) override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;

 private:
  uint8_t FDuplicates;
  int32_t FLastIndex = -1;  // where the last Insert placed (or found) its item
};

// The class registry through which lists stream their items.
using TObjectClass = std::function<std::unique_ptr<TObject>()>;
using TObjectStreamProc = std::function<void(TObject* object, TStream* stream)>;

struct tRegisterRec {
  TObjectClass ObjectClass;      // makes a bare instance; all its state comes from LoadProc
  TObjectStreamProc LoadProc;
  TObjectStreamProc SaveProc;
};

// Adds a class under its run-time name (ObjectClassName); names compare ignoring case and the
// first registration of a name stays.
void RegisterStreamClass(const std::string& class_name, TObjectClass object_class,
                         TObjectStreamProc load_proc, TObjectStreamProc save_proc);
void UnregisterStreamClass(const std::string& class_name);

const tRegisterRec* FindRegisteredClass(const std::string& class_name);
// EClassNotFound "Class <%s> not registered" when the name is unknown.
std::unique_ptr<TObject> CreateRegisteredObject(const std::string& class_name,
                                                TObjectStreamProc& load_proc);
void CallStreamRoutine(TObject* object, TStream* stream, const TObjectStreamProc& routine);
std::unique_ptr<TObject> ReadObjectFromStream(TStream* stream);
void WriteObjectToStream(TObject* object, TStream* stream);
