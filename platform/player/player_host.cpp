// The web side of the player pack. One off-the-record profile serves every player page of the
// process through the "player" scheme. Each control has two hosts: its page lives under
// player://p<id>/, and the movie sees itself in its book's folder player://b<id>/ ("book.swf"
// for a movie given as bytes), so that addresses the movie builds from its own (AS2 _url, AS3
// loaderInfo.url) land in the book, as on a web server. The page's bridge routes every load of
// the movie to the page's host, where a request finds its control by the host name:
//
//   /player.html, /bridge.js,             the code image
//   /frame_reads.js, /still_frames.js, /gl_release.js,
//   /engine/*
//   /qwebchannel.js                       Qt's channel script
//   /main/<generation>.swf                the movie given as bytes
//   /open/<generation>/<path>             a movie named by path (a direct load)
//   /book/<generation>/<name>             the book's folder, the name as the movie asked
//   /ext?u=<address>                      the movie's loads of other schemes
//   anything else                         outside the book's folder
//
// The bridge marks the loads it makes for the engine with the header X-Player-Load; a load of
// the book's folder without that mark was not made through the movie's requests, and goes to
// the client as a direct load. Nothing else leaves the process: the interceptor blocks every
// other scheme, so there is no network and no file access from the page.
//
// The program may start a page before its first control exists (StartEarlyPage): the engine,
// its processes and the page's own files then load while the program builds its window, and
// the first host takes that page over with its host name.
#include "platform/player/player_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/player/engine_setup.h"

Q_LOGGING_CATEGORY(lcPlayer, "reader.player", QtWarningMsg)
// The movie's trace() lines, one record a line.
Q_LOGGING_CATEGORY(lcPlayerTrace, "reader.player.trace", QtWarningMsg)
// The web engine's own output (its set-up report, Chromium's log): only its critical lines are
// shown unless the category's debug output is asked for.
Q_LOGGING_CATEGORY(lcPlayerEngine, "reader.player.engine", QtCriticalMsg)
// The player's share of the program's start-up milestones (the page and the engine's files
// asked for, the movie asked for), off unless asked for like the program's own.
Q_LOGGING_CATEGORY(lcPlayerStartup, "reader.player.startup", QtWarningMsg)

namespace player_detail {
namespace {

constexpr char kScheme[] = "player";
constexpr char kLoadMark[] = "x-player-load";
// The name a movie given as bytes has in its book's folder.
constexpr char kStreamMovieName[] = "book.swf";

// --- process-wide state --------------------------------------------------------------------

struct TImageStore {
  std::mutex lock;
  QHash<QString, QByteArray> files;
  bool lasting = false;  // the files are views into the program's own file
};

TImageStore& Image() {
  static TImageStore store;
  return store;
}

const char kNoPlayerPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
    "<body style=\"background:#fff;font:14px sans-serif\"></body></html>";

std::map<int, PlayerHost::Impl*>& Hosts() {
  static std::map<int, PlayerHost::Impl*> hosts;
  return hosts;
}

int NextHostId() {
  static int next_id = 0;
  return ++next_id;
}

QString PageOrigin(int id) { return QStringLiteral("%1://p%2").arg(QLatin1String(kScheme)).arg(id); }
// READER_FRAME_CHECK set: the page's frame filter drops nothing and checks instead that each
// frame it would drop shows the last frame drawn (for tests and benchmarks).
QUrl PageHome(int id) {
  QUrl home(PageOrigin(id) + QStringLiteral("/player.html"));
  if (qEnvironmentVariableIsSet("READER_FRAME_CHECK")) home.setQuery(QStringLiteral("frames=check"));
  return home;
}

QByteArray MimeOf(const QString& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},     {".wasm", "application/wasm"},
      {".swf", "application/x-shockwave-flash"}, {".xml", "text/xml"}, {".txt", "text/plain"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},        {".png", "image/png"},
      {".gif", "image/gif"},        {".mp3", "audio/mpeg"},         {".flv", "video/x-flv"},
  };
  QString lower = path.toLower();
  for (const auto& [ext, type] : kTypes)
    if (lower.endsWith(QLatin1String(ext))) return type;
  return "application/octet-stream";
}

// A file of the program's own image is read in from the program's file when it is served; once
// its reply is over, those pages go back to the system's file cache rather than staying in this
// process (a later request of the same file reads them in again). Only whole pages of the file
// go: its neighbours' bytes share the pages at its ends.
void ReleaseWhenServed(QWebEngineUrlRequestJob* job, const QByteArray& data) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(data.constData());
  const uintptr_t start = (begin + page - 1) / page * page;
  const uintptr_t end = (begin + static_cast<uintptr_t>(data.size())) / page * page;
  if (end <= start) return;
  QObject::connect(job, &QObject::destroyed, [start, end] {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  });
}

