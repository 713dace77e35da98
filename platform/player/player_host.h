// The widget behind the player control: a web view that runs the engine in a page of ours and
// answers every load of that page from the pack itself. Private to the pack; the web engine's
// headers stay in player_host.cpp.
//
//   class Client : public player_detail::PlayerClient { ... };
//   auto* host = new player_detail::PlayerHost(&client, parent_widget);
//   host->PlayMovie(swf_bytes);          // the movie's loads come back through the client
//   host->SendKey(true, 0x41);           // key down, Windows virtual-key code
//   host->DropMovie();
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/player/player_image.h"
#include "platform/rtl/streams.h"

namespace player_detail {

// The bytes of one reply, handed over whole: the web engine reads them from there, on a thread
// of its own, until the page has them.
using TReplyBytes = std::unique_ptr<TMemoryStream>;

// The host's owner. Every call comes on the GUI thread and may run the event loop (the movie's
// next request can then arrive before this one is answered). data is filled only when the
// call returns true.
class PlayerClient {
 public:
  virtual ~PlayerClient() = default;
  virtual void FSCommand(const std::u16string& command, const std::u16string& args) = 0;
  // A load of the movie inside its book's folder; name is relative to the folder, as the movie
  // asked for it: percent-encoded, query kept ("files/a.xml", "pages/p%201.jpg?v=2").
  virtual bool ServeMovieLoad(const std::u16string& name, TReplyBytes& data) = 0;
  // A file the pack opens itself: a movie named by PlayMovieFile, or a load of the movie's
  // folder that the movie's own requests did not make.
  virtual bool ServeDirectLoad(const std::u16string& path, TReplyBytes& data) = 0;
  // A load of the movie outside its folder; url is the whole address.
  virtual bool ServeOutsideLoad(const std::u16string& url, TReplyBytes& data) = 0;
  // The movie is loaded and about to show its first frame.
  virtual void MovieLoaded() {}
  // The engine took this renderer for the movie ("webgl", "canvas", ...).
  virtual void RendererChosen(const std::u16string& name) { (void)name; }
  // The engine gave up on the movie playing now, for the engine's reason.
  virtual void MovieFailed(const std::u16string& reason) { (void)reason; }
  // Why the last Serve call that returned false refused its request; empty: nothing was found.
  virtual std::u16string TakeRefusal() { return std::u16string(); }
};

// Lasting: the entries' bytes stay where they are for the whole process and are served in place.
// Copied: they may go away after the call.
enum class TImageBytes { Lasting, Copied };
// Replaces the process-wide code image (page and engine files).
void SetPlayerImageFiles(const std::vector<TImageEntry>& files, TImageBytes bytes);
// The code image's file by name ("player.html", "engine/ruffle.js"); false when it has none.
// lasting, when given, tells whether data is a view into the program's own file.
bool PlayerImageFile(const QString& name, QByteArray& data, bool* lasting = nullptr);

// Starts the web engine and a player page ahead of the first host, which takes that page over.
// Needs the application object; does nothing while such a page waits.
void StartEarlyPage();
// For tests: a page started so waits for its host and has reported ready.
bool EarlyPageReadyForTests();

class PlayerHost : public QWidget {
 public:
  // client may be null for now (nothing is served then); see SetClient.
  PlayerHost(PlayerClient* client, QWidget* parent);
  ~PlayerHost() override;
  PlayerHost(const PlayerHost&) = delete;
  PlayerHost& operator=(const PlayerHost&) = delete;

  void SetClient(PlayerClient* client);
  // The most that this host's replies to the client's loads may hold while the page has not
  // read them yet; 0 for no bound. A load is handed to the client only while they hold less:
  // the others wait, in the order they came, until replies are read.
  void SetReplyLimit(int64_t bytes);

  // Plays the bytes as the main movie, "book.swf" at the top of its book's folder, which is the
  // root of the names it loads.
  void PlayMovie(std::string swf);
  // Plays the movie that the client serves as a direct load of path.
  void PlayMovieFile(const std::u16string& path);
  void DropMovie();
  // A key down (or up) with a Windows virtual-key code, delivered to the movie.
  void SendKey(bool down, uint16_t virtual_key);

  // The engine's page has loaded and talks to the host.
  bool IsPageReady() const;
  // Grabs what the view shows (for tests and diagnostics).
  QImage Snapshot();
  // The process that runs the page, 0 while there is none.
  qint64 RenderProcessId() const;

  class Impl;

 private:
  std::unique_ptr<Impl> d_;
};

}  // namespace player_detail
