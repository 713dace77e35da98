// String lists: the lines of memos and list boxes, and lists that components keep.
//
//   TStringList list;
//   list.Add("first");
//   list.SetText("a\r\nb");        // two lines
//   list.OnChange = [](TObject*) { Redraw(); };
//
// Published list properties are declared as TStrings, so that they can be recognised by class.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/object.h"

class TStrings : public TObject {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raise EStringListError "List index out of bounds (%d)" outside 0..Count()-1.
  const std::string& Strings(int index) const;
  void SetStrings(int index, const std::string& value);
  const std::string& operator[](int index) const { return Strings(index); }
  int Add(const std::string& value);
  void Insert(int index, const std::string& value);
  void Delete(int index);
  void Clear();
  // First index equal to value, letter case of A to Z ignored; -1 when none.
  int IndexOf(const std::string& value) const;
  // The lines joined with CR LF after every line; SetText splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(const std::string& text);
  // Replaces the lines with a copy of source's; nullptr empties the list.
  void Assign(const TStrings* source);
  void Assign(const std::vector<std::string>& lines);
  const std::vector<std::string>& Lines() const { return FItems; }

  TNotifyEvent OnChange;

 protected:
  void Changed();
  std::vector<std::string> FItems;

 private:
  void CheckIndex(int index, bool allow_end) const;
};

class TStringList : public TStrings {
 public:
  // Ascending, letter case ignored by the user's locale.
  void Sort();
};
