/*
 * Exercises a growable pointer list, its sorted variant and their streaming. Small items carry an
 * integer key for ordering, a label for telling equal keys apart, and an optional counter that
 * shows when a list deleted them. Helpers flatten a list into its labels and turn a raised
 * exception into one comparable string. Ownership runs through the tests: an owning list deletes
 * its items on destruction, so tests that add stack objects to a plain list switch ownership off
 * first. The streaming tests also need their item class registered before saving or loading.
 */
#include "archive/object_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

// An item that counts its destructions and carries a key and a label.
class TItem : public TObject {
 public:
  // The defaults let a derived class without its own constructor be created with no arguments. The
  // counter is borrowed, so it must outlive the item.
  TItem(int key = 0, std::string label = "", int* freed = nullptr) : Key(key), Label(std::move(label)), Freed(freed) {}
  ~TItem() override {
    if (Freed) ++*Freed;
  }
  int Key;
  std::string Label;
  int* Freed;
};

class TItemList : public TSortedObjectList {
 public:
  explicit TItemList(uint8_t duplicates) : TSortedObjectList(duplicates) {}
  int32_t Compare(TObject* key1, TObject* key2) override {
    // Only the sign and zero matter: keys 1 and 3 give -2, so 1 sorts first, and zero marks a
    // duplicate. Labels take no part.
    return static_cast<TItem*>(key1)->Key - static_cast<TItem*>(key2)->Key;
  }
};

std::vector<std::string> Labels(TObjectList& list) {
  std::vector<std::string> out;
  // Dereferences each slot, so the list must hold non-null TItem objects.
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(static_cast<TItem*>(list.GetItem(i))->Label);
  return out;
}

// Joins class name and message so that one comparison checks both. Exceptions of other types pass
// through to the test framework.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no error";
}

TEST(ObjectList, GrowsBySquareRootSteps) {
  TObjectList list;
  // The same stack object fills many slots, so an owning list would delete it on destruction.
  list.SetOwnsItems(false);
  std::vector<int32_t> capacities;
  TItem item;
  for (int i = 0; i < 104; ++i) {
    list.Add(&item);
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // From 16 on, the step is the square root of the capacity rounded to nearest: 20 grows by 4
  // (4.47), 24 by 5 (4.90), giving 29. Adding 104 items fills the last capacity exactly.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 16, 20, 24, 29, 34, 40, 46, 53, 60, 68, 76, 85, 94, 104}));
  // Raising the count directly reserves exactly that many slots, without a growth step, and fills
  // the new ones with null.
  list.SetCount(200);
  EXPECT_EQ(list.Capacity(), 200);
  EXPECT_EQ(list.GetItem(199), nullptr);
  EXPECT_EQ(list.GetItem(103), &item);
}

TEST(ObjectList, BoundsErrorsNameTheValueAndChangeNothing) {
  TObjectList list;
  list.SetOwnsItems(false);
  TItem a, b;
  list.Add(&a);
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* error;
  } const kCases[] = {
      {"insert past the end", [&] { list.Insert(2, &b); }, "EListError: List index out of bounds (2)"},
      {"insert at -1", [&] { list.Insert(-1, &b); }, "EListError: List index out of bounds (-1)"},
      {"get past the end", [&] { list.GetItem(1); }, "EListError: List index out of bounds (1)"},
      {"put past the end", [&] { list.Put(1, &b); }, "EListError: List index out of bounds (1)"},
      {"capacity below count", [&] { list.SetCapacity(0); }, "EListError: List index out of bounds (0)"},
      {"capacity above the limit", [&] { list.SetCapacity(536870911); },
       "EListError: List index out of bounds (536870911)"},
      {"negative count", [&] { list.SetCount(-1); }, "EListError: List index out of bounds (-1)"},
      {"neighbour of a stranger", [&] { list.Neighbour(&b, true); },
       "EListError: tObject TItem not in item list"},
  };
  // The cases share one list, so the checks after each action also make sure that the next case
  // starts with just the one item.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.action), c.error);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0), &a);
  }
  TObjectList empty;
  EXPECT_EQ(ErrorOf([&] { empty.First(); }), "EListError: List index out of bounds (0)");
  // The last index is Count - 1, hence -1 for an empty list.
  EXPECT_EQ(ErrorOf([&] { empty.Last(); }), "EListError: List index out of bounds (-1)");
  // With no items the bounds error for index 0 comes up, not the "not in item list" error of a
  // filled list.
  EXPECT_EQ(ErrorOf([&] { empty.Neighbour(nullptr, true); }), "EListError: List index out of bounds (0)");
}

TEST(ObjectList, InsertNeighbourAndIndexOf) {
  TObjectList list;
  list.SetOwnsItems(false);
  TItem a(0, "a"), b(0, "b"), c(0, "c");
  list.Add(&b);
  list.Insert(0, &a);
  list.Insert(list.Count(), &c);  // index Count appends
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list.IndexOf(&c), 2);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  EXPECT_EQ(list.Neighbour(&a, true), &b);
  EXPECT_EQ(list.Neighbour(&c, true), nullptr);
  EXPECT_EQ(list.Neighbour(&a, false), nullptr);
  // A null start stands outside the list, so going backwards from it gives the last item.
  EXPECT_EQ(list.Neighbour(nullptr, false), &c);
  TObjectList other;
  EXPECT_EQ(ErrorOf([&] { other.Assign(&list); }), "EConvertError: Cannot assign a TObjectList to a TObjectList");
}

