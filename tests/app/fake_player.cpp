/*
 * Stands in for the player by writing what the window asks of it into one shared record, which
 * tests read back; no movie is played.
 */
#include "tests/app/fake_player.h"

#include <QWidget>

FakePlayerRecord& FakePlayer() {
  // One record serves the whole process, so entries from an earlier test remain until someone
  // clears them.
  static FakePlayerRecord record;
  return record;
}

void UsePlayerImage(TStream*) { ++FakePlayer().ImagesUsed; }

void SetGlobalContentHandler(TContentProviderHandler handler) {
  FakePlayer().GlobalHandler = std::move(handler);
}

// The pack's private parts stay unused here.
class TFlashPlayerClient {};

TFlashPlayerControl::TFlashPlayerControl(TComponent* owner) : TWinControl(owner, new QWidget) {}

TFlashPlayerControl::~TFlashPlayerControl() = default;

void TFlashPlayerControl::PlayMovieStream(TStream* movie) {
  std::string bytes(static_cast<size_t>(movie->Size()), '\0');
  // Copies the whole movie wherever the stream stood; an empty one is still recorded, as an empty
  // string.
  movie->SetPosition(0);
  if (!bytes.empty()) movie->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  FakePlayer().Played.push_back(bytes);
}

void TFlashPlayerControl::LoadMovie(int, const std::u16string& url) {
  FakePlayer().Loaded.push_back(url);
}

void TFlashPlayerControl::SendKeyMessage(uint32_t message, uint16_t key) {
  FakePlayer().Keys.emplace_back(message, key);
}

void TFlashPlayerControl::SetReplyLimit(int64_t bytes) { FakePlayer().ReplyLimit = bytes; }

void TFlashPlayerControl::RefuseLoad(const std::u16string& reason) {
  FakePlayer().Refusals.push_back(reason);
}
