/*
 * Runs TRegistry against a store file inside a scratch folder. The fixture points the process-wide
 * store path into that folder before each test, so no test sees another's keys. The tests write
 * through one object and read through the same or a second one, or put a prepared file in place
 * first and check what the reader makes of it.
 */
#include "platform/shell/registry.h"

#include <gtest/gtest.h>

#include "tests/shell/shell_test_support.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // TScratchDir makes only the top folder, so conf does not exist yet; a test that writes the file
  // directly has to create it first.
  void SetUp() override { SetRegistryStoreFile(dir_ / "conf/registry.reg"); }
  void TearDown() override { SetRegistryStoreFile(""); }
  TScratchDir dir_;
};

TEST_F(RegistryTest, WritesKeysThatALaterStoreReads) {
  {
    // This object is gone before the second is made, so the values checked below cannot come from
    // its own state.
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(registry.OpenKey("VantroReader.ovx\\shell\\open\\command", true));
    registry.WriteString("", "\"/opt/r/bookreader\" -s\"%1\"");
    registry.WriteString("multi", "line one\nline \"two\" \\ end");
    registry.CloseKey();
  }
  TRegistry again;
  again.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_TRUE(again.KeyExists("vantroreader.OVX\\Shell"));  // every key along the path, any case
  EXPECT_FALSE(again.KeyExists("VantroReader.ovx\\DefaultIcon"));
  ASSERT_TRUE(again.OpenKeyReadOnly("\\VantroReader.ovx\\shell\\open\\command"));
  EXPECT_EQ(again.ReadString(""), "\"/opt/r/bookreader\" -s\"%1\"");
  EXPECT_EQ(again.ReadString("multi"), "line one\nline \"two\" \\ end");
  EXPECT_EQ(again.ReadString("missing"), "");
  EXPECT_THROW(again.WriteString("", "x"), ERegistryException);  // read-only
  again.CloseKey();

  TRegistry user;  // another root holds nothing of it
  EXPECT_FALSE(user.KeyExists("VantroReader.ovx"));
}

TEST_F(RegistryTest, RelativeKeysDeleteAndListing) {
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(registry.OpenKey(".ovx", true));
  registry.WriteString("", "VantroReader.ovx");
  ASSERT_TRUE(registry.OpenKey("OpenWithList", true));  // relative to the open key
  EXPECT_EQ(registry.CurrentPath(), ".ovx\\OpenWithList");
  registry.CloseKey();
  // After CloseKey names resolve from the root again, which is why .ovx can be reopened by its
  // plain name below.
  EXPECT_FALSE(registry.OpenKey("nothing", false));
  ASSERT_TRUE(registry.OpenKey(".ovx", false));
  EXPECT_TRUE(registry.HasSubKeys());
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{"OpenWithList"});
  // The default value is listed under its empty name.
  EXPECT_EQ(registry.GetValueNames(), std::vector<std::string>{""});
  registry.CloseKey();
  // Deleting takes the subkey along; a second call finds nothing and returns false.
  EXPECT_TRUE(registry.DeleteKey(".ovx"));
  EXPECT_FALSE(registry.KeyExists(".ovx\\OpenWithList"));
  EXPECT_FALSE(registry.DeleteKey(".ovx"));
  EXPECT_THROW(registry.WriteString("a", "b"), ERegistryException);  // no key open
}

TEST_F(RegistryTest, UnwritableStoreFailsClearly) {
  // /proc accepts no new folders even from root, so this fails whichever user runs the tests.
  SetRegistryStoreFile("/proc/no/such/registry.reg");
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(registry.OpenKey(".ovx", true));
  EXPECT_FALSE(registry.KeyExists(".ovx"));
}

TEST_F(RegistryTest, DamagedLinesAreSkipped) {
  std::system(("mkdir -p '" + (dir_ / "conf") + "'").c_str());
  // Line endings are mixed on purpose: Book must come back without a carriage return, and the junk
  // before and after it must not end the parsing.
  WriteWholeFile(dir_ / "conf/registry.reg",
                 "garbage\n[HKEY_CLASSES_ROOT\\.ovx]\r\n@=\"Book\"\r\nnot a value\n\"k\"=unquoted\n");
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(registry.OpenKeyReadOnly(".ovx"));
  EXPECT_EQ(registry.ReadString(""), "Book");
  EXPECT_FALSE(registry.ValueExists("k"));
}

}  // namespace
