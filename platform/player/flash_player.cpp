// The player control: turns the host's requests into the control's events, in the order the
// header gives, and converts between the platform's streams and the host's bytes.
#include "platform/player/flash_player.h"

#include <QPointer>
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

// The whole stream from its start; streams without a known size are read to their end.
std::string ReadAll(TStream* stream) {
  std::string out;
  stream->SetPosition(0);
  char buffer[64 * 1024];
  for (;;) {
    int32_t n = stream->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string Bytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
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

  bool ServeMovieLoad(const std::u16string& name, std::string& data) override {
    FRefusal.clear();
    QPointer<TFlashPlayerControl> alive(FControl);
    TFlashPlayerControlEventLoadExternalResourceEx ex = FControl->OnLoadExternalResourceEx;
    if (ex) {
      TMemoryStream stream;
      bool handled = false;
      bool ok = Guarded("LoadExternalResourceEx", [&] { ex(FControl, name, &stream, handled); });
      if (!alive) return false;
      if (ok && handled) {
        data = Bytes(stream);
        return true;
      }
    }
    TFlashPlayerControlEventLoadExternalResource plain = FControl->OnLoadExternalResource;
    if (!plain) return false;
    TMemoryStream stream;
    bool ok = Guarded("LoadExternalResource", [&] { plain(FControl, name, &stream); });
    if (!alive || !ok || stream.Size() == 0) return false;
    data = Bytes(stream);
    return true;
  }

  bool ServeDirectLoad(const std::u16string& path, std::string& data) override {
    TFlashPlayerControlEventLoadExternalResourceAsync async = FControl->OnLoadExternalResourceAsync;
    if (!async) return false;
    FRefusal.clear();
    std::unique_ptr<TStream> stream;
    bool ok = Guarded("LoadExternalResourceAsync", [&] {
      async(FControl, path, stream);
      // The stream is the pack's now; it is read whole here and freed with this scope.
      if (stream) data = ReadAll(stream.get());
    });
    return ok && stream != nullptr;
  }

  bool ServeOutsideLoad(const std::u16string& url, std::string& data) override {
    TContentProviderHandler handler;
    {
      std::lock_guard<std::mutex> guard(HandlerLock());
      handler = GlobalHandler();
    }
    if (!handler) return false;
    FRefusal.clear();
    TMemoryStream stream;
    bool handled = false;
    bool ok = Guarded("content provider", [&] { handler(url, &stream, handled); });
    if (!ok || !handled) return false;
    data = Bytes(stream);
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