void LogMilestone(const QString& path) {
  if (path == QLatin1String("/player.html"))
    qCInfo(lcPlayerStartup, "page requested");
  else if (path == QLatin1String("/engine/ruffle.js"))
    qCInfo(lcPlayerStartup, "engine code requested");
  else if (path.endsWith(QLatin1String(".wasm")))
    qCInfo(lcPlayerStartup, "engine module requested");
}

void Reply(QWebEngineUrlRequestJob* job, const QString& path, QByteArray data) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(data));
  buffer->open(QIODevice::ReadOnly);
  job->reply(MimeOf(path), buffer);
}

// A reply to a load of the client's, owning its bytes: the page reads them where they lie.
class TReplyBuffer : public QBuffer {
 public:
  TReplyBuffer(TReplyBytes bytes, QObject* parent) : QBuffer(parent), FBytes(std::move(bytes)) {
    setData(QByteArray::fromRawData(reinterpret_cast<const char*>(FBytes->Memory()),
                                    static_cast<qsizetype>(FBytes->Size())));
    open(QIODevice::ReadOnly);
  }
  ~TReplyBuffer() override { close(); }

 private:
  TReplyBytes FBytes;
};

// A request answered with nothing, and why, in the log.
void Refuse(QWebEngineUrlRequestJob* job, const char* reason) {
  qCDebug(lcPlayer) << "not served:" << job->requestUrl().toString() << "-" << reason;
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

// The page's own files, the same for every host: the code image and Qt's channel script. False
// when the path is none of them.
bool ServeCodeImage(QWebEngineUrlRequestJob* job, const QString& path) {
  if (path == QLatin1String("/player.html") || path == QLatin1String("/bridge.js") ||
      path == QLatin1String("/frame_reads.js") || path == QLatin1String("/still_frames.js") ||
      path == QLatin1String("/gl_release.js") ||
      path.startsWith(QLatin1String("/engine/"))) {
    if (lcPlayerStartup().isInfoEnabled()) LogMilestone(path);
    QByteArray data;
    bool lasting = false;
    if (PlayerImageFile(path.mid(1), data, &lasting)) {
      if (lasting) ReleaseWhenServed(job, data);
      Reply(job, path, data);
    } else if (path == QLatin1String("/player.html")) {
      Reply(job, path, kNoPlayerPage);
    } else {
      Refuse(job, "not in the code image");
    }
    return true;
  }
  if (path == QLatin1String("/qwebchannel.js")) {
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (script.open(QIODevice::ReadOnly)) {
      Reply(job, path, script.readAll());
    } else {
      Refuse(job, "no channel script");
    }
    return true;
  }
  return false;
}

bool IsMarked(const QWebEngineUrlRequestJob* job) {
  const QMap<QByteArray, QByteArray> headers = job->requestHeaders();
  for (auto it = headers.cbegin(); it != headers.cend(); ++it)
    if (it.key().toLower() == kLoadMark) return true;
  return false;
}

std::u16string ToU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

QString JsCall(const char* function, const QJsonArray& args) {
  return QStringLiteral("window.playerBridge && playerBridge.%1.apply(null, %2);")
      .arg(QLatin1String(function),
           QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
}

// --- keys ----------------------------------------------------------------------------------

struct TKeyName {
  QString code;  // KeyboardEvent.code
  QString key;   // KeyboardEvent.key
};

bool KeyNameOf(uint16_t vk, TKeyName& out) {
  if (vk >= 'A' && vk <= 'Z') {
    out = {QStringLiteral("Key") + QChar(vk), QString(QChar(vk + ('a' - 'A')))};
    return true;
  }
  if (vk >= '0' && vk <= '9') {
    out = {QStringLiteral("Digit") + QChar(vk), QString(QChar(vk))};
    return true;
  }
  if (vk >= 0x60 && vk <= 0x69) {  // VK_NUMPAD0..9
    out = {QStringLiteral("Numpad%1").arg(vk - 0x60), QString::number(vk - 0x60)};
    return true;
  }
  if (vk >= 0x70 && vk <= 0x7B) {  // VK_F1..F12
    QString f = QStringLiteral("F%1").arg(vk - 0x6F);
    out = {f, f};
    return true;
  }
  static const struct {
    uint16_t vk;
    const char* code;
    const char* key;
  } kKeys[] = {
      {0x08, "Backspace", "Backspace"}, {0x09, "Tab", "Tab"},         {0x0D, "Enter", "Enter"},
      {0x10, "ShiftLeft", "Shift"},     {0x11, "ControlLeft", "Control"}, {0x12, "AltLeft", "Alt"},
      {0x13, "Pause", "Pause"},         {0x14, "CapsLock", "CapsLock"}, {0x1B, "Escape", "Escape"},
      {0x20, "Space", " "},             {0x21, "PageUp", "PageUp"},   {0x22, "PageDown", "PageDown"},
      {0x23, "End", "End"},             {0x24, "Home", "Home"},       {0x25, "ArrowLeft", "ArrowLeft"},
      {0x26, "ArrowUp", "ArrowUp"},     {0x27, "ArrowRight", "ArrowRight"},
      {0x28, "ArrowDown", "ArrowDown"}, {0x2D, "Insert", "Insert"},   {0x2E, "Delete", "Delete"},
      {0x6A, "NumpadMultiply", "*"},    {0x6B, "NumpadAdd", "+"},     {0x6D, "NumpadSubtract", "-"},
      {0x6E, "NumpadDecimal", "."},     {0x6F, "NumpadDivide", "/"},  {0xBA, "Semicolon", ";"},
      {0xBB, "Equal", "="},             {0xBC, "Comma", ","},         {0xBD, "Minus", "-"},
      {0xBE, "Period", "."},            {0xBF, "Slash", "/"},         {0xC0, "Backquote", "`"},
      {0xDB, "BracketLeft", "["},       {0xDC, "Backslash", "\\"},    {0xDD, "BracketRight", "]"},
      {0xDE, "Quote", "'"},
  };
  for (const auto& k : kKeys) {
    if (k.vk == vk) {
      out = {QLatin1String(k.code), QLatin1String(k.key)};
      return true;
    }
  }
  return false;
}

// Alt pressed and released on its own makes the window's menu bar take the keyboard, which would
// leave the movie without keys from then on; inside the view such a key is the movie's. Alt with
// another key is left alone, so that the menus' shortcuts still work.
class TModifierKeyGuard : public QObject {
 public:
  explicit TModifierKeyGuard(QWidget* view) : QObject(view), FView(view) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!FView || !(widget == FView || FView->isAncestorOf(widget))) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Alt && key != Qt::Key_AltGr && key != Qt::Key_Meta) return false;
    event->accept();
    return true;
  }

 private:
  QPointer<QWidget> FView;
};

