// The player-host pack: a windowed control that plays a movie and asks its owner for every file
// the movie loads.
//
//   UsePlayerImage(&image_stream);             // once, before the first control exists
//   StartPlayerEngine();                       // optional: the engine starts now, not with the
//                                              // first control
//   SetGlobalContentHandler(handler);          // addresses outside the movie's folder
//   auto* player = new TFlashPlayerControl(form);
//   player->OnLoadExternalResource = [](TObject*, const std::u16string& url, TStream* s) {
//     FillFromArchive(url, s);                 // left empty: the request is answered "not found"
//   };
//   player->OnFSCommand = [](TObject*, const std::u16string& cmd, const std::u16string& args) {};
//   player->PlayMovieStream(&movie);           // the stream may be freed afterwards
//   player->LoadMovie(0, u" ");                // drops the movie
//
// The order in which a request of the movie is offered to the handlers:
//   1. a file inside the movie's folder: OnLoadExternalResourceEx (the stream leads to the
//      player; bHandled true means served), then OnLoadExternalResource with a fresh empty
//      memory stream, served from its start when the handler left it non-empty;
//   2. a file the pack opens itself (the movie that LoadMovie names, or a load of the movie's
//      folder that the movie's own requests did not make): OnLoadExternalResourceAsync; a
//      returned stream becomes the pack's, which reads it whole and frees it;
//   3. an address outside the movie's folder (of another scheme such as http:): the global
//      content handler, with the whole address.
// The movie plays as "book.swf" at the top of its folder (LoadMovie: at the name given), so
// that addresses built from its own lie in that folder; root-relative names ("/pages/p1.jpg")
// count from it, and "../" never leaves it, as on a web server. A name is the movie's address
// relative to its folder, "./" and "../" resolved, as the movie asked for it otherwise:
// percent-encoded, query kept, fragment dropped ("files/a.xml", "page%20(1).jpg?v=1"); a
// handler that throws leaves its request unserved.
// Nothing served is answered "not found"; nothing is read from disk or the network.
// Every handler runs on the GUI thread. Events may be set and cleared at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/controls.h"

using TFlashPlayerControlEventFSCommand =
    std::function<void(TObject* ASender, const std::u16string& command, const std::u16string& args)>;
using TFlashPlayerControlEventLoadExternalResource =
    std::function<void(TObject* ASender, const std::u16string& URL, TStream* Stream)>;
using TFlashPlayerControlEventLoadExternalResourceEx =
    std::function<void(TObject* ASender, const std::u16string& URL, TStream* Stream, bool& bHandled)>;
using TFlashPlayerControlEventLoadExternalResourceAsync =
    std::function<void(TObject* ASender, const std::u16string& Path, std::unique_ptr<TStream>& Stream)>;
using TFlashPlayerControlEventRenderer =
    std::function<void(TObject* ASender, const std::u16string& renderer)>;
using TFlashPlayerControlEventMovieFailed =
    std::function<void(TObject* ASender, const std::u16string& reason)>;
using TContentProviderHandler =
    std::function<void(const std::u16string& URL, TStream* Stream, bool& bHandled)>;

// Takes the player's code image (a packed bundle) from the stream; reads the whole stream during
// the call. A stream that is not a valid image leaves the previous image in place and raises
// EPlayerImageError.
void UsePlayerImage(TStream* image);
// Sets the process-wide handler for addresses outside the movie's folder; empty clears it.
void SetGlobalContentHandler(TContentProviderHandler handler);
// Starts the web engine and a player page before the first control exists, so that both come
// up while the program builds its window; the first control created takes the page over.
// Needs the application object; call it after UsePlayerImage.
void StartPlayerEngine();

RTL_DECLARE_EXCEPTION(EPlayerImageError, Exception);

namespace player_detail {
class PlayerHost;
}

class TFlashPlayerClient;

class TFlashPlayerControl : public TWinControl {
 public:
  explicit TFlashPlayerControl(TComponent* owner);
  ~TFlashPlayerControl() override;

  TFlashPlayerControlEventFSCommand OnFSCommand;
  TFlashPlayerControlEventLoadExternalResource OnLoadExternalResource;
  TFlashPlayerControlEventLoadExternalResourceEx OnLoadExternalResourceEx;
  TFlashPlayerControlEventLoadExternalResourceAsync OnLoadExternalResourceAsync;

  // Plays the movie as layer 0; reads the whole stream from its start during the call.
  void PlayMovieStream(TStream* movie);
  // Layer 0 only: an address of blanks drops the movie; another address is played as the main
  // movie through the handlers above (it names a file relative to the movie's folder).
  void LoadMovie(int layer, const std::u16string& url);
  // WM_KEYDOWN 0x100 / WM_KEYUP 0x101 with a Windows virtual-key code; other messages are
  // ignored.
  void SendKeyMessage(uint32_t message, uint16_t key);
  // The most that the answers to the movie's loads may hold together until the movie has read
  // them; a load beyond waits its turn until earlier answers are read. 0, the default: no bound.
  void SetReplyLimit(int64_t bytes);

  // Called when a movie has loaded and is about to show its first frame.
  TNotifyEvent OnMovieLoaded;
  // Called with the engine's renderer once a movie has one ("webgl", "canvas", ...).
  TFlashPlayerControlEventRenderer OnRendererChosen;
  // Called when the engine gives up on the movie playing now: it is no movie it can read, or
  // the engine failed while playing it. reason is the engine's own. The engine's error panel is
  // never shown; the player then shows nothing.
  TFlashPlayerControlEventMovieFailed OnMovieFailed;

  // From inside a resource event that leaves its request unserved on purpose: the pack's log
  // then says why ("encrypted") rather than that nothing was found.
  void RefuseLoad(const std::u16string& reason);

 private:
  friend class TFlashPlayerClient;
  std::unique_ptr<TFlashPlayerClient> FClient;
  player_detail::PlayerHost* FHost;  // the control's widget
};
