/*
 * Stores object pointers in an array that grows on demand, with a sorted variant that places items
 * by binary search, and writes and reads both through a registry of classes. Additions to a sorted
 * list pass from Add through Insert to Find, which supplies the slot. On loading, each class name
 * is looked up in the registry to make an object, its load routine fills it, and the virtual Add
 * places it, so a class must be registered before its objects are streamed.
 */
#include "archive/object_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

namespace {

// Names compare as the platform's default string list does: ignoring the case of A to Z.
struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

// Built on first call, so registrations made while other static objects are being initialised find
// it ready.
std::map<std::string, tRegisterRec, TNameLess>& ClassRegistry() {
  static std::map<std::string, tRegisterRec, TNameLess> registry;
  return registry;
}

void WriteByte(TStream* stream, uint8_t value) { stream->WriteBuffer(&value, 1); }

uint8_t ReadByte(TStream* stream) {
  uint8_t value;
  stream->ReadBuffer(&value, 1);
  return value;
}

// Lowest byte first whatever the processor's order: 258 is written as 02 01 00 00, and -1 as four
// FF bytes.
void WriteInt32(TStream* stream, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                            static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  stream->WriteBuffer(bytes, 4);
}

int32_t ReadInt32(TStream* stream) {
  uint8_t b[4];
  stream->ReadBuffer(b, 4);
  // Each byte is widened to unsigned before shifting; a promoted signed int could overflow when
  // the top byte moves up 24 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

// Virtual calls made from here reach this class's own versions: a subclass's FreeItem or Clear no
// longer runs.
TObjectList::~TObjectList() {
  FreeAll();
  Clear();
}

// The value reported may also be a refused count or capacity, not just an index.
void TObjectList::IndexError(int32_t value) const {
  throw EListError(Format("List index out of bounds (%d)", value));
}

// Capacity runs 0, 4, 8, 16, 20, 24, 29: past 8 the step is the rounded square root. At the size
// limit the capacity stays as it is, which Add and Insert detect by comparing again.
void TObjectList::Grow() {
  int32_t step;
  if (FCapacity <= 4) step = 4;
  else if (FCapacity <= 8) step = 8;
  else step = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(FCapacity))));
  SetCapacity(std::min(FCapacity + step, kMaxObjectListSize));
}

void TObjectList::SetCapacity(int32_t new_capacity) {
  if (new_capacity == FCapacity) return;
  if (new_capacity < FCount || new_capacity > kMaxObjectListSize) IndexError(new_capacity);
  // The new array is filled before the old one is let go, so a failed allocation leaves the list
  // as it was. For capacity 0 it stays null.
  std::unique_ptr<TObject*[]> items;
  if (new_capacity > 0) {
    items.reset(new TObject*[static_cast<size_t>(new_capacity)]);
    std::copy_n(FItemArray.get(), FCount, items.get());
  }
  FItemArray = std::move(items);
  FCapacity = new_capacity;
}

void TObjectList::SetCount(int32_t new_count) {
  if (new_count < 0 || new_count > kMaxObjectListSize) IndexError(new_count);
  if (new_count > FCapacity) SetCapacity(new_count);
  // Slots past FCount are uninitialised, so those that come into use are set to null. Shrinking
  // only lowers the count and frees no object.
  if (new_count > FCount) std::fill(FItemArray.get() + FCount, FItemArray.get() + new_count, nullptr);
  FCount = new_count;
}

TObject* TObjectList::GetItem(int32_t index) const {
  if (index < 0 || index >= FCount) IndexError(index);
  return FItemArray[static_cast<size_t>(index)];
}

int32_t TObjectList::Add(TObject* item) {
  if (FCount == FCapacity) Grow();
  if (FCount == FCapacity) IndexError(FCount);  // full at the largest capacity
  FItemArray[static_cast<size_t>(FCount)] = item;
  return FCount++;
}

void TObjectList::Insert(int32_t index, TObject* item) {
  if (index < 0 || index > FCount) IndexError(index);
  if (FCount == FCapacity) Grow();
  if (FCount == FCapacity) IndexError(FCount);
  TObject** slots = FItemArray.get();
  // Index 2 of 5 items moves slots 2 to 4 up to 3 to 5; an index equal to FCount moves nothing and
  // appends.
  std::memmove(slots + index + 1, slots + index, static_cast<size_t>(FCount - index) * sizeof(TObject*));
  slots[index] = item;
  ++FCount;
}

