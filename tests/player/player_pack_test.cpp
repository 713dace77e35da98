// The pack's parts that need no web view: the resource stream and taking the code image.
#include <gtest/gtest.h>

#include "platform/player/flash_player.h"
#include "platform/player/player_image.h"
#include "platform/player/resource_stream.h"

namespace {

TEST(ResourceStreamTest, ReadsTheCompiledInCodeImage) {
  TResourceStream image("flashOCX", "BIN");
  EXPECT_EQ(image.Position(), 0);
  ASSERT_GT(image.Size(), 1000000);  // the engine's code is megabytes
  char magic[8];
  image.ReadBuffer(magic, 8);
  EXPECT_EQ(std::string(magic, 8), "PLAYIMG1");
  EXPECT_THROW(image.WriteBuffer("x", 1), EStreamError);
}

TEST(ResourceStreamTest, MissingResourceRaisesResNotFound) {
  const struct {
    const char* name;
    const char* type;
  } kCases[] = {{"nothing", "BIN"}, {"flashOCX", "RCDATA"}, {"", "BIN"}, {"flashOCX", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.name);
    try {
      TResourceStream stream(c.name, c.type);
      ADD_FAILURE() << "no exception";
    } catch (const EResNotFound& e) {
      EXPECT_EQ(e.Message(), std::string("Resource ") + c.name + " not found");
    }
  }
}

TEST(UsePlayerImageTest, TakesAnImageAndRefusesAnythingElse) {
  TResourceStream real("flashOCX", "BIN");
  real.SetPosition(real.Size());  // read from the start whatever the position
  EXPECT_NO_THROW(UsePlayerImage(&real));

  TStringStream garbage("not an image at all");
  EXPECT_THROW(UsePlayerImage(&garbage), EPlayerImageError);
  std::string cut = PackPlayerImage({{"player.html", "<html>"}});
  TStringStream truncated(cut.substr(0, cut.size() - 1));
  EXPECT_THROW(UsePlayerImage(&truncated), EPlayerImageError);
  EXPECT_THROW(UsePlayerImage(nullptr), EPlayerImageError);
}

}  // namespace