// --- the web engine's side -----------------------------------------------------------------

class TSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// No request of a player page leaves the process.
class TInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QLatin1String(kScheme) && scheme != QLatin1String("data") &&
        scheme != QLatin1String("blob")) {
      qCDebug(lcPlayer) << "blocked" << info.requestUrl();
      info.block(true);
    }
  }
};

void ReleaseAllPages();

QWebEngineProfile* Profile() {
  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(qApp);  // no storage name: off the record, nothing on disk
    // The web engine ends with the application object, and every page must be gone before it.
    // Registered after the engine's own clean-up, so that it runs first.
    qAddPostRoutine(ReleaseAllPages);
    p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    p->installUrlSchemeHandler(kScheme, new TSchemeHandler(p));
    p->setUrlRequestInterceptor(new TInterceptor(p));
    return p;
  }();
  return profile;
}

QtMessageHandler gPreviousHandler = nullptr;

// The web engine reports through Qt categories of its own ("qt.webengine..."); those records go
// to the player's engine category instead.
void EngineOutputHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category != nullptr && std::strncmp(context.category, "qt.webengine", 12) == 0) {
    // Its reports and warnings are the engine's debugging matter, not the user's.
    if (type == QtInfoMsg || type == QtWarningMsg) type = QtDebugMsg;
    if (!lcPlayerEngine().isEnabled(type)) return;
    QMessageLogContext engine(context.file, context.line, context.function,
                              lcPlayerEngine().categoryName());
    if (gPreviousHandler) return gPreviousHandler(type, engine, message);
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, engine, message)));
    return;
  }
  if (gPreviousHandler) return gPreviousHandler(type, context, message);
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The scheme must be known before the application object exists, and Chromium's flags before
// the engine starts; both happen when the program's statics are set up.
struct TSchemeRegistration {
  TSchemeRegistration() {
    gPreviousHandler = qInstallMessageHandler(EngineOutputHandler);
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

    PrepareWebEngineProcess(lcPlayerEngine().isDebugEnabled());
  }
};
const TSchemeRegistration kSchemeRegistration;