void TObjectList::Put(int32_t index, TObject* item) {
  if (index < 0 || index >= FCount) IndexError(index);
  FItemArray[static_cast<size_t>(index)] = item;
}

int32_t TObjectList::IndexOf(TObject* item) {
  for (int32_t i = 0; i < FCount; ++i) {
    if (FItemArray[static_cast<size_t>(i)] == item) return i;
  }
  return -1;
}

// On an empty list both First and Last raise, as GetItem then refuses 0 and -1 alike.
TObject* TObjectList::First() { return GetItem(0); }
TObject* TObjectList::Last() { return GetItem(FCount - 1); }

TObject* TObjectList::Neighbour(TObject* item, bool forward) {
  if (item == nullptr) return forward ? First() : Last();
  int32_t i = IndexOf(item);
  if (i < 0) throw EListError(Format("tObject %s not in item list", ObjectClassName(item).c_str()));
  i += forward ? 1 : -1;
  return i >= 0 && i < FCount ? FItemArray[static_cast<size_t>(i)] : nullptr;
}

void TObjectList::FreeItem(TObject* item) {
  if (FOwnsItems) delete item;
}

void TObjectList::FreeAll() {
  for (int32_t i = 0; i < FCount; ++i) FreeItem(FItemArray[static_cast<size_t>(i)]);
  Clear();
}

void TObjectList::AdoptItems(std::unique_ptr<TObject*[]> items, int32_t count) {
  // A list that already holds items is refused, because replacing its array would lose their
  // references.
  if (FCount != 0 || count < 0 || count > kMaxObjectListSize) IndexError(count);
  FItemArray = std::move(items);
  FCount = count;
  FCapacity = count;
}

void TObjectList::Clear() {
  // The count must drop first: SetCapacity refuses a capacity below FCount.
  SetCount(0);
  SetCapacity(0);
}

void TObjectList::LoadFromStream(TStream* stream) {
  SetOwnsItems(ReadByte(stream) != 0);
  const int32_t n = ReadInt32(stream);
  // Every item record takes at least one byte: a count the stream cannot hold reserves no more
  // than what is there, and the short read that follows reports the damage.
  const int64_t room = std::max<int64_t>(0, stream->Size() - stream->Position());
  // With 40 bytes left, a count of 1,000,000 reserves 40 slots. A negative count reserves nothing
  // and the loop below does not run.
  const auto reserve = static_cast<int32_t>(std::min<int64_t>(n, room));
  if (reserve > FCapacity - FCount) SetCapacity(FCount + reserve);
  for (int32_t i = 0; i < n; ++i) {
    std::unique_ptr<TObject> item = ReadObjectFromStream(stream);
    const int32_t before = Count();
    // The unique_ptr keeps the item during Add, so an exception such as the one for a duplicate
    // key frees it.
    Add(item.get());
    // A sorted list that ignores an equal key leaves the item out; it is ours to free then.
    if (Count() != before) item.release();
  }
}

void TObjectList::SaveToStream(TStream* stream) {
  WriteByte(stream, FOwnsItems ? 1 : 0);
  WriteInt32(stream, FCount);
  for (int32_t i = 0; i < FCount; ++i) WriteObjectToStream(FItemArray[static_cast<size_t>(i)], stream);
}

void TObjectList::DefineProperties(TFiler& filer) {
  // Both callbacks make virtual calls, so a sorted list also streams its duplicates byte here.
  filer.DefineBinaryProperty(
      "ObjectContainer", [this](TStream* s) { LoadFromStream(s); },
      [this](TStream* s) { SaveToStream(s); }, FCount > 0);
}

TObject* TSortedObjectList::KeyOf(TObject* item) { return item; }

// An empty list is searched without comparing, so a subclass lacking its own Compare fails only at
// the second item.
int32_t TSortedObjectList::Compare(TObject*, TObject*) { throw EAbstractError("Abstract Error"); }

