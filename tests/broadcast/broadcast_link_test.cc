// Copyright the Velmora authors.
// The broadcast program against peers that fail the way servers do on air, each with private
// nginx RTMP servers: a first URL that accepts connections and never answers (the second must get
// the stream within seconds, at the start and after each reconnection), a first server whose
// process is stopped (SIGSTOP) mid-publish at three bit rates (the second must get the stream
// soon after), and Ctrl-C while the publisher waits between rounds of attempts (the program must
// end at once). "Media" at a server is the first audio or video tag it recorded.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/rtmp/nginx_server.h"
#include "tests/support/net_rig.h"
#include "tests/weblogin/test_processes.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kProgram[] = VELMORA_BROADCAST_PROGRAM;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the FLV file at |path| holds an audio or a video tag (a sequence header counts: it is
// what a server gets first of the media).
bool HasMediaTag(const std::string& path) {
  const std::string flv = ReadAll(path);
  // FLV header (9 bytes) and the first previous-tag-size (4), then tags of an 11-byte header,
  // the data and a 4-byte previous-tag-size each.
  size_t at = 13;
  while (at + 11 <= flv.size()) {
    const uint8_t type = static_cast<uint8_t>(flv[at]) & 0x1f;
    if (type == 8 || type == 9)
      return true;
    const size_t size = (static_cast<size_t>(static_cast<uint8_t>(flv[at + 1])) << 16) |
                        (static_cast<size_t>(static_cast<uint8_t>(flv[at + 2])) << 8) |
                        static_cast<uint8_t>(flv[at + 3]);
    at += 11 + size + 4;
  }
  return false;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits, bounded by |limit|, until |server| recorded media; the seconds from |start| it took, or
// -1 when it did not within the limit.
double SecondsUntilMedia(const NginxServer& server,
                         Clock::time_point start,
                         milliseconds limit,
                         const std::string& stream = "test") {
  const bool got = weblogin_test::PollUntil([&] { return HasMediaTag(server.RecordPath(stream)); },
                                            limit, milliseconds(20));
  return got ? SecondsSince(start) : -1;
}

// A TCP listener on 127.0.0.1 whose connections the kernel accepts and nobody ever reads or
// answers: a peer that takes the connection and stays silent.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        listen(fd_, 64) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }
  // Waits, bounded, for the first connection to arrive (the listening socket turns readable; the
  // connection stays unaccepted) and returns when it did: when the publisher made its first
  // attempt. The epoch of the clock when none came.
  Clock::time_point WaitForFirstConnection(milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) != 1)
      return Clock::time_point();
    return Clock::now();
  }
  std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/test"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The broadcast program running with the virtual devices, its standard error (its warnings and
// errors) in a file; stopped and reaped by its PID when the object goes.
class Broadcast {
 public:
  Broadcast(const std::string& log_path, std::vector<std::string> args) : log_path_(log_path) {
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      FILE* log = std::freopen(log_path.c_str(), "w", stderr);
      if (!log || !std::freopen("/dev/null", "w", stdout))
        _exit(126);
      setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
      setenv("VELMORA_LOG", "warning", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Broadcast() {
    if (pid_ > 0 && !ended_)
      weblogin_test::StopProcess(pid_);
  }
  bool running() const { return pid_ > 0 && !ended_; }
  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  std::string log() const { return ReadAll(log_path_); }
  // Waits until the log holds |text| |count| times; false after |limit|.
  bool WaitForLog(const std::string& text, milliseconds limit, int count = 1) const {
    return weblogin_test::PollUntil(
        [&] {
          const std::string seen = log();
          int found = 0;
          for (size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1))
            ++found;
          return found >= count;
        },
        limit, milliseconds(5));
  }
  // Waits up to |limit| for the program to end; its wait status, or -1.
  int Wait(milliseconds limit) {
    int status = -1;
    if (weblogin_test::WaitProcess(pid_, limit, &status))
      ended_ = true;
    return ended_ ? status : -1;
  }

 private:
  std::string log_path_;
  pid_t pid_ = -1;
  bool ended_ = false;
  Clock::time_point started_;
};

// A small picture keeps the encoders cheap: what is tested is the link, not the encoding.
std::vector<std::string> Args(std::vector<std::string> publish, int bitrate_kbps = 600) {
  std::vector<std::string> args = {
      "--size",     "640x360", "--fps",     "25",
      "--duration", "60",      "--bitrate", std::to_string(bitrate_kbps)};
  for (const std::string& url : publish) {
    args.push_back("--publish");
    args.push_back(url);
  }
  return args;
}

class BroadcastLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxServer::Available())
      GTEST_SKIP() << "nginx with the RTMP module is not installed";
    ASSERT_FALSE(folder_.path().empty());
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

  weblogin_test::TempFolder folder_{"velmora_link"};
};