class TPage : public QWebEnginePage {
 public:
  TPage(QWebEngineProfile* profile, QUrl home, QObject* parent)
      : QWebEnginePage(profile, parent), FHome(std::move(home)) {}

 protected:
  // The page never navigates away from itself.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    return !main_frame || url == FHome;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                const QString& source) override {
    qCDebug(lcPlayer) << "page:" << message << source << line;
  }

 private:
  QUrl FHome;
};

}  // namespace

// The page's end of the channel; its host may come later than its page (an early page).
class TBridge : public QObject {
  Q_OBJECT
 public:
  explicit TBridge(PlayerHost::Impl* impl) : FImpl(impl) {}
  void SetImpl(PlayerHost::Impl* impl) { FImpl = impl; }
  Q_INVOKABLE void pageReady();
  Q_INVOKABLE void movieLoaded();
  Q_INVOKABLE void fsCommand(const QString& command, const QString& args);
  Q_INVOKABLE void log(const QString& text) { qCDebug(lcPlayer) << "bridge:" << text; }
  Q_INVOKABLE void trace(const QString& text);
  Q_INVOKABLE void rendererChosen(const QString& name);
  // The engine has read the body of the answer to address through, or given it up.
  Q_INVOKABLE void replyRead(const QString& address);
  Q_INVOKABLE void movieFailed(const QString& reason);

 private:
  PlayerHost::Impl* FImpl;
};

namespace {

// A player page of host p<id> with its channel and bridge, not yet loaded.
struct TPlayerPage {
  TPage* page = nullptr;
  QWebChannel* channel = nullptr;
  TBridge* bridge = nullptr;
};

TPlayerPage NewPlayerPage(int id, PlayerHost::Impl* impl, QObject* parent) {
  TPlayerPage p;
  p.page = new TPage(Profile(), PageHome(id), parent);
  p.channel = new QWebChannel(p.page);
  p.bridge = new TBridge(impl);
  p.bridge->setParent(p.channel);
  p.channel->registerObject(QStringLiteral("host"), p.bridge);
  p.page->setWebChannel(p.channel);
  QWebEngineSettings* s = p.page->settings();
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  return p;
}

// A page that nobody sees and that makes no sound rests: the web engine freezes it (its scripts,
// timers and the engine's background ticker stop, and so do its drawing and its sound) until it
// is shown again. Hidden, the engine would otherwise draw every tick of its ticker, frames nobody
// sees. The web engine's own recommendation decides: a page that sounds, or still loads, stays
// active, as a hidden browser tab does. But the engine weighs it again only when the page is
// shown or hidden or its loading changes, not when its sound ends, so that end is weighed here
// by the same measures. As a browser keeps a tab that sounded within the last minute from
// freezing, a movie's next sound may come after a pause: the page rests only once it has been
// silent that long. It is never discarded, which would lose the book.
class TRestWhenUnseen : public QObject {
 public:
  explicit TRestWhenUnseen(TPage* page) : QObject(page), FPage(page) {
    FAgain.setSingleShot(true);
    connect(&FAgain, &QTimer::timeout, this, &TRestWhenUnseen::Follow);
    connect(page, &QWebEnginePage::recommendedStateChanged, this, &TRestWhenUnseen::Follow);
    connect(page, &QWebEnginePage::recentlyAudibleChanged, this, [this](bool audible) {
      if (!audible) FSilent.start();
      Follow();
    });
  }

 private:
  static constexpr qint64 kSoundKeepsMs = 60000;

  void Follow() {
    using State = QWebEnginePage::LifecycleState;
    const qint64 kept = FPage->recentlyAudible() ? kSoundKeepsMs
                        : FSilent.isValid()      ? kSoundKeepsMs - FSilent.elapsed()
                                                 : 0;
    const bool unseen = !FPage->isVisible();
    const bool rest = unseen && kept <= 0 &&
                      (FPage->recommendedState() != State::Active || !FPage->isLoading());
    if (unseen && !FPage->recentlyAudible() && kept > 0) FAgain.start(static_cast<int>(kept));
    const State next = rest ? State::Frozen : State::Active;
    if (FPage->lifecycleState() == next) return;
    qCDebug(lcPlayer) << "page" << (rest ? "frozen" : "active");
    FPage->setLifecycleState(next);
  }

