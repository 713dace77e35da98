// What the player's page allows, with the real engine on a private X display: WebRTC opens no
// UDP socket whatever a script asks (STUN, TURN over UDP), the page's own scripts find neither
// WebRTC's constructors nor the channel to the host, and the answers to a movie's loads wait
// for room without getting lost when they may hold less than one of them.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/player/flash_player.h"
#include "platform/player/player_host.h"
#include "tests/player/player_test_util.h"
#include "tests/player/shown_player_test.h"
#include "tests/support/loopback_listener.h"

namespace {

class PlayerReachTest : public ShownPlayerTest {
 protected:
  void SetUp() override {
    ShownPlayerTest::SetUp();
    if (IsSkipped()) return;
    TStringStream movie(MakeProbeMovie(TProbeMovie{}));
    player->PlayMovieStream(&movie);
    ASSERT_TRUE(WaitFor([&] { return commands.count("started") > 0; }));
  }
  // The script's value as text, run in the page's own world or in a world of its own that
  // has the engine's untouched globals; "<none>" when no answer came.
  std::string Run(const QString& script, bool own_world = false) {
    const QVariant value = RunScript(
        script, own_world ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld);
    return value.isValid() ? value.toString().toStdString() : "<none>";
  }
};

// The switch holds for any script: in a world whose constructors the page never touched, a
// connection to a STUN and a TURN server over UDP gathers its candidates to the end without a
// packet to either, and offers no candidate over UDP.
TEST_F(PlayerReachTest, WebRtcSendsNoUdpFromAnyScript) {
  testnet::LoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  const QString udp = QStringLiteral("127.0.0.1:%1").arg(listener.UdpPort());
  const std::string started = Run(QStringLiteral(
          "try {"
          "window.gathered = {state: 'new', udp: 0};"
          "var pc = new RTCPeerConnection({iceServers: [{urls: 'stun:%1'},"
          " {urls: 'turn:%1?transport=udp', username: 'u', credential: 'c'}]});"
          "pc.onicecandidate = function (e) {"
          "  if (e.candidate && / udp /i.test(e.candidate.candidate)) gathered.udp++; };"
          "pc.onicegatheringstatechange = function () { gathered.state = pc.iceGatheringState; };"
          "pc.createDataChannel('d');"
          "pc.createOffer().then(function (o) { return pc.setLocalDescription(o); });"
          "window.keep = pc; 'started' } catch (e) { String(e) }")
          .arg(udp),
      true);
  ASSERT_EQ(started, "started");
  EXPECT_TRUE(WaitFor([&] { return Run("gathered.state", true) == "complete"; }, 30000))
      << Run("gathered.state", true);
  EXPECT_EQ(Run("String(gathered.udp)", true), "0");
  EXPECT_EQ(listener.Datagrams(), 0);
  EXPECT_EQ(listener.Connections(), 0);
}

// What a script in the page itself would find: no WebRTC at all, no channel to the host.
TEST_F(PlayerReachTest, PageScriptsFindNoWebRtcAndNoChannel) {
  const struct {
    const char* script;
    const char* value;
  } kCases[] = {
      {"typeof RTCPeerConnection", "undefined"},
      {"typeof webkitRTCPeerConnection", "undefined"},
      {"typeof RTCDataChannel", "undefined"},
      {"typeof qt.webChannelTransport.send", "undefined"},
      {"String(Object.isFrozen(qt) && Object.isFrozen(qt.webChannelTransport))", "true"},
      {"(function () { qt = 1; delete window.qt; return typeof qt; })()", "object"},
      {"String(Object.getOwnPropertyNames(window).some(function (n) { return /RTC/.test(n); }))",
       "false"},
      {"(function () { try { return String(eval('1 + 1')); } catch (e) { return e.name; } })()",
       "EvalError"},
      {"(function () { try { return String(new Function('return 2')()); } catch (e) { return e.name; } })()",
       "EvalError"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Run(QString::fromLatin1(c.script)), c.value) << c.script;
  // The engine's own world still has them: the page took them away, not the test's world.
  EXPECT_EQ(Run("typeof RTCPeerConnection", true), "function");
}

std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}

void KeepLine(QtMsgType, const QMessageLogContext&, const QString& message) {
  Logged().push_back(message.toStdString());
}

// With room for less than one answer, the loads are handed to the handler one after another
// as the engine reads the answers (those asked for meanwhile wait), each with its own bytes,
// none lost.
TEST_F(PlayerReachTest, LoadsWaitForRoomAndAllAreAnswered) {
  QLoggingCategory::setFilterRules(QStringLiteral("reader.player.debug=true"));
  Logged().clear();
  const QtMessageHandler previous = qInstallMessageHandler(KeepLine);
  struct TRestore {
    QtMessageHandler handler;
    ~TRestore() {
      qInstallMessageHandler(handler);
      QLoggingCategory::setFilterRules(QString());
    }
  } restore{previous};
  player->SetReplyLimit(1);
  std::vector<std::string> asked;
  player->OnLoadExternalResource = [&](TObject*, const std::u16string& url, TStream* s) {
    asked.push_back(Utf8(url));
    const std::string bytes(256 * 1024 + asked.size(), 'x');
    s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  TProbeMovie probe;
  probe.report_length = true;
  for (int i = 0; i < 6; ++i) probe.loads.push_back("part" + std::to_string(i) + ".txt");
  TStringStream movie(MakeProbeMovie(probe));
  player->PlayMovieStream(&movie);
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& name : probe.loads)
      if (commands.count("data:" + name) == 0) return false;
    return true;
  }, 60000)) << asked.size() << " asked";
  ASSERT_EQ(asked, probe.loads);
  for (size_t i = 0; i < probe.loads.size(); ++i)
    EXPECT_EQ(commands["data:" + probe.loads[i]], std::to_string(256 * 1024 + i + 1));
  // The movie asks for all of them in one frame, before the engine can have read the first.
  const auto waited = std::count_if(Logged().begin(), Logged().end(), [](const std::string& line) {
    return line.find("waits:") != std::string::npos;
  });
  EXPECT_GE(waited, 3);
}

}  // namespace
