// The peer of the reader's start-up, memory and idle figures: a bare Qt WebEngine window that
// plays a movie with the same Ruffle, served from a folder (the book unpacked) and the engine's
// package folder, with nothing of the reader around it. Prints "first frame" on standard error
// when the engine reports the movie loaded.
//
//   bare_player <folder holding book.swf> <Ruffle package folder>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdio>

#include "platform/player/engine_setup.h"

namespace {

// The page creates the player, and its "first frame" console message is the signal that TPage
// waits for. Its replacement for fetch answers a failed load with a 404 response instead of
// rejecting the promise, and it must be in place before ruffle.js runs.
const char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<style>html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#000}
#stage,#stage>*{display:block;width:100%;height:100%}</style>
<script>
// This Qt refuses fetch() on a custom scheme: the engine's loads go through XMLHttpRequest.
window.fetch = (input) => new Promise((resolve) => {
  const x = new XMLHttpRequest();
  x.open("GET", typeof input === "string" ? input : input.url || String(input));
  x.responseType = "arraybuffer";
  x.onload = () => resolve(new Response(x.response, {status: 200,
      headers: {"Content-Type": x.getResponseHeader("Content-Type") || ""}}));
  x.onerror = () => resolve(new Response(null, {status: 404}));
  x.send();
});
window.RufflePlayer={config:{publicPath:"bare://x/engine/",polyfills:false,autoplay:"on",
splashScreen:false,unmuteOverlay:"hidden",contextMenu:"off",letterbox:"on",logLevel:"warn"}};</script>
<script src="engine/ruffle.js"></script></head><body><div id="stage"></div><script>
const p = window.RufflePlayer.newest().createPlayer();
p.addEventListener("loadeddata", () => console.log("first frame"));
document.getElementById("stage").appendChild(p);
p.load({url: "bare://x/book/book.swf", base: "bare://x/book/"});
</script></body></html>)";

class TFolders : public QWebEngineUrlSchemeHandler {
 public:
  TFolders(QString book, QString engine) : book_(std::move(book)), engine_(std::move(engine)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString path = job->requestUrl().path();
    QByteArray data;
    QByteArray type = "application/octet-stream";
    if (path == QLatin1String("/") || path == QLatin1String("/page.html")) {
      data = kPage;
      type = "text/html";
    } else {
      const bool engine = path.startsWith(QLatin1String("/engine/"));
      // The prefix is cut without its closing slash: "/engine/ruffle.js" leaves "/ruffle.js" and
      // "/book/book.swf" leaves "/book.swf". Any path outside /engine/ is cut as if it began with
      // "/book".
      QFile file((engine ? engine_ : book_) + path.mid(engine ? 7 : 5));
      // The page sees this as a failed XMLHttpRequest, which its fetch turns into the 404.
      if (!file.open(QIODevice::ReadOnly)) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      data = file.readAll();
      if (path.endsWith(QLatin1String(".js"))) type = "text/javascript";
      // Browsers compile WebAssembly from a stream only under this type, and the page's fetch
      // copies the type into its Response.
      if (path.endsWith(QLatin1String(".wasm"))) type = "application/wasm";
    }
    // The engine reads the buffer after this method has returned, so it must live as long as the
    // job; as the job's child it is freed with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
  }

 private:
  QString book_, engine_;
};

class TPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  // The base method is not called, so other console messages, the engine's warnings among them,
  // are dropped.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    if (message == QLatin1String("first frame")) std::fprintf(stderr, "first frame\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_player <book folder> <Ruffle folder>\n");
    return 2;
  }
  // Qt WebEngine needs custom schemes registered before the application object exists, so this
  // block must stay ahead of QApplication.
  QWebEngineUrlScheme scheme("bare");
  // Host syntax gives the URLs a host, here "x", without port or user name, so request paths start
  // at "/".
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  // The same engine settings the reader runs with.
  PrepareWebEngineProcess();
  QApplication app(argc, argv);
  QWebEngineProfile profile;
  // The added slash lets the folders be given with or without one at the end; a doubled slash does
  // no harm in a POSIX path.
  TFolders folders(QString::fromLocal8Bit(argv[1]) + "/", QString::fromLocal8Bit(argv[2]) + "/");
  profile.installUrlSchemeHandler("bare", &folders);
  QWebEngineView view;
  auto* page = new TPage(&profile, &view);
  view.setPage(page);
  view.resize(1024, 700);
  view.show();
  page->load(QUrl("bare://x/page.html"));
  const int code = app.exec();
  // A page must be gone before its profile. Deleting it here also takes it off its parent view's
  // list of children, so the view does not delete it again.
  delete page;
  return code;
}