// The silent first URL costs one attempt's bound (3 s) at the start and at each reconnection,
// which starts at the first URL again; the log names it for what it is.
TEST_F(BroadcastLinkTest, ASilentFirstUrlCostsSecondsAtTheStartAndAtEachReconnection) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  NginxServer live;
  ASSERT_TRUE(live.Start()) << live.error_log();
  Broadcast cast(Path("silent.log"), Args({silent.Url(), live.Url()}));
  // Counted from the first attempt, not from the program's start: how long the program takes to
  // load and start publishing depends on the machine's load, and is not what is measured.
  const Clock::time_point attempt = silent.WaitForFirstConnection(milliseconds(20000));
  ASSERT_NE(attempt, Clock::time_point()) << cast.log();
  const double first = SecondsUntilMedia(live, attempt, milliseconds(20000));
  EXPECT_GE(first, 0) << cast.log();
  EXPECT_LE(first, 4.0) << cast.log();
  EXPECT_NE(cast.log().find("no answer within 3 s"), std::string::npos) << cast.log();
  EXPECT_EQ(cast.log().find("handshake failed"), std::string::npos) << cast.log();

  // The live server goes and comes back on its port: the publisher finds the link broken,
  // starts again at the silent URL and then reaches the live one.
  live.Kill();
  std::filesystem::remove(live.RecordPath());
  ASSERT_TRUE(live.Start()) << live.error_log();
  const Clock::time_point back = Clock::now();
  const double again = SecondsUntilMedia(live, back, milliseconds(20000));
  EXPECT_GE(again, 0) << cast.log();
  EXPECT_LE(again, 4.0) << cast.log();
  std::printf("media at the live server %.2f s after the first attempt, %.2f s after its restart\n",
              first, again);
  EXPECT_TRUE(cast.running());
}

// The first server's process stops mid-publish: its kernel still takes bytes for a while, but it
// acknowledges nothing more, so the link is found dead and the second server gets the stream.
class BroadcastStoppedServerTest : public BroadcastLinkTest,
                                   public ::testing::WithParamInterface<int> {};

TEST_P(BroadcastStoppedServerTest, TheSecondServerGetsTheStreamSoonAfterTheFirstStops) {
  const int bitrate_kbps = GetParam();
  NginxServer first;
  NginxServer second;
  ASSERT_TRUE(first.Start()) << first.error_log();
  ASSERT_TRUE(second.Start()) << second.error_log();
  Broadcast cast(Path("stopped.log"), Args({first.Url(), second.Url()}, bitrate_kbps));
  ASSERT_GE(SecondsUntilMedia(first, cast.started(), milliseconds(20000)), 0) << cast.log();
  // A few seconds of stream fill the buffers as they would be on air.
  std::this_thread::sleep_for(milliseconds(2000));
  first.Pause();
  const Clock::time_point stopped = Clock::now();
  const double took = SecondsUntilMedia(second, stopped, milliseconds(30000));
  first.Resume();
  std::printf("%d kbit/s: media at the second server %.2f s after the first stopped\n",
              bitrate_kbps, took);
  EXPECT_GE(took, 0) << cast.log();
  EXPECT_LE(took, 15.0) << cast.log();
  // Found by its evidence (the missing acknowledgements, or TCP's once the server's window
  // closed), not left to a send time-out.
  EXPECT_NE(cast.log().find(" is dead: "), std::string::npos) << cast.log();
}

