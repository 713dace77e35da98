// A player pack without a player, for tests of the main window: it records what the window asks
// of the control, and the tests raise the control's events themselves.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/player/flash_player.h"

struct FakePlayerRecord {
  std::vector<std::string> Played;        // every movie handed to PlayMovieStream
  std::vector<std::u16string> Loaded;     // every LoadMovie address (layer 0)
  std::vector<std::pair<uint32_t, uint16_t>> Keys;  // SendKeyMessage calls
  std::vector<std::u16string> Refusals;   // every RefuseLoad reason
  TContentProviderHandler GlobalHandler;  // the last SetGlobalContentHandler
  int ImagesUsed = 0;
  int64_t ReplyLimit = 0;                 // the last SetReplyLimit
};

FakePlayerRecord& FakePlayer();
