// What a book's movie can reach, played by the real program under a virtual X server: its
// fscommand reaches the program, but no script of its own runs in the player's page
// (ExternalInterface.call("eval", ...), getURL("javascript:...")), and a WebRTC connection
// towards a listener on 127.0.0.1, which such a script would make, sends nothing there.
#include <memory>
#include <string>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/app/program_runner.h"
#include "tests/support/loopback_listener.h"
#include "tools/swf_writer.h"
#include "tools/zip_writer.h"

namespace {

using apptest::Sandbox;
using apptest::WaitFor;

// A script that announces that it ran by asking the page for a file named after the marker,
// then opens a WebRTC connection towards the listener: STUN over UDP, TURN over TCP and UDP.
std::string ReachingScript(const std::string& marker, const testnet::LoopbackListener& listener) {
  const std::string udp = "127.0.0.1:" + std::to_string(listener.UdpPort());
  const std::string tcp = "127.0.0.1:" + std::to_string(listener.TcpPort());
  return "(function(){new Image().src='" + marker + ".png';"
         "var pc=new RTCPeerConnection({iceServers:[{urls:'stun:" + udp + "'},"
         "{urls:'turn:" + tcp + "?transport=tcp',username:'u',credential:'c'},"
         "{urls:'turn:" + udp + "?transport=udp',username:'u',credential:'c'}]});"
         "pc.createDataChannel('d');pc.createOffer().then(function(o){pc.setLocalDescription(o);});"
         "window.keep=pc;return 2;})()";
}

// Traces what ExternalInterface.call("eval", script) gave, navigates to a javascript: address,
// sends the command "reach" "tried", and two seconds later loads "after.txt" and traces
// "after".
TSwfBytes ReachingMovie(const testnet::LoopbackListener& listener) {
  TSwfMovie movie(200, 150, 12.0);
  TSwfActions as;
  as.Push({"eval gave "});
  as.Call("flash.external.ExternalInterface.call", {
      [](TSwfActions& a) { a.Push({"eval"}); },
      [&](TSwfActions& a) { a.Push({ReachingScript("marker-eval", listener)}); }});
  as.Add2().Trace();
  as.GetUrl("javascript:" + ReachingScript("marker-address", listener) + ";void 0", "");
  as.FsCommand("reach", "tried");
  movie.DoAction(as);
  movie.ShowFrame();
  for (int frame = 0; frame < 24; ++frame) movie.ShowFrame();
  TSwfActions after;
  after.SetPath("lv", [](TSwfActions& a) { a.New("LoadVars", {}); });
  after.CallStatement("lv.load", {[](TSwfActions& a) { a.Push({"after.txt"}); }});
  after.Push({"after"}).Trace().Stop();
  movie.DoAction(after);
  movie.ShowFrame();
  return movie.Finish();
}

class BookReachTest : public apptest::DisplayedProgramTest {
 protected:
  void TearDown() override {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
  }

  void Play(const TSwfBytes& movie) {
    const std::string book = box_.Dir() + "/reach.ovx";
    ASSERT_TRUE(WriteBytesToFile(book, BuildZipArchive({{"book.swf", movie},
                                                        {"files/config.xml", {'<', 'c', '/', '>'}},
                                                        {"after.txt", {'a', '=', '1'}}})));
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = box_.Environment(display_->Name());
    env.insert("QT_LOGGING_RULES", "reader.player.trace.info=true\nreader.player.debug=true");
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    process_->setProcessEnvironment(env);
    process_->start(QString::fromStdString(box_.Exe()), {QString::fromStdString("-s" + book)});
    ASSERT_TRUE(process_->waitForStarted(10000));
  }

  bool ErrHas(const std::string& text) {
    process_->waitForReadyRead(50);
    err_ += process_->readAllStandardError().toStdString();
    return err_.find(text) != std::string::npos;
  }

  Sandbox box_;
  std::unique_ptr<QProcess> process_;
  std::string err_;
};

TEST_F(BookReachTest, MovieRunsNoScriptAndReachesNoNetworkButItsCommandsArrive) {
  testnet::LoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  Play(ReachingMovie(listener));
  ASSERT_TRUE(WaitFor([&] { return ErrHas("reader.player.trace: after"); }, std::chrono::seconds(60)))
      << err_;
  EXPECT_TRUE(ErrHas("command: \"reach\" \"tried\"")) << err_;
  // The call answers with nothing, and neither script asked for its marker.
  EXPECT_TRUE(ErrHas("reader.player.trace: eval gave ")) << err_;
  EXPECT_FALSE(ErrHas("eval gave 2")) << err_;
  EXPECT_FALSE(ErrHas("marker-")) << err_;
  EXPECT_EQ(listener.Datagrams(), 0);
  EXPECT_EQ(listener.Connections(), 0);
}

}  // namespace
