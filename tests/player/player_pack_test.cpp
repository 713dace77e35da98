// The pack's parts that need no web view: the resource stream and taking the code image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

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

// The engine's flags are settled when the program starts: the sandbox goes only for root, and
// a C locale gets a language tag the engine accepts.
TEST(PlayerFlagsTest, SandboxOffOnlyForRootAndALanguageForTheCLocale) {
  const char* env = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string flags = env ? env : "";
  EXPECT_EQ(flags.find("--no-sandbox") != std::string::npos, geteuid() == 0) << flags;
  const char* lang = std::getenv("LC_ALL");
  if (!lang || !*lang) lang = std::getenv("LANG");
  const std::string l = lang ? lang : "";
  if (l.empty() || l == "C" || l == "POSIX" || l.starts_with("C.")) {
    EXPECT_NE(flags.find("--lang=en-US"), std::string::npos) << flags;
  }
}

}  // namespace
