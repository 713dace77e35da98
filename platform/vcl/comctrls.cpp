/*
 * Keeps columns and tree nodes as plain objects and mirrors them into a QTreeWidget. Column
 * changes run through Changed and OnChange to the list view, which rebuilds its whole header. Tree
 * nodes update their own Qt item directly; the nodes belong to TTreeNodes, the items to the
 * widget. Node indexes are not stored but come from a fresh walk of the tree.
 */
#include "platform/vcl/comctrls.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {

void Walk(const std::vector<std::unique_ptr<TTreeNode>>& nodes, std::vector<TTreeNode*>& out);

// A parent comes before its children: Books with the child Atlas, followed by Maps, gives the
// indexes 0, 1 and 2.
void WalkNode(TTreeNode* node, std::vector<TTreeNode*>& out) {
  out.push_back(node);
  for (int i = 0; i < node->Count(); ++i) WalkNode(node->Item(i), out);
}

void Walk(const std::vector<std::unique_ptr<TTreeNode>>& nodes, std::vector<TTreeNode*>& out) {
  for (const auto& node : nodes) WalkNode(node.get(), out);
}

}  // namespace

// ---- list view ----

void TListColumn::SetCaption(const std::string& caption) {
  FCaption = caption;
  if (FChanged) FChanged();
}

void TListColumn::SetWidth(int width) {
  FWidth = width;
  if (FChanged) FChanged();
}

TListColumn* TListColumns::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return FColumns[static_cast<size_t>(index)].get();
}

TListColumn* TListColumns::Add() {
  FColumns.push_back(std::make_unique<TListColumn>());
  // The callback captures this, so the columns object must stay at its address as long as its
  // columns live.
  FColumns.back()->FChanged = [this] { Changed(); };
  Changed();
  return FColumns.back().get();
}

void TListColumns::Clear() {
  FColumns.clear();
  Changed();
}

void TListColumns::Assign(const TListColumns* source) {
  // Without this test the clear below would empty the source as well.
  if (source == this) return;
  FColumns.clear();
  if (source) {
    for (const auto& c : source->FColumns) {
      TListColumn* column = Add();
      // Written straight to the fields, so these two lines notify nobody; the Changed at the end
      // reports the finished set.
      column->FCaption = c->FCaption;
      column->FWidth = c->FWidth;
    }
  }
  Changed();
}

void TListColumns::Changed() {
  if (OnChange) OnChange(this);
}

TListView::TListView(TComponent* owner)
    : TWinControl(owner, new QTreeWidget), FColumns(std::make_unique<TListColumns>()) {
  auto* view = static_cast<QTreeWidget*>(Widget());
  view->setRootIsDecorated(false);
  FColumns->OnChange = [this, view](TObject*) {
    QStringList labels;
    for (int i = 0; i < FColumns->Count(); ++i) labels << QString::fromStdString(FColumns->Items(i)->Caption());
    // The widget keeps one column even when the list has none. The count is set before the widths
    // because a width needs an existing column.
    view->setColumnCount(std::max(FColumns->Count(), 1));
    view->setHeaderLabels(labels);
    for (int i = 0; i < FColumns->Count(); ++i) view->setColumnWidth(i, FColumns->Items(i)->Width());
  };
  SetColor(clWindow);
  // StoreBounds sets the default size without running the resize handling of SetBounds.
  StoreBounds(0, 0, 250, 150);
  UpdateWidgetGeometry();
}

// ---- tree view ----

void TTreeNode::SetText(const std::string& text) {
  FText = text;
  if (FItem) FItem->setText(0, QString::fromStdString(text));
}

TTreeNodes::~TTreeNodes() { Clear(); }

// parent has to be a node of this same object. The Qt constructors append the item last, matching
// the push_back below, so both trees keep the same order.
TTreeNode* TTreeNodes::Add(TTreeNode* parent, const std::string& text) {
  auto node = std::make_unique<TTreeNode>();
  node->FText = text;
  node->FParent = parent;
  if (parent) {
    node->FItem = parent->FItem ? new QTreeWidgetItem(parent->FItem) : nullptr;
  } else if (FTree) {
    node->FItem = new QTreeWidgetItem(FTree);
  }
  if (node->FItem) node->FItem->setText(0, QString::fromStdString(text));
  TTreeNode* raw = node.get();
  (parent ? parent->FChildren : FRoots).push_back(std::move(node));
  return raw;
}

void TTreeNodes::Clear() {
  // The Qt items go with the widget's own list; the tree widget frees them.
  if (FTree) FTree->clear();
  // Destroys the nodes with all their descendants; pointers obtained from Add or Item are invalid
  // afterwards.
  FRoots.clear();
}

int TTreeNodes::Count() const {
  std::vector<TTreeNode*> all;
  Walk(FRoots, all);
  return static_cast<int>(all.size());
}

// Walks the whole tree on each call, so hold on to the node rather than asking for the same index
// repeatedly.
TTreeNode* TTreeNodes::Item(int index) const {
  std::vector<TTreeNode*> all;
  Walk(FRoots, all);
  if (index < 0 || index >= static_cast<int>(all.size())) throw ETreeViewError("Invalid index");
  return all[static_cast<size_t>(index)];
}

void TTreeNodes::Assign(const TTreeNodes* source) {
  if (source == this) return;
  Clear();
  if (!source) return;
  // A std::function because the lambda calls itself. The copy of a node is added before its
  // children, which need it as their parent.
  std::function<void(const TTreeNode*, TTreeNode*)> copy = [&](const TTreeNode* from, TTreeNode* parent) {
    TTreeNode* node = Add(parent, from->Text());
    for (int i = 0; i < from->Count(); ++i) copy(from->Item(i), node);
  };
  for (const auto& root : source->FRoots) copy(root.get(), nullptr);
}

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner, new QTreeWidget) {
  auto* view = static_cast<QTreeWidget*>(Widget());
  view->setHeaderHidden(true);
  FItems = std::make_unique<TTreeNodes>(view);
  SetColor(clWindow);
  StoreBounds(0, 0, 121, 97);
  UpdateWidgetGeometry();
}

TTreeView::~TTreeView() {
  // The widget still exists at this point; the TControl destructor deletes it only later.
  FItems->Clear();
}