  TPage* FPage;
  QElapsedTimer FSilent;  // since the page's sound ended; invalid while it never sounded
  QTimer FAgain;          // weighs again when a silent page's minute is over
};

// The page started before any host, until the first host takes it.
struct TEarlyPage {
  int id = 0;
  TPlayerPage parts;
  QPointer<TPage> page;  // gone when the application ended first
  bool ready = false;    // the page reported ready while it had no host
};

TEarlyPage& EarlyPage() {
  static TEarlyPage early;
  return early;
}

}  // namespace

class PlayerHost::Impl {
 public:
  Impl(PlayerHost* owner, PlayerClient* client) : FOwner(owner), FClient(client) {
    FId = NextHostId();
    Hosts()[FId] = this;
  }
  ~Impl() { Hosts().erase(FId); }

  QString Origin() const { return PageOrigin(FId); }
  // The book's top folder as the movie sees it.
  QString BookOrigin() const {
    return QStringLiteral("%1://b%2").arg(QLatin1String(kScheme)).arg(FId);
  }
  QString FolderRoute() const { return Origin() + QStringLiteral("/book/%1/").arg(FGeneration); }

  void Start() {
    FView = new QWebEngineView(FOwner);
    TEarlyPage& early = EarlyPage();
    const bool adopted = early.page != nullptr;
    bool ready = false;
    TPlayerPage parts;
    if (adopted) {
      // The page keeps its host name, so this host takes that name instead of its own.
      Hosts().erase(FId);
      FId = early.id;
      Hosts()[FId] = this;
      parts = early.parts;
      ready = early.ready;
      QObject::disconnect(parts.page, &QWebEnginePage::renderProcessTerminated, nullptr, nullptr);
      parts.page->setParent(FView);
      parts.bridge->SetImpl(this);
      early = TEarlyPage();
    } else {
      parts = NewPlayerPage(FId, this, FView);
    }
    FPage = parts.page;
    FChannel = parts.channel;
    FBridge = parts.bridge;
    const QUrl home = PageHome(FId);
    FView->setPage(FPage);
    FView->setContextMenuPolicy(Qt::NoContextMenu);
    // The keyboard focus that the window gives the control (back) is the movie's.
    FOwner->setFocusProxy(FView);
    new TModifierKeyGuard(FView);
    auto* layout = new QVBoxLayout(FOwner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
    new TRestWhenUnseen(FPage);
    // A crashed page comes back with the movie it was playing.
    QObject::connect(FPage, &QWebEnginePage::renderProcessTerminated, FPage,
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
      qCWarning(lcPlayer) << "page process ended:" << status << code;
      FReady = false;
      ForgetUnread();
      FPage->load(PageHome(FId));
    });
    if (!adopted)
      FPage->load(home);
    else if (ready)
      OnPageReady();
  }

  void Run(const QString& script) {
    if (FReady && FPage) FPage->runJavaScript(script);
  }

  // The movie is remembered, so that a page that is not ready yet (or reloads) still plays it.
  void SetMovieScript(QString script) {
    FMovieScript = std::move(script);
    Run(FMovieScript);
  }

  void PlayBytes(std::string swf) {
    ++FGeneration;
    ForgetUnread();
    FMovie = QByteArray(swf.data(), static_cast<qsizetype>(swf.size()));
    SetMovieScript(JsCall("play", {BookOrigin() + QLatin1Char('/') + QLatin1String(kStreamMovieName),
                                   BookOrigin() + QLatin1Char('/'),
                                   Origin() + QStringLiteral("/main/%1.swf").arg(FGeneration),
                                   FolderRoute()}));
  }

