// Figures of the player pack with the real engine on a private X display:
//   - the code image: from the compiled-in resource to the pack holding it (every start pays it);
//   - start: from PlayMovieStream on a new control to the movie's first frame (its first
//     command) and to the engine's loaded report, and for a next movie in the same control;
//   - request: the round trip of one load of the movie (1 byte and 1 MB) served from memory
//     through the control's events, from the movie's first request to the movie holding the
//     data of all of them, divided by their number; the engine's own work is included.
#include <QElapsedTimer>
#include <cstdio>
#include <map>

#include "platform/player/flash_player.h"
#include "tests/player/player_test_util.h"

namespace {

struct TRun {
  double first_frame_ms = -1, loaded_ms = -1, all_loads_ms = -1, again_ms = -1;
};

TRun RunOnce(int loads, const std::string& payload) {
  TRun run;
  auto* player = new TFlashPlayerControl(nullptr);
  player->Widget()->resize(640, 480);
  player->Widget()->show();
  std::map<std::string, std::string> commands;
  QElapsedTimer clock;
  player->OnFSCommand = [&](TObject*, const std::u16string& c, const std::u16string& a) {
    commands[Utf8(c)] = Utf8(a);
    if (Utf8(c) == "started")
      (run.first_frame_ms < 0 ? run.first_frame_ms : run.again_ms) = clock.nsecsElapsed() / 1e6;
  };
  player->OnMovieLoaded = [&](TObject*) {
    if (run.loaded_ms < 0) run.loaded_ms = clock.nsecsElapsed() / 1e6;
  };
  QElapsedTimer first_request;
  bool requested = false;
  player->OnLoadExternalResource = [&](TObject*, const std::u16string&, TStream* s) {
    if (!requested) first_request.start();
    requested = true;
    s->WriteBuffer(payload.data(), static_cast<int32_t>(payload.size()));
  };
  TProbeMovie probe;
  probe.report_length = true;
  for (int i = 0; i < loads; ++i) probe.loads.push_back("big" + std::to_string(i) + ".txt");
  TStringStream movie(MakeProbeMovie(probe));
  clock.start();
  player->PlayMovieStream(&movie);
  const std::string expected = std::to_string(payload.size());
  bool done = WaitFor([&] {
    for (const auto& name : probe.loads)
      if (commands["data:" + name] != expected) return false;
    return true;
  }, 60000);
  if (done && requested) run.all_loads_ms = first_request.nsecsElapsed() / 1e6;
  // The next movie in the same control: the engine is already loaded.
  commands.clear();
  TStringStream again(MakeProbeMovie(TProbeMovie{}));
  clock.start();
  player->PlayMovieStream(&again);
  WaitFor([&] { return commands.count("started") > 0; }, 30000);
  delete player;
  return run;
}

}  // namespace

int main() {
  if (!StartTestApp()) {
    std::fprintf(stderr, "player_bench: no X display\n");
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer image;
    image.start();
    LoadPlayerImage();
    std::printf("code image: resource to pack %.1f ms\n", image.nsecsElapsed() / 1e6);
  }
  const int kLoads = 20;
  RunOnce(1, "x");  // warm-up: the engine's code compiled once
  for (size_t size : {size_t{1}, size_t{1} << 20}) {
    const std::string payload(size, 'x');
    for (int i = 0; i < 3; ++i) {
      TRun run = RunOnce(kLoads, payload);
      std::printf("run %d: new control to first frame %.1f ms (loaded %.1f ms), next movie %.1f ms, "
                  "%zu-byte request %.2f ms each (%d loads, engine included)\n",
                  i + 1, run.first_frame_ms, run.loaded_ms, run.again_ms, size,
                  run.all_loads_ms / kLoads, kLoads);
    }
  }
  return 0;
}
