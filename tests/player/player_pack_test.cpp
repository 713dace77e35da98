// The pack's parts that need no web view: the resource stream and taking the code image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "platform/player/engine_setup.h"
#include "platform/player/flash_player.h"
#include "platform/player/player_host.h"
#include "platform/player/player_image.h"
#include "platform/player/resource_stream.h"

namespace {

// A stream known only through its interface.
class TPlainStream : public TStream {
 public:
  explicit TPlainStream(std::string data) : FData(std::move(data)) {}
  int32_t Read(void* buffer, int32_t count) override {
    const auto n = std::min<int64_t>(std::max(count, 0), Size() - FPosition);
    if (n <= 0) return 0;
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    FPosition = std::clamp<int64_t>(origin == soBeginning ? offset
                                    : origin == soEnd     ? Size() + offset
                                                          : FPosition + offset,
                                    0, Size());
    return FPosition;
  }
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }

 private:
  std::string FData;
  int64_t FPosition = 0;
};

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

// The program's own image is served where it lies; an image from any other stream is copied, so
// its files outlive the stream.
TEST(UsePlayerImageTest, ServesTheProgramsImageInPlaceAndCopiesAnyOther) {
  TResourceStream real("flashOCX", "BIN");
  ASSERT_TRUE(real.Lasting());
  UsePlayerImage(&real);
  QByteArray page;
  ASSERT_TRUE(player_detail::PlayerImageFile(QStringLiteral("player.html"), page));
  const auto* begin = reinterpret_cast<const char*>(real.Memory());
  EXPECT_GE(page.constData(), begin);
  EXPECT_LE(page.constData() + page.size(), begin + real.Size());

  std::string packed = PackPlayerImage({{"player.html", "<html>mine</html>"}, {"bridge.js", ""}});
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory stream" : "other stream");
    {
      std::unique_ptr<TStream> stream;
      if (memory)
        stream = std::make_unique<TStringStream>(packed);
      else
        stream = std::make_unique<TPlainStream>(packed);
      UsePlayerImage(stream.get());
      // The stream's memory is reused before it is freed.
      if (memory) std::memset(static_cast<TMemoryStream*>(stream.get())->Memory(), 'x', packed.size());
    }
    ASSERT_TRUE(player_detail::PlayerImageFile(QStringLiteral("player.html"), page));
    EXPECT_EQ(page.toStdString(), "<html>mine</html>");
    EXPECT_FALSE(player_detail::PlayerImageFile(QStringLiteral("engine/ruffle.js"), page));
  }
  UsePlayerImage(&real);  // later tests in this process play the real engine
}

// The flags the player adds to those given: each added once, a flag given already left as given
// (a language, a log level, a zygote choice of the user's), the sandbox off for root only and
// the language tag for a C locale only. What the flags do is the engine test's matter.
TEST(PlayerEngineFlagsTest, AddsWhatThePlayerNeedsAndKeepsWhatWasGiven) {
  const struct {
    const char* name;
    const char* given;
    TEngineProcess process;
    std::vector<std::string> has, lacks;
  } kCases[] = {
      {"user, plain", "", {false, "en_US.UTF-8", false},
       {"--ignore-gpu-blocklist", "--enable-webgl-software-rendering", "--disable-gpu-compositing",
        "--log-level=3"},
       {"--no-sandbox", "--no-zygote", "--lang="}},
      {"WebRTC, plain", "", {false, "en_US.UTF-8", false},
       {"--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        "--disable-features=WebRtcHideLocalIpsWithMdns"},
       {}},
      {"features the user disabled", "--disable-features=Foo", {false, "en_US.UTF-8", false},
       {"--disable-features=WebRtcHideLocalIpsWithMdns,Foo"},
       {}},
      {"WebRTC policy of the user's", "--force-webrtc-ip-handling-policy=default",
       {false, "en_US.UTF-8", false},
       {"--force-webrtc-ip-handling-policy=default"},
       {"disable_non_proxied_udp"}},
      {"root", "", {true, "en_US.UTF-8", false}, {"--no-sandbox", "--no-zygote"}, {}},
      {"root, zygote of the user's", "--zygote-cmd-prefix=x", {true, "de_DE", false},
       {"--no-sandbox", "--zygote-cmd-prefix=x"}, {"--no-zygote"}},
      {"sandbox off by the user", "--no-sandbox", {false, "de_DE", false}, {"--no-zygote"}, {}},
      {"C locale", "", {false, "C", false}, {"--lang=en-US"}, {}},
      {"C.UTF-8", "", {false, "C.UTF-8", false}, {"--lang=en-US"}, {}},
      {"POSIX", "", {false, "POSIX", false}, {"--lang=en-US"}, {}},
      {"no locale", "", {false, "", false}, {"--lang=en-US"}, {}},
      {"language of the user's", "--lang=fr", {false, "C", false}, {"--lang=fr"}, {"--lang=en-US"}},
      {"engine log asked for", "", {false, "C", true}, {}, {"--log-level="}},
      {"log level of the user's", "--log-level=0", {false, "C", false}, {"--log-level=0"},
       {"--log-level=3"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string flags = PlayerEngineFlags(c.given, c.process).toStdString();
    for (const std::string& flag : c.has) EXPECT_NE(flags.find(flag), std::string::npos) << flags;
    for (const std::string& flag : c.lacks) EXPECT_EQ(flags.find(flag), std::string::npos) << flags;
    // Each flag once.
    std::istringstream words(flags);
    std::set<std::string> seen;
    for (std::string word; words >> word;) EXPECT_TRUE(seen.insert(word).second) << word;
    // Added twice, nothing more is added.
    EXPECT_EQ(PlayerEngineFlags(QByteArray::fromStdString(flags), c.process).toStdString(), flags);
  }
}

}  // namespace
