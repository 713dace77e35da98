/*
 * Checks the two relations a component can have, its owner and its parent, and the properties it
 * publishes through Qt's meta-object system. Ownership is given in the constructor and decides who
 * frees a component; parentage is set with SetParent and decides where a control is placed. The
 * tests that use controls call GuiApp() first, as Qt needs a QApplication before the first widget.
 */
#include "platform/vcl/component.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/controls.h"
#include "tests/vcl/gui_app.h"

namespace {

TEST(ComponentTest, OwnerFreesWhatItOwnsAndKeepsOrder) {
  auto* root = new TComponent(nullptr);
  auto* a = new TComponent(root);
  auto* b = new TComponent(root);
  auto* c = new TComponent(root);
  a->SetName("First");
  b->SetName("Second");
  c->SetName("Third");
  ASSERT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(root->Components(0), a);
  EXPECT_EQ(root->Components(2), c);
  // Matching ignores case, and an unknown or empty name gives nullptr rather than an exception.
  EXPECT_EQ(root->FindComponent("sECOND"), b);
  EXPECT_EQ(root->FindComponent("Fourth"), nullptr);
  EXPECT_EQ(root->FindComponent(""), nullptr);
  EXPECT_THROW(root->Components(3), EListError);

  delete b;  // freed early: leaves its owner's list
  ASSERT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->Components(1), c);
  // The list closes up after a removal: c moves from index 2 to 1, so an index kept across a
  // delete can go stale.
  EXPECT_EQ(c->ComponentIndex(), 1);

  auto* grand = new TComponent(c);
  bool freed = false;
  QObject::connect(grand, &QObject::destroyed, [&] { freed = true; });
  delete root;
  EXPECT_TRUE(freed);
}

TEST(ComponentTest, OwnershipIsNotTheWidgetTree) {
  GuiApp();
  TWinControl form(nullptr);
  auto* owned_elsewhere = new TWinControl(nullptr);
  owned_elsewhere->SetParent(&form);
  EXPECT_EQ(form.ComponentCount(), 0);
  EXPECT_EQ(form.ControlCount(), 1);
  auto* child = new TControl(&form);
  EXPECT_EQ(child->Parent(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  // Freeing a parent frees the controls placed on it, whoever owns them.
}

TEST(ComponentTest, PublishedPropertiesAreFoundByName) {
  GuiApp();
  TControl control(nullptr);
  const QMetaObject* meta = control.metaObject();
  struct Case {
    const char* name;
    bool is_enum;
  };
  const Case kCases[] = {{"Name", false}, {"Tag", false},  {"Align", true},   {"BiDiMode", true},
                         {"Font", false}, {"Color", false}, {"Visible", false}, {"Hint", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // indexOfProperty gives -1 for an unknown name, so the assertion has to stop the test before
    // property(index) is used.
    const int index = meta->indexOfProperty(c.name);
    ASSERT_GE(index, 0);
    EXPECT_EQ(meta->property(index).isEnumType(), c.is_enum);
  }
  EXPECT_STREQ(meta->property(meta->indexOfProperty("Font")).typeName(), "TFont*");
  const QMetaEnum align = meta->property(meta->indexOfProperty("Align")).enumerator();
  EXPECT_EQ(align.keyToValue("alClient"), alClient);
}

}  // namespace
