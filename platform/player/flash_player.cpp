// The player control: turns the host's requests into the control's events, in the order the
// header gives, and converts between the platform's streams and the host's bytes.
#include "platform/player/flash_player.h"

#include <QPointer>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/player/player_host.h"
#include "platform/player/resource_stream.h"

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

TContentProviderHandler& GlobalHandler() {
  static TContentProviderHandler handler;
  return handler;
}

// Hands take the whole stream from its start, piece by piece; streams without a known size are
// read to their end.
void ReadEach(TStream* stream, const std::function<void(const char*, int32_t)>& take) {
  stream->SetPosition(0);
  char buffer[64 * 1024];
  for (;;) {
    int32_t n = stream->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    take(buffer, n);
  }
}

std::string ReadAll(TStream* stream) {
  std::string out;
  ReadEach(stream, [&](const char* bytes, int32_t n) { out.append(bytes, static_cast<size_t>(n)); });
  return out;
}

using player_detail::TReplyBytes;

// The stream as a reply: a memory stream as it is, any other read into one from its start.
TReplyBytes ReplyOf(std::unique_ptr<TStream> stream) {
  if (auto* memory = dynamic_cast<TMemoryStream*>(stream.get())) {
    stream.release();
    return TReplyBytes(memory);
  }
  auto bytes = std::make_unique<TMemoryStream>();
  ReadEach(stream.get(), [&](const char* piece, int32_t n) { bytes->WriteBuffer(piece, n); });
  return bytes;
}

// A handler's failure must not reach the web engine's event loop: the request is then simply
// not served by that handler.
template <typename F>
bool Guarded(const char* what, F&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    qWarning("player: %s handler failed: %s", what, e.what());
  } catch (...) {
    qWarning("player: %s handler failed", what);
  }
  return false;
}

}  // namespace

class TFlashPlayerClient : public player_detail::PlayerClient {
 public:
  explicit TFlashPlayerClient(TFlashPlayerControl* control) : FControl(control) {}

  void FSCommand(const std::u16string& command, const std::u16string& args) override {
    // A copy: the handler may rebind the event while it runs.
    TFlashPlayerControlEventFSCommand handler = FControl->OnFSCommand;
    if (handler) Guarded("FSCommand", [&] { handler(FControl, command, args); });
  }

  bool ServeMovieLoad(const std::u16string& name, TReplyBytes& data) override {
    QPointer<TFlashPlayerControl> alive(FControl);
    TFlashPlayerControlEventLoadExternalResourceEx ex = FControl->OnLoadExternalResourceEx;
    if (ex) {
      auto stream = std::make_unique<TMemoryStream>();
      bool handled = false;
      bool ok = Guarded("LoadExternalResourceEx", [&] { ex(FControl, name, stream.get(), handled); });
      if (!alive) return false;
      if (ok && handled) {
        data = std::move(stream);
        return true;
      }
    }
    TFlashPlayerControlEventLoadExternalResource plain = FControl->OnLoadExternalResource;
    if (!plain) return false;
    auto stream = std::make_unique<TMemoryStream>();
    bool ok = Guarded("LoadExternalResource", [&] { plain(FControl, name, stream.get()); });
    if (!alive || !ok || stream->Size() == 0) return false;
    data = std::move(stream);
    return true;
  }

  bool ServeDirectLoad(const std::u16string& path, TReplyBytes& data) override {
    TFlashPlayerControlEventLoadExternalResourceAsync async = FControl->OnLoadExternalResourceAsync;
    if (!async) return false;
    std::unique_ptr<TStream> stream;
    // The stream is the pack's now: it becomes the reply.
    bool ok = Guarded("LoadExternalResourceAsync", [&] {
      async(FControl, path, stream);
      if (stream) data = ReplyOf(std::move(stream));
    });
    return ok && data != nullptr;
  }

  bool ServeOutsideLoad(const std::u16string& url, TReplyBytes& data) override {
    TContentProviderHandler handler;
    {
      std::lock_guard<std::mutex> guard(HandlerLock());
      handler = GlobalHandler();
    }
    if (!handler) return false;
    auto stream = std::make_unique<TMemoryStream>();
    bool handled = false;
    bool ok = Guarded("content provider", [&] { handler(url, stream.get(), handled); });
    if (!ok || !handled) return false;
    data = std::move(stream);
    return true;
  }

