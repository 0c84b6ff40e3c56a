// Copyright the Velmora authors.

#include "tests/rtmp/rtmp_tap.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {

// Bytes skipped before chunk parsing starts: C0 is one version byte and C1 and C2 are 1536 bytes
// each, so the first chunk begins at offset 3073.
constexpr size_t kHandshakeBytes = 1 + 1536 + 1536;  // C0, C1, C2

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// Reads n bytes as a big-endian number, e.g. bytes 00 01 00 with n 3 give 256; n above 4 would
// shift bits out of the 32-bit result.
uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Fields seen last on each chunk stream id are kept so that headers with fmt 1 to 3 can inherit
// them, and a body that spans several chunks is joined until its length is reached. A torn header
// or chunk ends the list without an error; only message types outside 1..22 are reported.
std::vector<RtmpMessage> ParseClientMessages(const std::vector<uint8_t>& bytes,
                                             std::string* error) {
  // Header state last seen on one chunk stream; partial holds the body bytes of a message still
  // being joined.
  struct Stream {
    uint32_t timestamp = 0;
    uint32_t delta = 0;
    uint32_t length = 0;
    uint8_t type = 0;
    uint32_t stream_id = 0;
    bool extended = false;
    std::vector<uint8_t> partial;
  };
  std::vector<RtmpMessage> messages;
  std::map<uint32_t, Stream> streams;
  // Maximum chunk payload until the client sends a type 1 message that changes it.
  size_t chunk_size = 128;
  size_t p = kHandshakeBytes;
  const size_t n = bytes.size();
  auto fail = [&](const std::string& why) {
    if (error && error->empty())
      *error = why + " at byte " + std::to_string(p);
  };
  while (p < n) {
    const size_t start = p;
    // The top two bits choose the message header format and the low six bits give the chunk stream
    // id, where 0 and 1 mean one or two more id bytes follow.
    const uint8_t fmt = bytes[p] >> 6;
    uint32_t csid = bytes[p] & 0x3F;
    ++p;
    if (csid == 0) {
      if (p + 1 > n)
        break;
      csid = 64 + bytes[p];
      p += 1;
    } else if (csid == 1) {
      if (p + 2 > n)
        break;
      // Two id bytes, low byte first, plus 64; e.g. 0x10 then 0x01 give 64 + 16 + 256 = 336.
      csid = 64 + bytes[p] + 256u * bytes[p + 1];
      p += 2;
    }
    // Message header size for each fmt: 0 carries timestamp, length, type and stream id, 1 leaves
    // out the stream id, 2 keeps only the timestamp delta and 3 carries nothing.
    static const size_t kHeader[] = {11, 7, 3, 0};
    if (p + kHeader[fmt] > n)
      break;
    // operator[] gives a zeroed entry to a chunk stream whose first chunk uses a compressed
    // header.
    Stream& s = streams[csid];
    uint32_t field = 0;
    if (fmt <= 2)
      field = Be(&bytes[p], 3);
    if (fmt <= 1) {
      s.length = Be(&bytes[p + 3], 3);
      s.type = bytes[p + 6];
    }
    if (fmt == 0)
      s.stream_id = bytes[p + 7] | (bytes[p + 8] << 8) | (bytes[p + 9] << 16) |
                    (static_cast<uint32_t>(bytes[p + 10]) << 24);
    p += kHeader[fmt];
    if (fmt <= 2)
      s.extended = field == 0xFFFFFF;
    if (s.extended) {
      if (p + 4 > n)
        break;
      if (fmt <= 2)
        field = Be(&bytes[p], 4);
      p += 4;
    }
    // Timestamps move only on the first chunk of a message. fmt 0 sets them, 1 and 2 add the delta
    // and remember it, and 3 adds the remembered delta; e.g. delta 40 at 1000 gives 1040, then a
    // fmt 3 message gives 1080.
    if (s.partial.empty()) {
      if (fmt == 0) {
        s.timestamp = field;
        s.delta = 0;
      } else if (fmt <= 2) {
        s.delta = field;
        s.timestamp += field;
      } else {
        s.timestamp += s.delta;
      }
    }
    // A chunk carries at most chunk_size bytes and never more than the message still lacks; e.g.
    // length 300 with size 128 takes 128, 128, then 44.
    const size_t want = std::min<size_t>(chunk_size, s.length - s.partial.size());
    if (p + want > n) {
      p = start;
      break;
    }
    s.partial.insert(s.partial.end(), bytes.begin() + p, bytes.begin() + p + want);
    p += want;
    if (s.partial.size() == s.length) {
      RtmpMessage m;
      m.type = s.type;
      m.timestamp = s.timestamp;
      m.stream_id = s.stream_id;
      m.body = std::move(s.partial);
      // A moved-from vector is valid but unspecified; clear makes sure the next chunk on this
      // stream starts a new message.
      s.partial.clear();
      // The new chunk size applies to the chunks that follow, with the top bit masked off.
      if (m.type == 1 && m.body.size() >= 4)
        chunk_size = Be(m.body.data(), 4) & 0x7FFFFFFF;
      // Unknown types are reported but still returned.
      if (m.type == 0 || m.type > 22)
        fail("message type " + std::to_string(m.type));
      messages.push_back(std::move(m));
    }
  }
  return messages;
}