TEST(ObjectList, OnlyFreeAllAndDestructionFreeItems) {
  int freed = 0;
  {
    TObjectList list;
    auto* kept = new TItem(0, "", &freed);
    list.Add(kept);
    list.Put(0, new TItem(0, "", &freed));  // the replaced item is not freed
    EXPECT_EQ(freed, 0);
    // Put dropped the list's only reference to this item, so the test deletes it. That raises the
    // counter, which is reset afterwards.
    delete kept;
    freed = 0;
    // Fetched before Clear, because afterwards the list no longer knows the pointer and the item
    // would leak.
    TObject* replacement = list.GetItem(0);
    list.Clear();  // frees nothing, even in an owning list
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(list.Capacity(), 0);
    delete replacement;
    freed = 0;
  }
  EXPECT_EQ(freed, 0);

  TObjectList list;
  for (int i = 0; i < 3; ++i) list.Add(new TItem(0, "", &freed));
  list.Add(nullptr);  // a null slot is harmless
  list.FreeAll();
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  {
    TObjectList owner;
    owner.Add(new TItem(0, "", &freed));
  }
  // The counter runs on from the 3 above, so the owner's destructor added exactly one.
  EXPECT_EQ(freed, 4);
  {
    TObjectList view;
    view.SetOwnsItems(false);
    TItem local(0, "", &freed);
    view.Add(&local);
    // Locals die in reverse order, so the item goes before the list that still points to it. An
    // owning list would then delete it a second time.
    freed = 0;
  }
  EXPECT_EQ(freed, 1);  // only the local's own destruction
}

TEST(SortedObjectList, DuplicateRules) {
  int freed = 0;
  {
    TItemList accept(dupAccept);
    auto* a = new TItem(1, "A");
    accept.Add(a);
    accept.Add(new TItem(2, "B"));
    accept.Add(new TItem(1, "A2"));
    // An equal key is inserted before the existing ones, so A2 lands ahead of A.
    EXPECT_EQ(Labels(accept), (std::vector<std::string>{"A2", "A", "B"}));
    EXPECT_EQ(accept.IndexOf(a), 0);  // an equal key is found, even in another object
  }
  {
    TItemList ignore(dupIgnore);
    ignore.Add(new TItem(1, "A"));
    TItem twin(1, "twin", &freed);
    ignore.Add(&twin);
    EXPECT_EQ(ignore.Count(), 1);
    EXPECT_EQ(freed, 0);  // left with the caller
  }
  {
    TItemList error(dupError);
    error.Add(new TItem(1, "A"));
    error.Add(new TItem(3, "C"));
    TItem twin(3, "twin");
    // The reported index is that of the item already there: key 3 sits at position 1.
    EXPECT_EQ(ErrorOf([&] { error.Add(&twin); }), "EListError: Duplicate Object index:1");
    EXPECT_EQ(Labels(error), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(ErrorOf([&] { error.Put(0, &twin); }),
              "EListError: Cannot <Put> an Object in a sorted list!");
  }
}

TEST(SortedObjectList, FindGivesMatchOrInsertionPoint) {
  TItemList list(dupAccept);
  TItem probe(5);
  // Both results start with values the empty list must not return, so the checks prove that Find
  // wrote them.
  bool found = true;
  int32_t index = -1;
  list.Find(&probe, found, index);
  EXPECT_FALSE(found);
  EXPECT_EQ(index, 0);
  for (int key : {9, 1, 5, 5, 3, 7, 5}) list.Add(new TItem(key, std::to_string(key)));
  list.Find(&probe, found, index);
  EXPECT_TRUE(found);
  EXPECT_EQ(index, 2);  // the first of the three 5s
  TItem above(10), between(4);
  list.Find(&above, found, index);
  EXPECT_FALSE(found);
  EXPECT_EQ(index, list.Count());
  list.Find(&between, found, index);
  EXPECT_FALSE(found);
  // Key 4 belongs after 1 and 3, which is also where the first 5 stands; only the found flag tells
  // the two results apart.
  EXPECT_EQ(index, 2);
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"1", "3", "5", "5", "5", "7", "9"}));
}

TEST(SortedObjectList, CompareIsAbstract) {
  TSortedObjectList list(dupAccept);
  TItem a, b;
  list.SetOwnsItems(false);
  list.Add(&a);  // nothing to compare with yet
  // The second item forces a comparison, which raises before anything is inserted, so the count
  // stays at 1.
  EXPECT_THROW(list.Add(&b), EAbstractError);
  EXPECT_EQ(list.Count(), 1);
}

// Streaming: a class registered with its own routines, items written and read back.
class TStreamedItem : public TItem {};

class StreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name must equal the class name written with each item. The reader has to consume exactly
    // the bytes the writer produced, here 4 for the key, or the next item would be read from the
    // wrong place. The label is not stored.
    RegisterStreamClass(
        "TStreamedItem", [] { return std::make_unique<TStreamedItem>(); },
        [](TObject* o, TStream* s) { s->ReadBuffer(&static_cast<TItem*>(o)->Key, 4); },
        [](TObject* o, TStream* s) { s->WriteBuffer(&static_cast<TItem*>(o)->Key, 4); });
  }
  void TearDown() override { UnregisterStreamClass("TStreamedItem"); }

  static TStreamedItem* Make(int key) {
    auto* item = new TStreamedItem;
    item->Key = key;
    return item;
  }
};

TEST_F(StreamingTest, EmptyListsWriteTheirHeaderOnly) {
  TObjectList plain;
  TMemoryStream out;
  plain.SaveToStream(&out);
  // The length is given explicitly because the string constructor would otherwise stop at the
  // first zero byte.
  EXPECT_EQ(out.ToString(), std::string("\x01\x00\x00\x00\x00", 5));
  TItemList sorted(dupError);
  TMemoryStream sorted_out;
  sorted.SaveToStream(&sorted_out);
  // A sorted list writes one byte more, since its duplicate rule travels with it.
  EXPECT_EQ(sorted_out.ToString(), std::string("\x02\x01\x00\x00\x00\x00", 6));

  struct TRecordingFiler : TFiler {
    void DefineBinaryProperty(const std::string& name, TStreamProc, TStreamProc, bool data) override {
      Name = name;
      HasData = data;
    }
    std::string Name;
    bool HasData = true;
  } filer;
  plain.DefineProperties(filer);
  EXPECT_EQ(filer.Name, "ObjectContainer");
  EXPECT_FALSE(filer.HasData);
}

TEST_F(StreamingTest, RoundTripOrdersByTheLoadingListsRule) {
  TObjectList source;
  for (int key : {3, 1, 2}) source.Add(Make(key));
  TMemoryStream data;
  source.SaveToStream(&data);
  // The header takes 5 bytes; each item takes a length byte, the 13 characters of its class name
  // and a 4-byte key, 59 in total.
  EXPECT_EQ(data.Size(), 5 + 3 * (1 + 13 + 4));

  // Saving leaves the position at the end, so the stream must be rewound before loading.
  data.SetPosition(0);
  TObjectList copy;
  copy.Add(Make(9));  // loading appends
  copy.LoadFromStream(&data);
  ASSERT_EQ(copy.Count(), 4);
  // Index 0 still holds the 9, and the loaded items follow in stream order 3, 1, 2.
  EXPECT_EQ(static_cast<TItem*>(copy.GetItem(1))->Key, 3);
  EXPECT_EQ(ObjectClassName(copy.GetItem(3)), "TStreamedItem");

  TItemList sorted(dupIgnore);
  sorted.Add(Make(3));
  sorted.Add(Make(1));
  std::unique_ptr<TStreamedItem> twin(Make(3));
  sorted.Add(twin.get());  // ignored, still the caller's
  TMemoryStream sorted_data;
  sorted.SaveToStream(&sorted_data);
  sorted_data.SetPosition(0);
  TItemList loaded(dupAccept);
  loaded.LoadFromStream(&sorted_data);
  // The rule from the stream replaces the one given to the constructor.
  EXPECT_EQ(loaded.Duplicates(), dupIgnore);
  EXPECT_EQ(loaded.Count(), 2);
}

TEST_F(StreamingTest, UnknownClassesAndDamagedStreamsRaise) {
  TObjectList list;
  list.Add(new TItem(1));  // TItem is not registered
  TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { list.SaveToStream(&out); }), "EClassNotFound: Source Class <TItem> not registered");
  EXPECT_EQ(out.Size(), 5);  // the header went out first
  TObjectList with_null;
  with_null.Add(nullptr);
  // A null slot is accepted by Add and fails only when saved.
  EXPECT_EQ(ErrorOf([&] { with_null.SaveToStream(&out); }), "EClassNotFound: Nil Source Class!");

  TStringStream unknown(std::string("\x01\x01\x00\x00\x00\x04TFoo", 10));
  TObjectList target;
  EXPECT_EQ(ErrorOf([&] { target.LoadFromStream(&unknown); }), "EClassNotFound: Class <TFoo> not registered");

  // A count of two billion over a stream of a few bytes: the list must not reserve for it.
  TStringStream huge(std::string("\x00\xFF\xFF\xFF\x7F\x0DTStreamedItem\x01\x00\x00\x00", 23));
  TObjectList victim;
  // The one complete item is read, then the stream runs out at the second.
  EXPECT_THROW(victim.LoadFromStream(&huge), EReadError);
  EXPECT_EQ(victim.Count(), 1);  // what was read stays
  EXPECT_FALSE(victim.OwnsItems());
  EXPECT_LE(victim.Capacity(), 23);
  delete victim.GetItem(0);  // the stream said the list does not own it
}

}  // namespace
