/*
 * Packs named files into one byte string, unpacks it and compares, then shows that shortened,
 * extended or altered images are refused.
 */
#include <gtest/gtest.h>

#include "platform/player/player_image.h"

namespace {

// The explicit length 8 keeps the zero bytes, where a plain literal would end at the first one.
const std::vector<TImageFile> kFiles = {
    {"player.html", "<html></html>"},
    {"engine/a.wasm", std::string("\0asm\x01\0\0\0", 8)},
    {"empty", ""},
};

TEST(PlayerImageTest, UnpacksWhatWasPacked) {
  std::vector<TImageEntry> back;
  const std::string image = PackPlayerImage(kFiles);
  ASSERT_TRUE(UnpackPlayerImage(image, back));
  ASSERT_EQ(back.size(), kFiles.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].name, kFiles[i].name);
    EXPECT_EQ(back[i].data, kFiles[i].data);
  }
  ASSERT_TRUE(UnpackPlayerImage(PackPlayerImage({}), back));
  EXPECT_TRUE(back.empty());
}

TEST(PlayerImageTest, RefusesEveryDamagedImage) {
  const std::string good = PackPlayerImage(kFiles);
  // Starts with a stale entry so that a refused image must also empty the list.
  std::vector<TImageEntry> back{{"stale", "x"}};
  // Cut anywhere short of the end.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(UnpackPlayerImage(good.substr(0, n), back));
    EXPECT_TRUE(back.empty());
  }
  EXPECT_FALSE(UnpackPlayerImage(good + "x", back));  // trailing bytes
  std::string magic = good;
  magic[0] = 'Q';
  EXPECT_FALSE(UnpackPlayerImage(magic, back));
  // Counts and lengths far beyond the data are refused, not trusted.
  std::string count = good;
  count[8] = count[9] = count[10] = count[11] = '\xFF';
  EXPECT_FALSE(UnpackPlayerImage(count, back));
  std::string length = good;
  // Eight magic bytes, 4 for the count, 2 for the name length and 11 for "player.html" put the
  // first data length at offset 25.
  const size_t first_data_length = 8 + 4 + 2 + kFiles[0].name.size();
  length[first_data_length + 3] = '\x7F';
  EXPECT_FALSE(UnpackPlayerImage(length, back));
}

}  // namespace