RtmpTap::RtmpTap(int server_port) : server_port_(server_port) {}

// The stop flag is set first so that Serve leaves its loop within one 50 ms poll, and the join
// comes before the listener it polls is closed.
RtmpTap::~RtmpTap() {
  stop_.store(true);
  if (thread_.joinable())
    thread_.join();
  if (listener_ >= 0)
    close(listener_);
}

// Binds to a free loopback port, reads the chosen port back for Url and port(), then starts the
// relay thread; a failed bind or listen returns false before any thread exists.
bool RtmpTap::Start() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 16) != 0)
    return false;
  socklen_t length = sizeof(address);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread(&RtmpTap::Serve, this);
  return true;
}

std::string RtmpTap::Url(const std::string& stream) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

size_t RtmpTap::SessionCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return sessions_.size();
}

// Copies the session under the lock and parses outside it, so the relay thread can keep appending
// meanwhile.
std::vector<RtmpMessage> RtmpTap::Messages(size_t index, std::string* error) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= sessions_.size())
      return {};
    bytes = sessions_[index];
  }
  return ParseClientMessages(bytes, error);
}

// Entry 0 of fds is the listener and entries 1+2i and 2+2i belong to pairs[i].
void RtmpTap::Serve() {
  std::vector<Pair> pairs;
  uint8_t buffer[65536];
  while (!stop_.load()) {
    std::vector<pollfd> fds;
    fds.push_back({listener_, POLLIN, 0});
    for (const Pair& pair : pairs) {
      fds.push_back({pair.client, POLLIN, 0});
      fds.push_back({pair.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 50) <= 0)
      continue;
    const size_t polled = pairs.size();  // a pair accepted below has no poll result yet
    if (fds[0].revents & POLLIN) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(server_port_);
        // A session is recorded even when connect fails, so SessionCount also counts clients that
        // were refused.
        std::lock_guard<std::mutex> hold(lock_);
        sessions_.emplace_back();
        if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
          close(server);
          close(client);
        } else {
          pairs.push_back({client, server, sessions_.size() - 1});
        }
      }
    }
    std::vector<Pair> alive;
    for (size_t i = 0; i < pairs.size(); ++i) {
      Pair& pair = pairs[i];
      bool open = true;
      // A pair accepted in this round has no poll entries and counts as having no events.
      const short client_events = i < polled ? fds[1 + 2 * i].revents : 0;
      const short server_events = i < polled ? fds[2 + 2 * i].revents : 0;
      // POLLHUP and POLLERR also lead to a read, whose zero or negative result closes the pair.
      if (client_events & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = read(pair.client, buffer, sizeof(buffer));
        if (got <= 0) {
          open = false;
        } else {
          {
            std::lock_guard<std::mutex> hold(lock_);
            // Bytes are recorded before forwarding, so the record holds what the client sent even
            // when forwarding fails.
            sessions_[pair.session].insert(sessions_[pair.session].end(), buffer, buffer + got);
          }
          // A short or failed send closes the pair; MSG_NOSIGNAL turns a write to a closed peer
          // into an error instead of SIGPIPE.
          open = send(pair.server, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) == got;
        }
      }
      if (open && (server_events & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = read(pair.server, buffer, sizeof(buffer));
        // Server bytes are forwarded but never recorded.
        open = got > 0 && send(pair.client, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) == got;
      }
      if (open) {
        alive.push_back(pair);
      } else {
        close(pair.client);
        close(pair.server);
      }
    }
    // Closed pairs drop out and the rest keep their order.
    pairs.swap(alive);
  }
  for (const Pair& pair : pairs) {
    close(pair.client);
    close(pair.server);
  }
}