  void PlayFile(const std::u16string& path) {
    ++FGeneration;
    ForgetUnread();
    FMovie.clear();
    QString p = QString::fromUtf16(path.data(), static_cast<qsizetype>(path.size()));
    QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(p, "/"));
    SetMovieScript(JsCall("play", {BookOrigin() + QLatin1Char('/') + encoded,
                                   BookOrigin() + QLatin1Char('/'),
                                   Origin() + QStringLiteral("/open/%1/").arg(FGeneration) + encoded,
                                   FolderRoute()}));
  }

  void Drop() {
    ++FGeneration;
    ForgetUnread();
    FMovie.clear();
    SetMovieScript(JsCall("drop", {}));
  }

  void Key(bool down, uint16_t vk) {
    TKeyName name;
    if (!KeyNameOf(vk, name)) name = {QString(), QString()};
    Run(JsCall("key", {down ? QStringLiteral("keydown") : QStringLiteral("keyup"), name.code,
                       name.key, static_cast<int>(vk)}));
  }

  void OnPageReady() {
    qCInfo(lcPlayerStartup, "page ready");
    FReady = true;
    if (!FMovieScript.isEmpty()) Run(FMovieScript);
  }

  // admitted: served now, though others may wait.
  void Serve(QWebEngineUrlRequestJob* job, bool admitted);
  // A load the pack opens itself, through the client's direct loads.
  void ServeDirect(QWebEngineUrlRequestJob* job, const QString& path);
  // Hands the load to the client through ask and answers with what it gives.
  template <typename Ask>
  void AskClient(QWebEngineUrlRequestJob* job, const QString& path, Ask&& ask);
  // Whether the job has to wait for room among the replies not yet read; it is kept then.
  bool Waits(QWebEngineUrlRequestJob* job, bool admitted);
  bool HasRoom() const { return FReplyLimit <= 0 || FHeld < FReplyLimit; }
  // Serves waiting jobs, in their order, while there is room.
  void ServeWaiting();
  // The engine has read the answer to address (a load of the bridge's).
  void OnReplyRead(const QString& address);
  // The page's answers count no more: its movie or the page itself is gone.
  void ForgetUnread();

  PlayerHost* FOwner;
  PlayerClient* FClient;
  int FId = 0;
  QPointer<QWebEngineView> FView;
  QPointer<TPage> FPage;
  QWebChannel* FChannel = nullptr;
  TBridge* FBridge = nullptr;
  bool FReady = false;
  int FGeneration = 0;
  QByteArray FMovie;
  QString FMovieScript;
  // The bytes of the client's replies that the page has not read yet, their bound, and the
  // loads that wait for room.
  int64_t FHeld = 0;
  int64_t FReplyLimit = 0;
  std::deque<QPointer<QWebEngineUrlRequestJob>> FWaiting;
  std::multimap<QString, int64_t> FUnread;  // the bridge's loads answered, by address
};

namespace {
// A control that outlives the application object keeps a view without a page.
void ReleaseAllPages() {
  for (auto& [id, impl] : Hosts()) {
    impl->FReady = false;
    delete impl->FPage.data();
  }
  delete EarlyPage().page.data();
  EarlyPage() = TEarlyPage();
}
}  // namespace

void StartEarlyPage() {
  TEarlyPage& early = EarlyPage();
  if (early.page || !qApp) return;
  early.id = NextHostId();
  early.parts = NewPlayerPage(early.id, nullptr, nullptr);
  early.page = early.parts.page;
  // A page whose process dies before a host takes it starts again.
  QObject::connect(early.page, &QWebEnginePage::renderProcessTerminated, early.page, [] {
    TEarlyPage& e = EarlyPage();
    e.ready = false;
    if (e.page) e.page->load(PageHome(e.id));
  });
  early.page->load(PageHome(early.id));
}

bool EarlyPageReadyForTests() { return EarlyPage().page && EarlyPage().ready; }

void TBridge::pageReady() {
  if (FImpl)
    FImpl->OnPageReady();
  else
    EarlyPage().ready = true;
}
void TBridge::movieLoaded() {
  if (!FImpl) return;
  // A movie that starts playing takes the keyboard, as the page gives it the focus inside.
  if (FImpl->FView) FImpl->FView->setFocus(Qt::OtherFocusReason);
  if (FImpl->FClient) FImpl->FClient->MovieLoaded();
}
void TBridge::fsCommand(const QString& command, const QString& args) {
  qCDebug(lcPlayer) << "command:" << command << args;
  if (FImpl && FImpl->FClient) FImpl->FClient->FSCommand(ToU16(command), ToU16(args));
}
void TBridge::trace(const QString& text) {
  for (const QString& line : text.split(QLatin1Char('\n'))) qCInfo(lcPlayerTrace).noquote() << line;
}
void TBridge::replyRead(const QString& address) {
  if (FImpl) FImpl->OnReplyRead(QUrl(address).toString(QUrl::FullyEncoded));
}
void TBridge::movieFailed(const QString& reason) {
  qCDebug(lcPlayer).noquote() << "the engine gave up on the movie:" << reason;
  if (FImpl && FImpl->FClient) FImpl->FClient->MovieFailed(ToU16(reason));
}
void TBridge::rendererChosen(const QString& name) {
  qCDebug(lcPlayer) << "renderer:" << name;
  if (FImpl && FImpl->FClient) FImpl->FClient->RendererChosen(ToU16(name));
}

// Finds the request's host; admitted, it is served even though others wait.
void Dispatch(QWebEngineUrlRequestJob* job, bool admitted);

