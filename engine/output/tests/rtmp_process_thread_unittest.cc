// Copyright the Velmora authors.
// The publisher without a server: a round of URLs that all refuse, a server that accepts but never
// answers (Stop must still end the thread at once), and SIGPIPE kept from the process. The tests
// against a real RTMP server are in tests/rtmp.

#include "engine/output/rtmp_process_thread.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/utf16.h"

namespace {

// What the callbacks saw (the callbacks are plain functions, so the record is global).
struct CallbackLog {
  std::mutex mutex;
  std::vector<std::string> urls;
  std::vector<int> opened;
  std::vector<int> signals;
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex);
    urls.clear();
    opened.clear();
    signals.clear();
  }
};
CallbackLog g_log;

void OnUrl(const char16_t* url) {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  g_log.urls.push_back(base::UTF16ToUTF8(url));
}
void OnOpen(int32_t opened) {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  g_log.opened.push_back(opened);
}
void OnSignal(int32_t value) {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  g_log.signals.push_back(value);
}

// A listening TCP socket on 127.0.0.1 that accepts connections into its backlog and never reads
// or answers. Closing it without listening gives a port that refuses.
class SilentServer {
 public:
  explicit SilentServer(bool listen_too = true) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (listen_too)
      listen(fd_, 8);
  }
  ~SilentServer() { close(fd_); }
  std::string Url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/test"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port nothing listens on (bound and not listening: connections are refused).
std::string RefusingUrl(std::vector<std::unique_ptr<SilentServer>>* keep) {
  keep->push_back(std::make_unique<SilentServer>(/*listen_too=*/false));
  return keep->back()->Url();
}

bool WaitFor(const std::function<bool()>& done, int max_ms) {
  for (int waited = 0; waited < max_ms; waited += 5) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class RtmpProcessThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.Clear(); }
};

TEST_F(RtmpProcessThreadTest, NoReachableUrlTriesEachOnceReportsZeroAndEnds) {
  std::vector<std::unique_ptr<SilentServer>> ports;
  CRtmpProcessThread publisher;
  publisher.SetUrls({RefusingUrl(&ports), "", RefusingUrl(&ports)});
  publisher.SetUrlChangeCallback(OnUrl);
  publisher.SetOpenUrlCallback(OnOpen);
  publisher.SetSignalCallback(OnSignal);
  publisher.Start();
  ASSERT_TRUE(WaitFor([&] { return publisher.connect_attempts() == 3; }, 5000));
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> hold(g_log.mutex);
        return !g_log.opened.empty();
      },
      5000));
  publisher.Stop();
  publisher.Join();
  std::lock_guard<std::mutex> hold(g_log.mutex);
  EXPECT_EQ(g_log.opened, std::vector<int>{0});
  EXPECT_TRUE(g_log.urls.empty());
  EXPECT_TRUE(g_log.signals.empty());  // the send loop never ran
  EXPECT_EQ(publisher.connections(), 0);
}

// A server that accepted the TCP connection but never answers the handshake: librtmp would wait
// for its receive time-out (30 s); Stop breaks the link and the thread ends at once.
TEST_F(RtmpProcessThreadTest, StopEndsAHandshakeWithASilentServerAtOnce) {
  SilentServer server;
  CRtmpProcessThread publisher;
  publisher.SetUrls({server.Url()});
  publisher.SetOpenUrlCallback(OnOpen);
  publisher.Start();
  ASSERT_TRUE(WaitFor([&] { return publisher.connect_attempts() == 1; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the handshake's wait
  const auto start = std::chrono::steady_clock::now();
  publisher.Stop();
  publisher.Join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  EXPECT_EQ(publisher.connections(), 0);
}

// A server that accepts and never answers costs one attempt's bound, then the next URL is tried;
// the log says what happened (librtmp alone would wait 30 s and call it a failed handshake).
TEST_F(RtmpProcessThreadTest, ASilentServerFailsItsAttemptAfterThreeSecondsAndTheNextUrlIsTried) {
  static std::mutex log_mutex;
  static std::string log;
  base::SetLogSink(
      [](int, const char*, const char* message, void*) {
        std::lock_guard<std::mutex> hold(log_mutex);
        log += std::string(message) + "\n";
      },
      nullptr);
  SilentServer server;
  std::vector<std::unique_ptr<SilentServer>> ports;
  CRtmpProcessThread publisher;
  publisher.SetUrls({server.Url(), RefusingUrl(&ports)});
  publisher.SetOpenUrlCallback(OnOpen);
  const auto start = std::chrono::steady_clock::now();
  publisher.Start();
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard<std::mutex> hold(g_log.mutex);
        return !g_log.opened.empty();
      },
      20000));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  publisher.Stop();
  publisher.Join();
  base::SetLogSink(nullptr, nullptr);
  EXPECT_EQ(publisher.connect_attempts(), 2);
  // Well under librtmp's own 30 s (the bound itself is 3 s).
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  std::lock_guard<std::mutex> hold(log_mutex);
  EXPECT_NE(log.find(": no answer within 3 s"), std::string::npos) << log;
  EXPECT_EQ(log.find("handshake"), std::string::npos) << log;
}

// Writing to a socket whose peer is gone raises SIGPIPE, whose default action ends the process.
// With the block in place the signal stays on the writing thread and is taken there; the process
// (whose SIGPIPE disposition is the default during this test) lives, and its disposition is
// unchanged afterwards.
TEST_F(RtmpProcessThreadTest, SigpipeOfAWriteToAClosedPeerNeverReachesTheProcess) {
  struct sigaction original;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &default_action, &original), 0);

  bool write_failed = false;
  bool consumed = false;
  bool blocked_inside = false;
  std::thread writer([&] {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    {
      ScopedSigpipeBlock block;
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      blocked_inside = sigismember(&mask, SIGPIPE) == 1;
      const char byte = 'x';
      write_failed = write(pair[0], &byte, 1) < 0 && errno == EPIPE;
      consumed = ScopedSigpipeBlock::ConsumePending();
    }
    close(pair[0]);
  });
  writer.join();
  EXPECT_TRUE(blocked_inside);
  EXPECT_TRUE(write_failed);
  EXPECT_TRUE(consumed);

  struct sigaction after;
  ASSERT_EQ(sigaction(SIGPIPE, &original, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

}  // namespace
