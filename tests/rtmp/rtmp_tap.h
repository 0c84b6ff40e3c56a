// Copyright the Velmora authors.
// RtmpTap: a relay on 127.0.0.1 between an RTMP client and a server that keeps every byte the
// client sent, connection by connection, so a test can check the messages that reached the server
// in the order they were sent. One thread serves the listener and every relayed pair. When either
// side of a pair closes, the other is closed too; when the server does not accept, the client's
// connection is closed at once (as a dead server's would be refused).
//
// ParseClientMessages turns what a client sent (handshake C0, C1, C2, then chunks) back into RTMP
// messages.

#ifndef TESTS_RTMP_RTMP_TAP_H_
#define TESTS_RTMP_RTMP_TAP_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RtmpMessage {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  uint32_t stream_id = 0;
  std::vector<uint8_t> body;
};

// The messages of a client's byte stream; |error| receives the first parse fault (a torn last
// message just ends the list).
std::vector<RtmpMessage> ParseClientMessages(const std::vector<uint8_t>& bytes, std::string* error);

class RtmpTap {
 public:
  explicit RtmpTap(int server_port);
  ~RtmpTap();
  RtmpTap(const RtmpTap&) = delete;
  RtmpTap& operator=(const RtmpTap&) = delete;

  bool Start();
  int port() const { return port_; }
  std::string Url(const std::string& stream = "test") const;

  // Number of client connections accepted so far.
  size_t SessionCount();
  // What the client of connection |index| sent so far, as messages (media and commands).
  std::vector<RtmpMessage> Messages(size_t index, std::string* error = nullptr);

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    size_t session = 0;
  };
  void Serve();

  const int server_port_;
  int port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;                             // guards sessions_
  std::vector<std::vector<uint8_t>> sessions_;  // client bytes per connection
};

#endif  // TESTS_RTMP_RTMP_TAP_H_