  void RendererChosen(const std::u16string& name) override {
    TFlashPlayerControlEventRenderer handler = FControl->OnRendererChosen;
    if (handler) Guarded("RendererChosen", [&] { handler(FControl, name); });
  }

  void MovieLoaded() override {
    TNotifyEvent handler = FControl->OnMovieLoaded;
    if (handler) Guarded("MovieLoaded", [&] { handler(FControl); });
  }

  void MovieFailed(const std::u16string& reason) override {
    TFlashPlayerControlEventMovieFailed handler = FControl->OnMovieFailed;
    if (handler) Guarded("MovieFailed", [&] { handler(FControl, reason); });
  }

  std::u16string TakeRefusal() override { return std::exchange(FRefusal, std::u16string()); }
  // The refusal of the request being answered; a request nested in it (the handler may run the
  // event loop) clears it before its own handler runs, so it is noted after the extraction.
  void NoteRefusal(const std::u16string& reason) { FRefusal = reason; }

 private:
  TFlashPlayerControl* FControl;
  std::u16string FRefusal;
};

void UsePlayerImage(TStream* image) {
  if (!image) throw EPlayerImageError("No player image");
  // The image is tens of megabytes. The program's own copy is served where it lies; any other
  // stream may go away, so its files are copied, but a memory stream is read in place first.
  std::string copy;
  std::string_view bytes;
  bool lasting = false;
  if (auto* resource = dynamic_cast<TResourceStream*>(image)) {
    bytes = std::string_view(reinterpret_cast<const char*>(resource->Memory()),
                             static_cast<size_t>(resource->Size()));
    lasting = resource->Lasting();
  } else if (auto* memory = dynamic_cast<TMemoryStream*>(image)) {
    bytes = std::string_view(reinterpret_cast<const char*>(memory->Memory()),
                             static_cast<size_t>(memory->Size()));
  } else {
    copy = ReadAll(image);
    bytes = copy;
  }
  std::vector<TImageEntry> files;
  if (!UnpackPlayerImage(bytes, files)) throw EPlayerImageError("Not a player image");
  player_detail::SetPlayerImageFiles(files, lasting ? player_detail::TImageBytes::Lasting
                                                    : player_detail::TImageBytes::Copied);
}

void StartPlayerEngine() { player_detail::StartEarlyPage(); }

void SetGlobalContentHandler(TContentProviderHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  GlobalHandler() = std::move(handler);
}

TFlashPlayerControl::TFlashPlayerControl(TComponent* owner)
    : TWinControl(owner, new player_detail::PlayerHost(nullptr, nullptr)),
      FClient(std::make_unique<TFlashPlayerClient>(this)),
      FHost(static_cast<player_detail::PlayerHost*>(Widget())) {
  FHost->SetClient(FClient.get());
}

void TFlashPlayerControl::SetReplyLimit(int64_t bytes) {
  if (Widget()) FHost->SetReplyLimit(bytes);
}

TFlashPlayerControl::~TFlashPlayerControl() {
  // The widget may outlive this object for a moment; it must not call back into it.
  if (Widget()) FHost->SetClient(nullptr);
}

void TFlashPlayerControl::PlayMovieStream(TStream* movie) {
  if (movie && Widget()) FHost->PlayMovie(ReadAll(movie));
}

void TFlashPlayerControl::LoadMovie(int layer, const std::u16string& url) {
  if (layer != 0 || !Widget()) return;  // the engine plays one movie: no other layers
  if (url.find_first_not_of(u' ') == std::u16string::npos) {
    FHost->DropMovie();
    return;
  }
  FHost->PlayMovieFile(url);
}

void TFlashPlayerControl::RefuseLoad(const std::u16string& reason) { FClient->NoteRefusal(reason); }

void TFlashPlayerControl::SendKeyMessage(uint32_t message, uint16_t key) {
  constexpr uint32_t kKeyDown = 0x100, kKeyUp = 0x101;
  if ((message == kKeyDown || message == kKeyUp) && Widget()) FHost->SendKey(message == kKeyDown, key);
}
