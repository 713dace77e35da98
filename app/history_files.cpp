/*
 * Keeps recent file paths under the keys "1", "2" and so on of an INI section and mirrors them as
 * menu items. Adding a path rewrites the section, then rebuilds the menu from it, so the items
 * follow the file. A rebuild first frees the items of the previous one and restarts the counters.
 * A click is resolved by the item's place in FFileItems, which is also the index of its path in
 * FHistoryList.
 */
#include "app/history_files.h"

#include <algorithm>

#include "platform/rtl/files.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/message_box.h"
#include "platform/rtl/str_utils.h"

namespace {

void ShowError(const std::string& text) { MessageBox(text, "Error", MB_OK | MB_ICONERROR); }

bool HasFolder(const std::string& path) { return path.find(kPathDelimiter) != std::string::npos; }

}  // namespace

std::string FileNameKey(const std::string& path) { return UpperCase(path); }

THistoryFiles::THistoryFiles(TComponent* owner) : TComponent(owner) {}

THistoryFiles::~THistoryFiles() = default;

// Out-of-range values are pulled to the nearest limit: 0 gives 1 and 300 gives 255.
void THistoryFiles::SetMaxItems(int value) { FMaxItems = std::clamp(value, 1, 255); }

void THistoryFiles::SetParentMenu(TMenuItem* value) {
  if (FParentMenu) ClearHistoryMenu(FParentMenu);
  FParentMenu = value;
  // Counted after the clear, so this list's own items are not included when the same menu is set
  // again. A position of 5 under a menu of 3 items becomes 3; no menu gives 0.
  const int count = value ? value->Count() : 0;
  if (FPosition > count) FPosition = count;
}

void THistoryFiles::SetPosition(int value) {
  if (value < 0 || (FParentMenu && value > FParentMenu->Count())) {
    ShowError("Position out of range");
    return;
  }
  FPosition = value;
}

// The new path goes first and the old ones follow in their order, less duplicates and blanks. With
// three keys A, B, C, adding B gives B, A, C, while adding D gives D, A, B and C drops out.
void THistoryFiles::AddHistoryFile(const std::string& file_name) {
  TIniFile ini(FIniFile);
  TStringList list;
  const std::string entry = HasFolder(file_name) ? file_name : FLocalPath + file_name;
  list.Add(entry);
  const std::string entry_key = FileNameKey(entry);
  for (int n = 1; n <= FMaxItems; ++n) {
    const std::string v = ini.ReadString(FIniKey, std::to_string(n), "");
    if (FileNameKey(v) == entry_key) continue;
    if (list.Count() >= FMaxItems) continue;
    if (Trim(v).empty()) continue;
    list.Add(v);
  }
  // Sorting comes after the cut to FMaxItems, so it changes the order but not which paths survive.
  if (FSorted) list.Sort();
  while (list.Count() < FMaxItems) list.Add("");
  // Blank padding makes this overwrite all FMaxItems keys, so no old path lingers behind a shorter
  // list.
  for (int i = 0; i < list.Count(); ++i) ini.WriteString(FIniKey, std::to_string(i + 1), list[i]);
  RebuildHistoryMenu();
}

TMenuItem* THistoryFiles::NewItem(const std::string& caption) {
  auto* item = new TMenuItem(FParentMenu);
  item->SetCaption(caption);
  return item;
}

void THistoryFiles::InsertItem(TMenuItem* item) {
  // FInsertedCount keeps the items adjacent and in order: position 2 with three already inserted
  // gives index 5.
  FParentMenu->Insert(FPosition + FInsertedCount, item);
  FInserted.emplace_back(item);
  ++FInsertedCount;
}

void THistoryFiles::RebuildHistoryMenu() {
  if (!FParentMenu) {
    ShowError("ParentMenu not assigned");
    return;
  }
  TIniFile ini(FIniFile);
  ClearHistoryMenu(FParentMenu);
  bool top_separator = false;
  for (int n = 1; n <= FMaxItems; ++n) {
    const std::string key = std::to_string(n);
    std::string v = ini.ReadString(FIniKey, key, "");
    // A missing file leaves the section: the keys after it move up one.
    while (FFileMustExist && !v.empty() && !FileExists(v)) {
      // Each pass pulls the later keys down by one, including the one just past FMaxItems, which
      // is then blanked. With three keys and A missing, A, B, C becomes B, C and whatever key 4
      // held; slot n is then tested again.
      for (int k = n; k <= FMaxItems; ++k) {
        ini.WriteString(FIniKey, std::to_string(k), ini.ReadString(FIniKey, std::to_string(k + 1), ""));
      }
      ini.WriteString(FIniKey, std::to_string(FMaxItems + 1), "");
      v = ini.ReadString(FIniKey, key, "");
    }
    if (v.empty()) continue;
    // Waits for the first entry to show, so an empty history adds no lone separator.
    if ((FSeparator == sepTop || FSeparator == sepBoth) && !top_separator) {
      InsertItem(NewItem("-"));
      top_separator = true;
    }
    std::string shown = ExtractFileName(v);
    if (FShowFullPath && FileNameKey(ExtractFilePath(v)) != FileNameKey(FLocalPath)) shown = v;
    TMenuItem* item = NewItem(FShowNumber ? "&" + key + " " + shown : shown);
    item->SetTag(n);
    item->OnClick = [this](TObject* sender) { HistoryItemClick(sender); };
    // Must grow in step with FFileItems, since HistoryItemClick uses one index for both.
    FHistoryList.Add(v);
    FParentMenu->Insert(FPosition + FInsertedCount, item);
    FInserted.emplace_back(item);
    FFileItems.emplace_back(item);
    if (OnCreateItem) OnCreateItem(this, item, v);
    ++FInsertedCount;
  }
  if ((FSeparator == sepBottom || FSeparator == sepBoth) && FInsertedCount > 0) InsertItem(NewItem("-"));
}

void THistoryFiles::ClearHistoryMenu(TMenuItem* menu) {
  std::vector<QPointer<TMenuItem>> inserted;
  // The members are emptied before any item is deleted, so the loop walks a list that nothing else
  // changes.
  inserted.swap(FInserted);
  for (const QPointer<TMenuItem>& item : inserted) {
    if (item && item->Parent() == menu) delete item.data();
  }
  FFileItems.clear();
  FInsertedCount = 0;
  FHistoryList.Clear();
}

void THistoryFiles::HistoryItemClick(TObject* Sender) {
  if (!OnClickHistoryItem) return;
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  const auto it = std::find(FFileItems.begin(), FFileItems.end(), item);
  // An entry in FFileItems whose item was deleted is null and would match a null Sender, hence the
  // separate test of item.
  if (!item || it == FFileItems.end()) return;
  const int index = static_cast<int>(it - FFileItems.begin());
  if (index >= FHistoryList.Count()) return;
  // A copy: the handler may rebuild the menu, which clears the list.
  const std::string path = FHistoryList[index];
  if (!path.empty()) OnClickHistoryItem(this, item, path);
}