void TSortedObjectList::Find(TObject* key, bool& found, int32_t& index) {
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  found = false;
  // Items below lo sort before the key, and items above hi sort at or after it.
  while (lo <= hi) {
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    const int32_t c = Compare(KeyOf(GetItem(mid)), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Setting lo to mid ends the search at this match. Under dupAccept it goes on to the left:
        // for key 20 in 10, 20, 20, 20, 30 it matches slot 2, then slot 1, and returns 1.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
}

int32_t TSortedObjectList::Add(TObject* item) {
  Insert(0, item);
  return FLastIndex;
}

void TSortedObjectList::Insert(int32_t, TObject* item) {
  bool found;
  int32_t index;
  Find(KeyOf(item), found, index);
  // Stored before the duplicate checks, so that Add can return the held item's slot when dupIgnore
  // leaves the new one out.
  FLastIndex = index;
  if (found) {
    if (FDuplicates == dupIgnore) return;
    if (FDuplicates == dupError) throw EListError("Duplicate Object index:" + std::to_string(index));
  }
  // Under dupAccept the new item goes in front of those with an equal key. The qualified call
  // reaches the plain array insert instead of this override.
  TObjectList::Insert(index, item);
}

int32_t TSortedObjectList::IndexOf(TObject* item) {
  bool found;
  int32_t index;
  Find(KeyOf(item), found, index);
  return found ? index : -1;
}

// Writing to a chosen slot could break the order that Find relies on.
void TSortedObjectList::Put(int32_t, TObject*) {
  throw EListError("Cannot <Put> an Object in a sorted list!");
}

void TSortedObjectList::LoadFromStream(TStream* stream) {
  // Read before the items, since the base adds each one through this class's Insert, which
  // consults it.
  FDuplicates = ReadByte(stream);
  TObjectList::LoadFromStream(stream);
}

void TSortedObjectList::SaveToStream(TStream* stream) {
  WriteByte(stream, FDuplicates);
  TObjectList::SaveToStream(stream);
}

void RegisterStreamClass(const std::string& class_name, TObjectClass object_class,
                         TObjectStreamProc load_proc, TObjectStreamProc save_proc) {
  ClassRegistry().emplace(class_name,
                          tRegisterRec{std::move(object_class), std::move(load_proc), std::move(save_proc)});
}

void UnregisterStreamClass(const std::string& class_name) { ClassRegistry().erase(class_name); }

// The pointer refers into the registry and stays valid until that name is unregistered.
const tRegisterRec* FindRegisteredClass(const std::string& class_name) {
  auto it = ClassRegistry().find(class_name);
  return it == ClassRegistry().end() ? nullptr : &it->second;
}

std::unique_ptr<TObject> CreateRegisteredObject(const std::string& class_name,
                                                TObjectStreamProc& load_proc) {
  const tRegisterRec* rec = FindRegisteredClass(class_name);
  // A record without a maker counts as unregistered, because calling an empty std::function would
  // throw a different exception.
  if (rec == nullptr || !rec->ObjectClass)
    throw EClassNotFound("Class <" + class_name + "> not registered");
  load_proc = rec->LoadProc;
  return rec->ObjectClass();
}

void CallStreamRoutine(TObject* object, TStream* stream, const TObjectStreamProc& routine) {
  // An empty routine moves no bytes, so a class needs matching load and save routines to keep the
  // following items aligned.
  if (routine) routine(object, stream);
}

std::unique_ptr<TObject> ReadObjectFromStream(TStream* stream) {
  const uint8_t length = ReadByte(stream);
  std::string name(length, '\0');
  stream->ReadBuffer(name.data(), length);
  TObjectStreamProc load_proc;
  std::unique_ptr<TObject> object = CreateRegisteredObject(name, load_proc);
  CallStreamRoutine(object.get(), stream, load_proc);
  return object;
}

void WriteObjectToStream(TObject* object, TStream* stream) {
  // The null and registry checks come before the first write, so a refused object adds no bytes to
  // the stream.
  if (object == nullptr) throw EClassNotFound("Nil Source Class!");
  const std::string name = ObjectClassName(object);
  const tRegisterRec* rec = FindRegisteredClass(name);
  if (rec == nullptr) throw EClassNotFound("Source Class <" + name + "> not registered");
  const std::string stored = name.substr(0, 255);
  WriteByte(stream, static_cast<uint8_t>(stored.size()));
  stream->WriteBuffer(stored.data(), static_cast<int32_t>(stored.size()));
  CallStreamRoutine(object, stream, rec->SaveProc);
}
