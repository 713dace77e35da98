// The web engine runs Chromium's GPU service as a thread of our own process (Qt WebEngine
// always does), and with no GPU that thread draws WebGL with Mesa's software rasteriser
// (llvmpipe). llvmpipe walks the pending work of every context of its screen whenever one
// context maps a buffer or texture, under a lock of the screen's list of contexts but not of each
// context's own work, which only the context's thread may touch. Qt's own GL contexts on the
// GUI thread (the view's Qt Quick scene and the window's composition) share that screen, so the
// GPU thread could read a scene of the GUI thread's while that thread rewrote it, and fault.
// Qt therefore draws without GL (Qt Quick's software adaptation), and Chromium composites the
// page in software too: the GPU thread is the only one that talks to the GL driver, and WebGL,
// which the engine's renderer needs, still runs there.
#include "platform/player/engine_setup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdlib>

namespace {

void Add(QByteArray& flags, const char* flag, const char* unless_given = nullptr) {
  if (!flags.contains(unless_given ? unless_given : flag)) flags += QByteArray(" ") + flag;
}

// Joins a list of disabled features given already rather than adding a second switch, which
// Chromium would take in place of the first.
void DisableFeature(QByteArray& flags, const QByteArray& feature) {
  static const QByteArray kSwitch = "--disable-features=";
  const qsizetype at = flags.indexOf(kSwitch);
  if (flags.contains(feature)) return;
  if (at < 0)
    flags += " " + kSwitch + feature;
  else
    flags.insert(at + kSwitch.size(), feature + ",");
}

}  // namespace

QByteArray PlayerEngineFlags(QByteArray flags, const TEngineProcess& process) {
  // Chromium's sandbox refuses to start as root; everyone else keeps it.
  if (process.root) Add(flags, "--no-sandbox");
  // Without the sandbox the zygote processes only save a fork per page, and the browser waits
  // on its main thread, which is the program's GUI thread, until each of them has started:
  // about 60 ms of the start-up on the road to the first frame. Pages then start directly.
  if (flags.contains("--no-sandbox")) Add(flags, "--no-zygote", "zygote");
  // AS3 movies draw into bitmaps, which the engine's canvas renderer cannot do: WebGL is
  // taken wherever the machine can give it, software GL included (no GPU, or Xvfb), which
  // Chromium's list of GPUs would refuse.
  Add(flags, "--ignore-gpu-blocklist");
  // WebGL on the GPU thread while Qt draws without GL (see the top of this file): the web
  // engine then hands the page over as pictures in shared memory.
  Add(flags, "--enable-webgl-software-rendering");
  Add(flags, "--disable-gpu-compositing");
  // The player makes no peer-to-peer connections: WebRTC opens no UDP socket (no STUN, no
  // TURN over UDP, no host candidates) and announces no names by multicast DNS. The engine
  // has no switch for TURN over TCP; the page takes WebRTC's constructors away.
  Add(flags, "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--force-webrtc-ip-handling-policy");
  DisableFeature(flags, "WebRtcHideLocalIpsWithMdns");
  // Chromium writes its own log to the terminal; it is kept to fatal errors unless asked for.
  if (!process.engine_log) Add(flags, "--log-level=3", "--log-level=");
  // The engine needs a real language tag; the C locale gives none.
  const QByteArray& l = process.locale;
  if (l.isEmpty() || l == "C" || l.startsWith("C.") || l == "POSIX") Add(flags, "--lang=en-US", "--lang=");
  return flags.trimmed();
}

void PrepareWebEngineProcess(bool engine_log) {
  TEngineProcess process;
  process.root = geteuid() == 0;
  const char* lang = std::getenv("LC_ALL");
  if (!lang || !*lang) lang = std::getenv("LANG");
  process.locale = lang ? QByteArray(lang) : QByteArray();
  process.engine_log = engine_log;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          PlayerEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), process));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // The web engine shares its GL objects with Qt's global context, which it needs to exist.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