INSTANTIATE_TEST_SUITE_P(BitRates,
                         BroadcastStoppedServerTest,
                         ::testing::Values(420, 880, 1500),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "kbps";
                         });

// Ctrl-C while every URL refuses and the publisher waits for its next round: the program ends at
// once, its publisher stopped before the encoders that would drain into it.
TEST_F(BroadcastLinkTest, CtrlCDuringABackOffEndsTheProgramAtOnce) {
  NginxServer server;
  ASSERT_TRUE(server.Start()) << server.error_log();
  Broadcast cast(Path("backoff.log"), Args({server.Url()}));
  ASSERT_GE(SecondsUntilMedia(server, cast.started(), milliseconds(20000)), 0) << cast.log();
  server.Kill();
  // A failed round of attempts: the link is down. Rounds are refused at once and spaced by up to
  // 750 ms, so the publisher spends nearly all its time waiting for the next one.
  ASSERT_TRUE(cast.WaitForLog("publish URLs could be reached", milliseconds(10000))) << cast.log();
  // The encoders go on meanwhile: two seconds fill the publisher's queues (30 pictures, 30 blocks
  // of sound), which is when encoders ending into it would wait for room.
  std::this_thread::sleep_for(milliseconds(2000));
  const Clock::time_point signalled = Clock::now();
  ASSERT_EQ(kill(cast.pid(), SIGINT), 0);
  const int status = cast.Wait(milliseconds(10000));
  const double took = SecondsSince(signalled);
  std::printf("ended %.3f s after Ctrl-C\n", took);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_LE(took, 0.2) << cast.log();
}

// The link to the server goes dark for 8 s (every packet dropped both ways, the link rig): the
// publisher declares it dead within 5 s by its TCP evidence (nothing acknowledged while bytes
// wait), tries again, and the server has media again soon after the link comes back.
TEST_F(BroadcastLinkTest, ABlackholeIsFoundWithinFiveSecondsAndLeftSoonAfterItLifts) {
  if (!NetRig::Unavailable().empty())
    GTEST_SKIP() << NetRig::Unavailable();
  NetRig rig;
  ASSERT_TRUE(rig.ok()) << rig.error();
  NginxServer server;
  // The old connection vanishes without a word: the server must let its stream go.
  server.DropIdlePublishers(3);
  ASSERT_TRUE(rig.StartNginx(&server)) << server.error_log();
  Broadcast cast(Path("blackhole.log"), Args({server.Url()}));
  ASSERT_GE(SecondsUntilMedia(server, cast.started(), milliseconds(20000)), 0) << cast.log();
  std::this_thread::sleep_for(milliseconds(1000));
  ASSERT_TRUE(rig.SetBlackhole(true)) << rig.error();
  const Clock::time_point dark = Clock::now();
  ASSERT_TRUE(cast.WaitForLog(" is dead: ", milliseconds(15000))) << cast.log();
  const double found = SecondsSince(dark);
  std::filesystem::remove(server.RecordPath());
  std::this_thread::sleep_for(milliseconds(8000) - (Clock::now() - dark));
  ASSERT_TRUE(rig.SetBlackhole(false)) << rig.error();
  const Clock::time_point lifted = Clock::now();
  const double back = SecondsUntilMedia(server, lifted, milliseconds(15000));
  std::printf("blackhole: declared dead %.2f s after it began, media %.2f s after it lifted\n",
              found, back);
  EXPECT_LE(found, 5.0) << cast.log();
  EXPECT_NE(cast.log().find("nothing acknowledged by TCP"), std::string::npos) << cast.log();
  EXPECT_GE(back, 0) << cast.log() << server.error_log();
  EXPECT_LE(back, 1.0) << cast.log();
}

}  // namespace
