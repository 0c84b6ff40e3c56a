// Copyright the Velmora authors.

#include "engine/output/link_sample.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A connected pair of TCP sockets on the loopback interface.
struct TcpPair {
  // Both descriptors stay -1 when setup fails, so each test checks receiver before relying on the
  // pair.
  int sender = -1;
  int receiver = -1;
  TcpPair() {
    // Binding to port 0 lets the kernel pick a free port; getsockname reads it back so that
    // connect can reach it.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(listener);
      return;
    }
    sender = socket(AF_INET, SOCK_STREAM, 0);
    // With a backlog of 1, connect on loopback completes before accept is called. Closing the
    // listener afterwards leaves the accepted connection open.
    if (connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
      receiver = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~TcpPair() {
    if (sender >= 0)
      close(sender);
    if (receiver >= 0)
      close(receiver);
  }
};

TEST(LinkSampleTest, AccountsForEveryByteWrittenUntilThePeerHasItAll) {
  TcpPair pair;
  ASSERT_GE(pair.receiver, 0);
  // More than the receiver's window takes at once, so that some bytes wait unsent.
  const std::vector<char> bytes(256 * 1024, 'x');
  int64_t written = 0;
  timeval wait{0, 200000};
  // The 200 ms send timeout makes send give up once the socket buffers are full instead of
  // blocking. The loop then stops, and written counts only the bytes the kernel took.
  setsockopt(pair.sender, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
  while (written < static_cast<int64_t>(bytes.size())) {
    const ssize_t n = send(pair.sender, bytes.data() + written, bytes.size() - written, 0);
    if (n <= 0)
      break;
    written += n;
  }
  LinkSample sample;
  // The count handed in comes back as bytes_written.
  ASSERT_TRUE(QueryTcpLink(pair.sender, written, &sample));
  EXPECT_EQ(sample.bytes_written, written);
  ASSERT_GE(sample.bytes_acked, 0);
  ASSERT_GE(sample.unsent_bytes, 0);
  ASSERT_GE(sample.in_flight_bytes, 0);
  // Every byte is acknowledged, on the wire or still in the socket.
  EXPECT_EQ(sample.bytes_acked + sample.in_flight_bytes + sample.unsent_bytes, written);

  std::vector<char> sink(64 * 1024);
  int64_t read_total = 0;
  // Reading everything lets the receiver acknowledge every byte. Those acknowledgements reach the
  // sender asynchronously, so the loop below polls every 5 ms for up to 5 s.
  while (read_total < written) {
    const ssize_t n = recv(pair.receiver, sink.data(), sink.size(), 0);
    ASSERT_GT(n, 0);
    read_total += n;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    ASSERT_TRUE(QueryTcpLink(pair.sender, written, &sample));
    if (sample.bytes_acked == written)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(sample.bytes_acked, written);
  EXPECT_EQ(sample.unsent_bytes, 0);
  EXPECT_EQ(sample.in_flight_bytes, 0);
  EXPECT_GE(sample.rtt_ms, 0);
  EXPECT_GT(sample.delivery_rate_bps, 0);
}

TEST(LinkSampleTest, RefusesWhatIsNotATcpSocket) {
  LinkSample sample;
  sample.bytes_written = 7;
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // A pipe, a negative descriptor and a null output each return false, and the sample keeps its
  // bytes_written of 7.
  EXPECT_FALSE(QueryTcpLink(pipe_ends[0], 1, &sample));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  EXPECT_FALSE(QueryTcpLink(-1, 1, &sample));
  TcpPair pair;
  EXPECT_FALSE(QueryTcpLink(pair.sender, 1, nullptr));
  EXPECT_EQ(sample.bytes_written, 7);  // untouched
}

}  // namespace