void PlayerHost::Impl::Serve(QWebEngineUrlRequestJob* job, bool admitted) {
  const QUrl url = job->requestUrl();
  const QString path = url.path(QUrl::FullyDecoded);
  const bool marked = IsMarked(job);
  if (ServeCodeImage(job, path)) return;
  if (path.startsWith(QLatin1String("/main/"))) {
    qCInfo(lcPlayerStartup, "movie requested");
    // Only the movie playing now; an earlier one's address is gone.
    if (path == QStringLiteral("/main/%1.swf").arg(FGeneration) && !FMovie.isEmpty())
      return Reply(job, QLatin1String(kStreamMovieName), FMovie);
    return Refuse(job, "not the movie playing now");
  }
  if (!FClient) return Refuse(job, "no client");
  if (Waits(job, admitted)) return;
  const QString open_prefix = QStringLiteral("/open/%1/").arg(FGeneration);
  if (path.startsWith(QLatin1String("/open/"))) {
    if (!path.startsWith(open_prefix) || path.size() == open_prefix.size())
      return Refuse(job, "not the movie playing now");
    return ServeDirect(job, path.mid(open_prefix.size()));
  }
  if (path.startsWith(QLatin1String("/book/"))) {
    const QString prefix = QStringLiteral("/book/%1/").arg(FGeneration);
    if (!path.startsWith(prefix)) return Refuse(job, "from a movie no longer playing");
    // The name goes on as the movie asked for it, still percent-encoded, query kept.
    QString name = url.path(QUrl::FullyEncoded).mid(prefix.size());
    if (name.isEmpty()) return Refuse(job, "no file name");
    // A colon in the first folder would make the name read as an address of its own ("c:d").
    if (name.left(name.indexOf(QLatin1Char('/'))).contains(QLatin1Char(':')))
      name.prepend(QStringLiteral("./"));
    if (!marked) return ServeDirect(job, url.path(QUrl::FullyDecoded).mid(prefix.size()));
    if (url.hasQuery()) name += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return AskClient(job, path, [&](TReplyBytes& out) { return FClient->ServeMovieLoad(ToU16(name), out); });
  }
  if (!marked) return Refuse(job, "not a load of the movie");
  QString address = url.toString(QUrl::FullyEncoded);
  if (path == QLatin1String("/ext")) {
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
      if (item.first == QLatin1String("u")) address = item.second;
  }
  AskClient(job, path, [&](TReplyBytes& out) { return FClient->ServeOutsideLoad(ToU16(address), out); });
}

// A file the pack opens itself; path is relative to the book's folder.
void PlayerHost::Impl::ServeDirect(QWebEngineUrlRequestJob* job, const QString& path) {
  AskClient(job, path, [&](TReplyBytes& out) { return FClient->ServeDirectLoad(ToU16(path), out); });
}

template <typename Ask>
void PlayerHost::Impl::AskClient(QWebEngineUrlRequestJob* job, const QString& path, Ask&& ask) {
  // The client may run the event loop meanwhile: the job or this host may be gone when it
  // returns.
  QPointer<QWebEngineUrlRequestJob> alive(job);
  QPointer<PlayerHost> owner(FOwner);
  const QString address = job->requestUrl().toString();
  TReplyBytes served;
  FClient->TakeRefusal();  // a refusal left from an earlier load is not this one's
  const bool ok = ask(served) && served != nullptr;
  if (!alive) return;
  if (!ok || !owner) {
    const std::u16string why = owner && FClient ? FClient->TakeRefusal() : std::u16string();
    if (why.empty())
      qCDebug(lcPlayer) << "not found:" << address;
    else
      qCDebug(lcPlayer).noquote() << "refused:" << address << "-" << QString::fromStdU16String(why);
    return alive->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
  const int64_t size = served->Size();
  qCDebug(lcPlayer) << "served:" << address << size << "bytes";
  // The bridge's loads are held until the engine has read them (the page says so); any other
  // until the web engine is done with its request.
  FHeld += size;
  if (IsMarked(alive)) {
    FUnread.emplace(alive->requestUrl().toString(QUrl::FullyEncoded), size);
  } else {
    QObject::connect(alive, &QObject::destroyed, FOwner, [this, size] {
      FHeld -= size;
      ServeWaiting();
    }, Qt::QueuedConnection);
  }
  alive->reply(MimeOf(path), new TReplyBuffer(std::move(served), alive));
}

bool PlayerHost::Impl::Waits(QWebEngineUrlRequestJob* job, bool admitted) {
  if (admitted || (FWaiting.empty() && HasRoom())) return false;
  qCDebug(lcPlayer) << "waits:" << job->requestUrl().toString() << "-" << FHeld
                    << "bytes not yet read";
  FWaiting.emplace_back(job);
  return true;
}

void PlayerHost::Impl::OnReplyRead(const QString& address) {
  auto it = FUnread.find(address);
  if (it == FUnread.end()) return;
  FHeld -= it->second;
  FUnread.erase(it);
  ServeWaiting();
}

void PlayerHost::Impl::ForgetUnread() {
  for (const auto& [address, size] : FUnread) FHeld -= size;
  FUnread.clear();
  ServeWaiting();
}

void PlayerHost::Impl::ServeWaiting() {
  QPointer<PlayerHost> owner(FOwner);
  while (owner && !FWaiting.empty() && HasRoom()) {
    QPointer<QWebEngineUrlRequestJob> job = FWaiting.front();
    FWaiting.pop_front();
    if (job) Dispatch(job, true);
  }
}

void TSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) { Dispatch(job, false); }

