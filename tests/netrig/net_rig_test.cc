// Copyright the Velmora authors.
// The link rig (tests/support/net_rig.h) against real traffic: TCP pushed from the root namespace
// into a sink in the rig's namespace at three rates, through a blackhole, UDP through random loss,
// and a small message's round trip with a delay. Skipped, with the reason, where no namespace can
// be made.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
// The kernel's own declaration of tcp_info: the C library's lacks tcpi_bytes_received.
#include <linux/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/net_rig.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A socket of the namespace bound to the peer address on a port the kernel picks.
int BoundInNamespace(const NetRig& rig, int type, int* port) {
  const int fd = rig.SocketInNamespace(AF_INET, type);
  if (fd < 0)
    return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, rig.peer_address().c_str(), &address.sin_addr);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (type == SOCK_STREAM && listen(fd, 4) != 0)) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int ConnectFromHost(const NetRig& rig, int type, int port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, rig.peer_address().c_str(), &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits, bounded, until |done| holds.
template <typename Condition>
bool WaitFor(Condition done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// A TCP connection from the host end (host) to a listener in the namespace (peer). Closing
// shuts both ends down first, which ends the blocking calls of threads using them.
struct TcpPair {
  explicit TcpPair(const NetRig& rig) {
    int port = 0;
    listener = BoundInNamespace(rig, SOCK_STREAM, &port);
    if (listener < 0)
      return;
    host = ConnectFromHost(rig, SOCK_STREAM, port);
    if (host >= 0)
      peer = accept(listener, nullptr, nullptr);
  }
  ~TcpPair() {
    Shutdown();
    for (int fd : {host, peer, listener})
      if (fd >= 0)
        close(fd);
  }
  void Shutdown() {
    for (int fd : {host, peer})
      if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
  }
  bool ok() const { return host >= 0 && peer >= 0; }

  int listener = -1, host = -1, peer = -1;
};

// TCP from the host into the namespace as fast as the link takes it; counts what arrives.
class TcpFlow {
 public:
  explicit TcpFlow(const NetRig& rig) : pair_(rig) {
    if (!pair_.ok())
      return;
    reading_ = std::thread([this] {
      char buffer[65536];
      ssize_t got;
      while ((got = read(pair_.peer, buffer, sizeof(buffer))) > 0)
        received_ += got;
    });
    writing_ = std::thread([this] {
      std::vector<char> block(16384, 'x');
      while (!stop_ && write(pair_.host, block.data(), block.size()) > 0) {
      }
    });
  }
  ~TcpFlow() {
    stop_ = true;
    pair_.Shutdown();
    if (writing_.joinable())
      writing_.join();
    if (reading_.joinable())
      reading_.join();
  }
  bool ok() const { return reading_.joinable(); }
  int64_t received() const { return received_; }

  // Kilobits per second arriving over |span|, as the receiving kernel counted them (so that the
  // reading thread's scheduling on a loaded machine does not count).
  double MeasureKbps(milliseconds span) const {
    const int64_t before = KernelReceived();
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(KernelReceived() - before) * 8 / 1000 / seconds;
  }

 private:
  TcpPair pair_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> received_{0};
  std::thread reading_, writing_;

  int64_t KernelReceived() const {
    tcp_info info{};
    socklen_t length = sizeof(info);
    getsockopt(pair_.peer, IPPROTO_TCP, TCP_INFO, &info, &length);
    return static_cast<int64_t>(info.tcpi_bytes_received);
  }
};

// Median round trip of a one-byte message to an echo in the namespace.
class Echo {
 public:
  explicit Echo(const NetRig& rig) : pair_(rig) {
    if (!pair_.ok())
      return;
    const int on = 1;
    setsockopt(pair_.host, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    setsockopt(pair_.peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    echoing_ = std::thread([this] {
      char byte;
      while (read(pair_.peer, &byte, 1) == 1 && write(pair_.peer, &byte, 1) == 1) {
      }
    });
  }
  ~Echo() {
    pair_.Shutdown();
    if (echoing_.joinable())
      echoing_.join();
  }
  bool ok() const { return echoing_.joinable(); }

  double MedianRoundTripMs(int count) {
    std::vector<double> trips;
    for (int i = 0; i < count; ++i) {
      char byte = 'p';
      const auto start = Clock::now();
      if (write(pair_.host, &byte, 1) != 1 || read(pair_.host, &byte, 1) != 1)
        return -1;
      trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(trips.begin(), trips.end());
    return trips[trips.size() / 2];
  }

 private:
  TcpPair pair_;
  std::thread echoing_;
};

// Bytes the host end has sent (whole frames), as its interface counts them.
int64_t HostSentBytes(const NetRig& rig) {
  std::ifstream in("/sys/class/net/" + rig.host_interface() + "/statistics/tx_bytes");
  int64_t bytes = -1;
  in >> bytes;
  return bytes;
}

void CheckRate(NetRig& rig, int kbit) {
  ASSERT_TRUE(rig.SetRate(kbit)) << rig.error();
  TcpFlow flow(rig);
  ASSERT_TRUE(flow.ok());
  // Past slow start and the shaper's first burst.
  std::this_thread::sleep_for(milliseconds(1000));
  const int64_t sent_before = HostSentBytes(rig);
  const auto start = Clock::now();
  const double arrived_kbps = flow.MeasureKbps(milliseconds(2500));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double sent_kbps =
      static_cast<double>(HostSentBytes(rig) - sent_before) * 8 / 1000 / seconds;
  // The shaper itself, on whole frames: exact within a few percent.
  EXPECT_NEAR(sent_kbps, kbit, 0.03 * kbit);
  // What arrives is the TCP payload the frames carry (1448 of 1514 bytes with timestamps), seen
  // by the receiving kernel, whose processing a loaded machine delays by up to a few tens of ms.
  const double payload_kbit = kbit * 1448.0 / 1514;
  EXPECT_NEAR(arrived_kbps, payload_kbit, 0.10 * payload_kbit);
  std::printf("rate %d kbit/s: %.0f kbit/s of frames sent, %.0f kbit/s of payload arrived\n", kbit,
              sent_kbps, arrived_kbps);
}

void CheckBlackhole(NetRig& rig) {
  ASSERT_TRUE(rig.SetRate(2000)) << rig.error();
  TcpFlow flow(rig);
  ASSERT_TRUE(flow.ok());
  ASSERT_TRUE(WaitFor([&] { return flow.received() > 0; }, milliseconds(5000)));
  ASSERT_TRUE(rig.SetBlackhole(true)) << rig.error();
  // What was already delivered settles.
  std::this_thread::sleep_for(milliseconds(300));
  const int64_t before = flow.received();
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(flow.received(), before) << "data passed the blackhole";
  ASSERT_TRUE(rig.SetBlackhole(false)) << rig.error();
  // TCP's retransmission after a 1.8 s outage comes within about 2 s of the lift.
  const auto lifted = Clock::now();
  EXPECT_TRUE(WaitFor([&] { return flow.received() > before; }, milliseconds(5000)))
      << "the connection did not resume";
  std::printf("blackhole lifted: data again after %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<milliseconds>(Clock::now() - lifted).count()));
}

void CheckLoss(NetRig& rig) {
  constexpr int kDatagrams = 3000;
  ASSERT_TRUE(rig.SetLoss(2)) << rig.error();
  int port = 0;
  const int sink = BoundInNamespace(rig, SOCK_DGRAM, &port);
  ASSERT_GE(sink, 0);
  const int room = 8 << 20;
  setsockopt(sink, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof(room));
  std::atomic<int> arrived{0};
  std::thread counting([&] {
    char datagram[256];
    while (recv(sink, datagram, sizeof(datagram), 0) > 0)
      ++arrived;
  });
  const int source = ConnectFromHost(rig, SOCK_DGRAM, port);
  ASSERT_GE(source, 0);
  char datagram[100] = {};
  for (int i = 0; i < kDatagrams; ++i) {
    send(source, datagram, sizeof(datagram), 0);
    if (i % 100 == 99)
      std::this_thread::sleep_for(milliseconds(5));
  }
  // Counted once nothing more arrives for 300 ms.
  int last = -1;
  for (int waited = 0; waited < 50 && arrived != last; ++waited) {
    last = arrived;
    std::this_thread::sleep_for(milliseconds(300));
  }
  shutdown(sink, SHUT_RDWR);
  counting.join();
  close(sink);
  close(source);
  const int lost = kDatagrams - arrived;
  // 2 % of 3000 is 60, give or take 8 (one standard deviation).
  EXPECT_GE(lost, 30);
  EXPECT_LE(lost, 100);
  std::printf("loss 2 %%: %d of %d datagrams lost\n", lost, kDatagrams);
}

void CheckDelay(NetRig& rig) {
  Echo echo(rig);
  ASSERT_TRUE(echo.ok());
  const double plain_ms = echo.MedianRoundTripMs(5);
  ASSERT_TRUE(rig.SetDelay(200)) << rig.error();
  const double delayed_ms = echo.MedianRoundTripMs(5);
  EXPECT_GT(delayed_ms - plain_ms, 190);
  EXPECT_LT(delayed_ms - plain_ms, 300);
  // A new delay takes over without losing the connection, and none restores the round trip.
  ASSERT_TRUE(rig.SetDelay(50)) << rig.error();
  const double shorter_ms = echo.MedianRoundTripMs(5);
  EXPECT_GT(shorter_ms - plain_ms, 45);
  EXPECT_LT(shorter_ms - plain_ms, 150);
  // Delay on a slower, lossy link: the three combine.
  ASSERT_TRUE(rig.SetRate(6000)) << rig.error();
  ASSERT_TRUE(rig.SetLoss(2)) << rig.error();
  const double combined_ms = echo.MedianRoundTripMs(5);
  EXPECT_GT(combined_ms - plain_ms, 45);
  EXPECT_LT(combined_ms - plain_ms, 300);
  ASSERT_TRUE(rig.SetLoss(0)) << rig.error();
  ASSERT_TRUE(rig.ClearRate()) << rig.error();
  ASSERT_TRUE(rig.SetDelay(0)) << rig.error();
  EXPECT_LT(echo.MedianRoundTripMs(5), plain_ms + 40);
  std::printf(
      "round trip: %.1f ms plain, %.1f ms with 200 ms delay, %.1f ms with 50 ms, %.1f ms with 50 "
      "ms, 6000 kbit/s and 2 %% loss\n",
      plain_ms, delayed_ms, shorter_ms, combined_ms);
}

enum class Shape { kRate, kBlackhole, kLoss, kDelay };

struct Case {
  const char* name;
  Shape shape;
  int kbit;
};

class NetRigTest : public testing::TestWithParam<Case> {};

TEST_P(NetRigTest, ShapesTheDataDirection) {
  if (!NetRig::Unavailable().empty())
    GTEST_SKIP() << NetRig::Unavailable();
  NetRig rig;
  ASSERT_TRUE(rig.ok()) << rig.error();
  switch (GetParam().shape) {
    case Shape::kRate:
      CheckRate(rig, GetParam().kbit);
      break;
    case Shape::kBlackhole:
      CheckBlackhole(rig);
      break;
    case Shape::kLoss:
      CheckLoss(rig);
      break;
    case Shape::kDelay:
      CheckDelay(rig);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes,
                         NetRigTest,
                         testing::Values(Case{"Rate400", Shape::kRate, 400},
                                         Case{"Rate3000", Shape::kRate, 3000},
                                         Case{"Rate10000", Shape::kRate, 10000},
                                         Case{"Blackhole", Shape::kBlackhole, 0},
                                         Case{"Loss2Percent", Shape::kLoss, 0},
                                         Case{"Delay200", Shape::kDelay, 0}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Two rigs at once get their own addresses; a rig leaves nothing behind, its nginx included.
TEST(NetRigLifetime, RigsAreSeparateAndRemoveEverything) {
  if (!NetRig::Unavailable().empty())
    GTEST_SKIP() << NetRig::Unavailable();
  std::string name, interface;
  {
    NetRig first, second;
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(first.peer_address(), second.peer_address());
    EXPECT_NE(first.name(), second.name());
    ASSERT_TRUE(first.SetDelay(20)) << first.error();
    ASSERT_TRUE(first.SetRate(1000)) << first.error();
    NginxServer nginx;
    if (NginxServer::Available()) {
      ASSERT_TRUE(first.StartNginx(&nginx)) << nginx.error_log();
      EXPECT_EQ(nginx.Url(), "rtmp://" + first.peer_address() + ":" + std::to_string(nginx.port()) +
                                 "/live/test");
    }
    name = first.name();
    interface = first.host_interface();
  }
  struct stat info;
  EXPECT_NE(stat(("/run/netns/" + name).c_str(), &info), 0) << name << " is left";
  EXPECT_EQ(if_nametoindex(interface.c_str()), 0u) << interface << " is left";
}

}  // namespace
