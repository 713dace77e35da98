/*
 * Keeps an ordered list of lines in one vector and reports edits through OnChange. Methods that
 * take an index pass it through CheckIndex before they touch FItems, so a bad index throws and
 * leaves the list as it was. Edits finish their work on FItems first and call Changed last, so a
 * handler that reads the list sees the new state.
 */
#include "platform/vcl/strings.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

void TStrings::CheckIndex(int index, bool allow_end) const {
  // Only Insert allows index == Count(): with 3 lines, Insert(3, x) appends, while Delete(3)
  // throws.
  if (index < 0 || index > Count() || (index == Count() && !allow_end)) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& TStrings::Strings(int index) const {
  CheckIndex(index, false);
  return FItems[static_cast<size_t>(index)];
}

void TStrings::SetStrings(int index, const std::string& value) {
  CheckIndex(index, false);
  FItems[static_cast<size_t>(index)] = value;
  Changed();
}

int TStrings::Add(const std::string& value) {
  FItems.push_back(value);
  Changed();
  return Count() - 1;
}

void TStrings::Insert(int index, const std::string& value) {
  CheckIndex(index, true);
  FItems.insert(FItems.begin() + index, value);
  Changed();
}

void TStrings::Delete(int index) {
  CheckIndex(index, false);
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TStrings::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

int TStrings::IndexOf(const std::string& value) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(FItems[static_cast<size_t>(i)], value)) return i;
  }
  return -1;
}

std::string TStrings::Text() const {
  std::string text;
  for (const std::string& line : FItems) text += line + "\r\n";
  return text;
}

void TStrings::SetText(const std::string& text) {
  FItems.clear();
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      FItems.push_back(line);
      line.clear();
      // Steps over the LF of a CR LF pair, which would otherwise add an empty line after each real
      // one.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Text after the last break still counts, but a final break adds no empty line: "a\r\n" is one
  // line.
  if (!line.empty()) FItems.push_back(line);
  Changed();
}

void TStrings::Assign(const TStrings* source) {
  if (source == this) return;
  FItems = source ? source->FItems : std::vector<std::string>();
  Changed();
}

void TStrings::Assign(const std::vector<std::string>& lines) {
  FItems = lines;
  Changed();
}

void TStrings::Changed() {
  if (OnChange) OnChange(this);
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  Changed();
}