void Dispatch(QWebEngineUrlRequestJob* job, bool admitted) {
  const QString host = job->requestUrl().host();
  bool ok = false;
  const bool book = host.startsWith(QLatin1Char('b'));
  int id = host.startsWith(QLatin1Char('p')) || book ? host.mid(1).toInt(&ok) : 0;
  auto it = Hosts().find(id);
  // The early page asks for its own files before any host has taken it.
  if (ok && !book && it == Hosts().end() && id == EarlyPage().id && EarlyPage().page &&
      ServeCodeImage(job, job->requestUrl().path(QUrl::FullyDecoded)))
    return;
  if (!ok || it == Hosts().end()) {
    return Refuse(job, "no such player");
  }
  qCDebug(lcPlayer) << "request" << job->requestUrl() << (IsMarked(job) ? "marked" : "");
  // The book's own host is reached only by what bypasses the page's routing: the pack opens
  // the file itself.
  if (book) {
    PlayerHost::Impl* impl = it->second;
    if (!impl->FClient) return Refuse(job, "no client");
    const QString path = job->requestUrl().path(QUrl::FullyDecoded).mid(1);
    if (path.isEmpty()) return Refuse(job, "no file name");
    if (impl->Waits(job, admitted)) return;
    return impl->ServeDirect(job, path);
  }
  it->second->Serve(job, admitted);
}

void SetPlayerImageFiles(const std::vector<TImageEntry>& files, TImageBytes bytes) {
  QHash<QString, QByteArray> map;
  for (const TImageEntry& f : files) {
    const auto size = static_cast<qsizetype>(f.data.size());
    map.insert(QString::fromStdString(f.name), bytes == TImageBytes::Lasting
                                                   ? QByteArray::fromRawData(f.data.data(), size)
                                                   : QByteArray(f.data.data(), size));
  }
  TImageStore& store = Image();
  std::lock_guard<std::mutex> guard(store.lock);
  store.files = std::move(map);
  store.lasting = bytes == TImageBytes::Lasting;
}

bool PlayerImageFile(const QString& name, QByteArray& data, bool* lasting) {
  TImageStore& store = Image();
  std::lock_guard<std::mutex> guard(store.lock);
  auto it = store.files.constFind(name);
  if (it == store.files.constEnd()) return false;
  data = it.value();
  if (lasting) *lasting = store.lasting;
  return true;
}

PlayerHost::PlayerHost(PlayerClient* client, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<Impl>(this, client)) {
  d_->Start();
}

PlayerHost::~PlayerHost() = default;

void PlayerHost::SetClient(PlayerClient* client) { d_->FClient = client; }
void PlayerHost::SetReplyLimit(int64_t bytes) {
  d_->FReplyLimit = bytes;
  d_->ServeWaiting();
}
void PlayerHost::PlayMovie(std::string swf) { d_->PlayBytes(std::move(swf)); }
void PlayerHost::PlayMovieFile(const std::u16string& path) { d_->PlayFile(path); }
void PlayerHost::DropMovie() { d_->Drop(); }
void PlayerHost::SendKey(bool down, uint16_t virtual_key) { d_->Key(down, virtual_key); }
bool PlayerHost::IsPageReady() const { return d_->FReady; }
qint64 PlayerHost::RenderProcessId() const { return d_->FPage ? d_->FPage->renderProcessPid() : 0; }
QImage PlayerHost::Snapshot() { return d_->FView ? d_->FView->grab().toImage() : QImage(); }

}  // namespace player_detail

#include "player_host.moc"
