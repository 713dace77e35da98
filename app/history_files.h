// The recent-books list: the latest file paths, most recent first, kept in one section of an INI
// file and shown as numbered items under a menu item.
//
//   auto* history = new THistoryFiles(form);
//   history->SetIniFile(folder + "open.ini");
//   history->SetLocalPath(folder);               // bare names are stored under this folder
//   history->SetMaxItems(8);
//   history->SetParentMenu(Recent1);
//   history->SetSeparator(sepBoth);
//   history->OnClickHistoryItem = [](TObject*, TMenuItem*, const std::string& file) { Open(file); };
//   history->RebuildHistoryMenu();
//   history->AddHistoryFile("/books/atlas.ovx");  // key "1" in [History Files]; menu rebuilt
//
// The INI file is the only lasting state: every change rewrites the section and rebuilds the
// items. The items belong to the parent menu item (their owner) and stay when the list is freed.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/component.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/strings.h"

namespace VclHistory {
Q_NAMESPACE
enum TSeparatorStyle { sepNone, sepTop, sepBottom, sepBoth };
Q_ENUM_NS(TSeparatorStyle)
}  // namespace VclHistory

using VclHistory::TSeparatorStyle;
using enum VclHistory::TSeparatorStyle;

using THistoryItemClick = std::function<void(TObject* Sender, TMenuItem* Item, const std::string& Filename)>;
using THistoryCreateItem = std::function<void(TObject* Sender, TMenuItem* Item, const std::string& Filename)>;

// The path in upper case, letters a to z only: the form in which paths are compared.
std::string FileNameKey(const std::string& path);

class THistoryFiles : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int MaxItems READ MaxItems WRITE SetMaxItems)
  Q_PROPERTY(std::string IniKey READ IniKey WRITE SetIniKey)
  Q_PROPERTY(std::string LocalPath READ LocalPath WRITE SetLocalPath)
  Q_PROPERTY(bool ShowFullPath READ ShowFullPath WRITE SetShowFullPath)
  Q_PROPERTY(std::string IniFile READ IniFile WRITE SetIniFile)
  Q_PROPERTY(TMenuItem* ParentMenu READ ParentMenu WRITE SetParentMenu)
  Q_PROPERTY(VclHistory::TSeparatorStyle Separator READ Separator WRITE SetSeparator)
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
  Q_PROPERTY(bool FileMustExist READ FileMustExist WRITE SetFileMustExist)
  Q_PROPERTY(bool Sorted READ Sorted WRITE SetSorted)
  Q_PROPERTY(bool ShowNumber READ ShowNumber WRITE SetShowNumber)

 public:
  explicit THistoryFiles(TComponent* owner);
  ~THistoryFiles() override;

  // Puts the file first in the section (a bare name under LocalPath) and rebuilds the menu.
  // A refused write raises EIniFileException "Unable to write to %s".
  void AddHistoryFile(const std::string& file_name);
  // Takes this list's items out of the menu and inserts them again from the section.
  void RebuildHistoryMenu();
  // Frees the items this list inserted under menu.
  void ClearHistoryMenu(TMenuItem* menu);
  // The click of every file item: raises OnClickHistoryItem with that item's path.
  void HistoryItemClick(TObject* Sender);

  // The path of every file item now in the menu, in the order the items were inserted.
  const TStringList& HistoryList() const { return FHistoryList; }

  // Number of keys in the section and most entries kept, 1 to 255.
  int MaxItems() const { return FMaxItems; }
  void SetMaxItems(int value);
  const std::string& IniKey() const { return FIniKey; }
  void SetIniKey(const std::string& value) { FIniKey = value; }
  // Ends with "/" when set.
  const std::string& LocalPath() const { return FLocalPath; }
  void SetLocalPath(const std::string& value) { FLocalPath = value; }
  bool ShowFullPath() const { return FShowFullPath; }
  void SetShowFullPath(bool value) { FShowFullPath = value; }
  const std::string& IniFile() const { return FIniFile; }
  void SetIniFile(const std::string& value) { FIniFile = value; }
  TMenuItem* ParentMenu() const { return FParentMenu; }
  // Takes this list's items out of the old parent first; the menu is not rebuilt.
  void SetParentMenu(TMenuItem* value);
  TSeparatorStyle Separator() const { return FSeparator; }
  void SetSeparator(TSeparatorStyle value) { FSeparator = value; }
  // Index under ParentMenu of the first inserted item; a value below 0 or beyond the parent's
  // item count is refused with the message "Position out of range".
  int Position() const { return FPosition; }
  void SetPosition(int value);
  // Items (files and separators) this list has inserted under ParentMenu.
  int InsertedCount() const { return FInsertedCount; }
  bool FileMustExist() const { return FFileMustExist; }
  void SetFileMustExist(bool value) { FFileMustExist = value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value) { FSorted = value; }
  bool ShowNumber() const { return FShowNumber; }
  void SetShowNumber(bool value) { FShowNumber = value; }

  THistoryItemClick OnClickHistoryItem;
  THistoryCreateItem OnCreateItem;

 private:
  TMenuItem* NewItem(const std::string& caption);
  void InsertItem(TMenuItem* item);

  TStringList FHistoryList;
  int FMaxItems = 5;
  std::string FIniKey = "History Files";
  std::string FLocalPath;
  std::string FIniFile = "History.ini";
  QPointer<TMenuItem> FParentMenu;
  TSeparatorStyle FSeparator = sepNone;
  bool FShowFullPath = true;
  int FPosition = 0;
  int FInsertedCount = 0;
  bool FFileMustExist = false;
  bool FSorted = false;
  bool FShowNumber = true;
  // What this list inserted, so that a clear frees exactly those items.
  std::vector<QPointer<TMenuItem>> FInserted;
  std::vector<QPointer<TMenuItem>> FFileItems;
};
