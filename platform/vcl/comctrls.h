// A list view with columns and a tree view with nodes, as far as layouts and language files use
// them.
//
//   auto* list = new TListView(form);
//   list->Columns()->Add()->SetCaption("Name");
//   auto* tree = new TTreeView(form);
//   TTreeNode* root = tree->Items()->Add(nullptr, "Books");
//   tree->Items()->Add(root, "Atlas");
//   tree->Items()->Item(1)->Text();           // "Atlas": nodes count in their overall order
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/controls.h"

class QTreeWidget;
class QTreeWidgetItem;

RTL_DECLARE_EXCEPTION(ETreeViewError, Exception);

class TListColumn {
 public:
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  int Width() const { return FWidth; }
  void SetWidth(int width);

 private:
  friend class TListColumns;
  std::string FCaption;
  int FWidth = 50;
  std::function<void()> FChanged;
};

class TListColumns : public TObject {
 public:
  int Count() const { return static_cast<int>(FColumns.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0..Count()-1.
  TListColumn* Items(int index) const;
  TListColumn* Add();
  void Clear();
  // Copies the captions and widths of source.
  void Assign(const TListColumns* source);

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::vector<std::unique_ptr<TListColumn>> FColumns;
};

class TListView : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(TListColumns* Columns READ Columns WRITE SetColumns)

 public:
  explicit TListView(TComponent* owner);
  TListColumns* Columns() const { return FColumns.get(); }
  void SetColumns(TListColumns* columns) { FColumns->Assign(columns); }

 private:
  std::unique_ptr<TListColumns> FColumns;
};

class TTreeNode {
 public:
  const std::string& Text() const { return FText; }
  void SetText(const std::string& text);
  TTreeNode* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeNode* Item(int index) const { return FChildren.at(static_cast<size_t>(index)).get(); }

 private:
  friend class TTreeNodes;
  std::string FText;
  TTreeNode* FParent = nullptr;
  std::vector<std::unique_ptr<TTreeNode>> FChildren;
  QTreeWidgetItem* FItem = nullptr;
};

class TTreeNodes : public TObject {
 public:
  explicit TTreeNodes(QTreeWidget* tree) : FTree(tree) {}
  ~TTreeNodes() override;
  // A new last child of parent (nullptr: a new top-level node).
  TTreeNode* Add(TTreeNode* parent, const std::string& text);
  void Clear();
  // Every node, top-level nodes and their descendants in the order the tree shows them.
  int Count() const;
  // Raises ETreeViewError "Invalid index" outside 0..Count()-1.
  TTreeNode* Item(int index) const;
  // Rebuilds the same nodes (texts and nesting) from source.
  void Assign(const TTreeNodes* source);

 private:
  QTreeWidget* FTree;
  std::vector<std::unique_ptr<TTreeNode>> FRoots;
};

class TTreeView : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(TTreeNodes* Items READ Items WRITE SetItems)

 public:
  explicit TTreeView(TComponent* owner);
  ~TTreeView() override;
  TTreeNodes* Items() const { return FItems.get(); }
  void SetItems(TTreeNodes* items) { FItems->Assign(items); }

 private:
  std::unique_ptr<TTreeNodes> FItems;
};
