// Copyright the Velmora authors.

#include "engine/output/rtmp_connection.h"

#include <fcntl.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/media_clock.h"
#include "base/tick_count.h"
#include "engine/output/tls_client.h"

namespace {

// librtmp stores the option values' pointers, not copies: they must outlive every RTMP object.
char kSwfUrlName[] = "swfUrl";
char kSwfUrl[] = "http://localhost/librtmp.swf";
char kPageUrlName[] = "pageUrl";
char kPageUrl[] = "http://localhost/librtmp.html";

constexpr int kBufferMs = 300;
constexpr int kMessageChannel = 4;
// Protocol control messages travel on chunk stream 2.
constexpr int kControlChannel = 2;
// Slice of the wait for room in the socket's send buffer, between looks at the link's evidence.
constexpr int kRoomPollMs = 100;
// Messages of the server taken in one CheckLink at most, so that a chatty server cannot hold up
// the sends.
constexpr int kMaxMessagesPerCheck = 32;
// Slice of the wait for a TCP connection, so that a broken link is noticed soon.
constexpr int kConnectPollMs = 50;

void SetOpt(RTMP* rtmp, char* name, size_t name_length, char* value, size_t value_length) {
  AVal option{name, static_cast<int>(name_length)};
  AVal argument{value, static_cast<int>(value_length)};
  RTMP_SetOpt(rtmp, &option, &argument);
}

timeval Timeval(int ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// Why an attempt failed whose peer said nothing in time.
std::string NoAnswerText() {
  return "no answer within " + std::to_string(RtmpConnection::kAttemptTimeoutMs / 1000) + " s";
}

// Milliseconds left of an attempt that started at |attempt_start| (0 when none).
int AttemptMsLeft(uint32_t attempt_start) {
  const uint32_t spent = base::TickCount() - attempt_start;
  return spent >= static_cast<uint32_t>(RtmpConnection::kAttemptTimeoutMs)
             ? 0
             : RtmpConnection::kAttemptTimeoutMs - static_cast<int>(spent);
}

// Waits until the non-blocking connect on |fd| finished; 0 when it succeeded, else the errno
// (ETIMEDOUT when the attempt's time is up, ECANCELED when the link was broken meanwhile).
int FinishConnect(int fd, CLinkBreaker* breaker, uint32_t attempt_start) {
  for (;;) {
    if (breaker && breaker->broken())
      return ECANCELED;
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, kConnectPollMs);
    if (ready < 0 && errno != EINTR)
      return errno;
    if (ready > 0) {
      int error = 0;
      socklen_t length = sizeof(error);
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
      return error;
    }
    if (AttemptMsLeft(attempt_start) == 0)
      return ETIMEDOUT;
  }
}

// librtmp's own error messages (it writes them to standard error unless given a callback). While
// a thread connects, they are kept for that thread, so that the reason it failed can be logged;
// any other message is dropped. Only librtmp's error level reaches the callback.
thread_local std::string* t_rtmp_messages = nullptr;

void KeepRtmpMessage(int level, const char* format, va_list args) {
  if (level > RTMP_LOGERROR || t_rtmp_messages == nullptr)
    return;
  char line[512];
  std::vsnprintf(line, sizeof(line), format, args);
  if (!t_rtmp_messages->empty())
    *t_rtmp_messages += "; ";
  *t_rtmp_messages += line;
}

void InstallRtmpLogCallback() {
  static std::once_flag once;
  std::call_once(once, [] { RTMP_LogSetCallback(&KeepRtmpMessage); });
}

// Shuts a connection attempt's socket down when its time is up, so that librtmp's blocking reads
// and writes of the handshake and the commands return at once. Keeps a duplicate of the socket:
// librtmp may close its own descriptor on a failure while the watchdog still runs, and the number
// may then name another file. Ended (and joined) by its destructor.
class AttemptWatchdog {
 public:
  AttemptWatchdog(int fd, int limit_ms) : fd_(fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    if (fd_ >= 0)
      thread_ = std::thread([this, limit_ms] { Watch(limit_ms); });
  }
  ~AttemptWatchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      close(fd_);
  }
  AttemptWatchdog(const AttemptWatchdog&) = delete;
  AttemptWatchdog& operator=(const AttemptWatchdog&) = delete;

  // False when no watchdog could be set up (no descriptor left).
  bool armed() const { return fd_ >= 0; }
  bool expired() const { return expired_.load(); }

 private:
  void Watch(int limit_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (wake_.wait_for(hold, std::chrono::milliseconds(limit_ms), [this] { return done_; }))
      return;
    expired_.store(true);
    shutdown(fd_, SHUT_RDWR);
  }

  const int fd_;
  std::mutex mutex_;  // guards done_
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> expired_{false};
  std::thread thread_;
};

// A protocol control message's body: a 32-bit big-endian value behind room for the chunk header.
struct ControlBody {
  uint8_t area[RTMP_MAX_HEADER_SIZE + 4];
  uint8_t* body() { return area + RTMP_MAX_HEADER_SIZE; }
};

}  // namespace

CLinkBreaker::~CLinkBreaker() {
  Unwatch();
}

void CLinkBreaker::Reset() {
  broken_.store(false);
}

bool CLinkBreaker::Watch(int fd) {
  base::AutoLock hold(lock_);
  if (watched_ >= 0)
    close(watched_);
  watched_ = -1;
  if (broken_.load())
    return false;
  watched_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return watched_ >= 0;
}

void CLinkBreaker::Unwatch() {
  base::AutoLock hold(lock_);
  if (watched_ >= 0)
    close(watched_);
  watched_ = -1;
}

void CLinkBreaker::Break() {
  base::AutoLock hold(lock_);
  broken_.store(true);
  if (watched_ >= 0)
    shutdown(watched_, SHUT_RDWR);
}

RtmpConnection::RtmpConnection(CLinkBreaker* breaker) : breaker_(breaker) {
  Create();
}

RtmpConnection::~RtmpConnection() {
  Destroy();
}

void RtmpConnection::Create() {
  rtmp_ = RTMP_Alloc();
  if (!rtmp_)
    return;
  RTMP_Init(rtmp_);
  RTMP_SetBufferMS(rtmp_, kBufferMs);
}

void RtmpConnection::Destroy() {
  if (rtmp_) {
    Close();
    RTMP_Free(rtmp_);
    rtmp_ = nullptr;
  }
  url_copy_.reset();  // only now: the RTMP object pointed into it
  tls_.reset();       // only now: the session that used its credentials has ended
}

bool RtmpConnection::Connect(const std::string& url) {
  InstallRtmpLogCallback();
  std::string messages;
  t_rtmp_messages = &messages;
  failure_.clear();
  dead_evidence_.clear();
  attempt_timed_out_ = false;
  const bool connected = ConnectSteps(url);
  t_rtmp_messages = nullptr;
  if (!connected && attempt_timed_out_) {
    // Whatever step was waiting failed only because the watchdog cut it short.
    failure_ = NoAnswerText();
    return false;
  }
  // librtmp may write the address, with its key, into its messages: every address in them is
  // masked where it stands, and nothing else is touched (a key may well be a word of the text).
  if (!connected && !messages.empty())
    failure_ += " (librtmp: " + base::MaskUrlsInText(messages) + ")";
  return connected;
}

bool RtmpConnection::ConnectSteps(const std::string& url) {
  // An RTMP object keeps parts of the first URL it was set up from (its tcUrl points into that
  // URL's copy and is not replaced by a later RTMP_SetupURL): every URL gets a fresh object.
  if (url_copy_) {
    Destroy();
    Create();
  }
  if (!rtmp_) {
    failure_ = "out of memory";
    return false;
  }
  bytes_written_ = 0;
  url_copy_.reset(new char[url.size() + 1]);
  std::memcpy(url_copy_.get(), url.c_str(), url.size() + 1);
  SetOpt(rtmp_, kSwfUrlName, sizeof(kSwfUrlName) - 1, kSwfUrl, sizeof(kSwfUrl) - 1);
  SetOpt(rtmp_, kPageUrlName, sizeof(kPageUrlName) - 1, kPageUrl, sizeof(kPageUrl) - 1);
  if (RTMP_SetupURL(rtmp_, url_copy_.get()) <= 0) {
    failure_ = "not an RTMP address";
    return false;
  }
  // rtmps is TLS of our own (the certificate checked), never librtmp's, which checks nothing:
  // librtmp is told to speak plain RTMP and is handed the checked session to speak it over. No
  // other variant (tunnelled, encrypted the old way) is published to.
  const bool tls = rtmp_->Link.protocol == RTMP_PROTOCOL_RTMPS;
  if (!tls && rtmp_->Link.protocol != RTMP_PROTOCOL_RTMP) {
    failure_ = "only rtmp and rtmps addresses are published to";
    return false;
  }
  rtmp_->Link.protocol &= ~RTMP_FEATURE_SSL;
  RTMP_EnableWrite(rtmp_);
  const uint32_t attempt_start = base::TickCount();
  const int fd = OpenSocket(attempt_start);
  if (fd < 0)
    return false;
  AttemptWatchdog watchdog(fd, AttemptMsLeft(attempt_start));
  if (!watchdog.armed()) {
    failure_ = std::string("cannot watch the connection: ") + std::strerror(errno);
    return false;
  }
  const bool ok = ConnectOverSocket(fd, tls);
  attempt_timed_out_ = watchdog.expired();
  if (!ok || attempt_timed_out_)
    return false;
  // Reads of what the server sends while publishing wait at most this long for the rest of a
  // message that began to arrive.
  timeval receive = Timeval(kAttemptTimeoutMs);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
  verdict_.Reset(AckWindowBytes(), base::ProcessMs());
  if (SendWindowAcknowledgementSize() != 1) {
    failure_ = "the link broke after the server accepted the stream";
    return false;
  }
  return true;
}

bool RtmpConnection::ConnectOverSocket(int fd, bool tls) {
  if (tls) {
    const std::string host(rtmp_->Link.hostname.av_val,
                           static_cast<size_t>(rtmp_->Link.hostname.av_len));
    if (!tls_)
      tls_ = std::make_unique<TlsClient>();
    gnutls_session_t session = tls_->Connect(fd, host, ca_file_, &failure_);
    if (!session)
      return false;
    // librtmp reads and writes through the session from now on, and ends it in RTMP_Close.
    rtmp_->m_sb.sb_ssl = session;
  }
  rtmp_->m_bSendCounter = 1;  // as RTMP_Connect does between its two halves
  if (RTMP_Connect1(rtmp_, nullptr) <= 0) {
    failure_ = "the RTMP handshake or connect command failed";
    return false;
  }
  if (RTMP_ConnectStream(rtmp_, 0) <= 0) {
    failure_ = "the server did not accept the stream";
    return false;
  }
  return true;
}

int RtmpConnection::OpenSocket(uint32_t attempt_start) {
  if (rtmp_->Link.hostname.av_len <= 0 || rtmp_->Link.socksport != 0) {
    failure_ = rtmp_->Link.socksport != 0 ? "a SOCKS proxy is not supported" : "no host";
    return -1;
  }
  const std::string host(rtmp_->Link.hostname.av_val,
                         static_cast<size_t>(rtmp_->Link.hostname.av_len));
  const std::string port = std::to_string(rtmp_->Link.port);
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0 || !found) {
    failure_ = "cannot resolve " + host + ": " + gai_strerror(resolved);
    return -1;
  }
  int fd = -1;
  int error = 0;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // Sized before the connection exists, so that the buffer holds from the first byte on.
    if (const int send_buffer = SendBufferBytes(); send_buffer > 0)
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer));
    error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS)
      error = FinishConnect(fd, breaker_, attempt_start);
    if (error != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    failure_ = error == ETIMEDOUT
                   ? NoAnswerText()
                   : "TCP connection to " + host + ":" + port + " failed: " + std::strerror(error);
    return -1;
  }

  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The attempt's watchdog bounds the handshake; these bound each wait as a second line.
  timeval receive = Timeval(kAttemptTimeoutMs);
  timeval send = Timeval(kSendTimeoutMs);
  int on = 1;
  unsigned int user_timeout_ms = kSendTimeoutMs;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof(user_timeout_ms));
  // From here librtmp owns the socket and closes it in RTMP_Close.
  rtmp_->m_sb.sb_socket = fd;
  if (breaker_ && !breaker_->Watch(fd)) {
    failure_ = "publishing was stopped";
    return -1;
  }
  return fd;
}

int RtmpConnection::Send(uint8_t* body,
                         uint32_t size,
                         uint32_t headroom,
                         uint8_t message_type,
                         uint32_t timestamp_ms) {
  static_assert(kChunkHeaderRoom == RTMP_MAX_HEADER_SIZE, "librtmp's largest chunk header");
  if (!rtmp_ || !body)
    return 0;
  RTMPPacket packet;
  RTMPPacket_Reset(&packet);
  const bool in_place = SendsInPlace(headroom);
  if (in_place) {
    packet.m_body = reinterpret_cast<char*>(body);
  } else {
    if (!RTMPPacket_Alloc(&packet, size))
      return 0;
    std::memcpy(packet.m_body, body, size);
  }
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_packetType = message_type;
  packet.m_nChannel = kMessageChannel;
  packet.m_nTimeStamp = timestamp_ms;
  packet.m_nInfoField2 = rtmp_->m_stream_id;
  packet.m_hasAbsTimestamp = 0;
  packet.m_nBodySize = size;
  int result = WaitForRoom() ? RTMP_SendPacket(rtmp_, &packet, 0) : 0;
  if (result > 0)
    bytes_written_ += size;
  // librtmp keeps a copy of the packet's fields per channel (for header compression) but never
  // its body; the body is ours or freed here.
  if (!in_place)
    RTMPPacket_Free(&packet);
  return result > 0 ? 1 : 0;
}

int64_t RtmpConnection::StreamBytes(int ms) const {
  return static_cast<int64_t>(stream_kbps_) * 1000 / 8 * ms / 1000;
}

int64_t RtmpConnection::AckWindowBytes() const {
  return std::max<int64_t>(StreamBytes(kAckWindowMs), kMinAckWindowBytes);
}

int RtmpConnection::SendBufferBytes() const {
  if (stream_kbps_ <= 0)
    return 0;
  return static_cast<int>(
      std::clamp<int64_t>(StreamBytes(kSendBufferMs), kMinSendBufferBytes, INT32_MAX / 2));
}

int RtmpConnection::SendWindowAcknowledgementSize() {
  ControlBody control;
  AMF_EncodeInt32(reinterpret_cast<char*>(control.body()),
                  reinterpret_cast<char*>(control.body()) + 4, static_cast<int>(AckWindowBytes()));
  RTMPPacket packet;
  RTMPPacket_Reset(&packet);
  packet.m_body = reinterpret_cast<char*>(control.body());
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_packetType = RTMP_PACKET_TYPE_SERVER_BW;  // Window Acknowledgement Size
  packet.m_nChannel = kControlChannel;
  packet.m_nInfoField2 = 0;
  packet.m_nBodySize = 4;
  return RTMP_SendPacket(rtmp_, &packet, 0) > 0 ? 1 : 0;
}

bool RtmpConnection::ReadServerMessages(int64_t now_ms) {
  for (int i = 0; i < kMaxMessagesPerCheck; ++i) {
    if (!RTMP_IsConnected(rtmp_))
      return false;
    // Bytes librtmp (or the TLS session under it) read ahead count as readable too.
    bool readable = rtmp_->m_sb.sb_size > 0;
    if (!readable && rtmp_->m_sb.sb_ssl)
      readable = gnutls_record_check_pending(static_cast<gnutls_session_t>(rtmp_->m_sb.sb_ssl)) > 0;
    if (!readable) {
      pollfd p{rtmp_->m_sb.sb_socket, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0)
        return true;
    }
    RTMPPacket packet;
    std::memset(&packet, 0, sizeof(packet));
    if (!RTMP_ReadPacket(rtmp_, &packet))
      return false;
    // A message in several chunks: librtmp keeps the part read so far with its channel.
    if (!RTMPPacket_IsReady(&packet))
      continue;
    if (packet.m_packetType == RTMP_PACKET_TYPE_BYTES_READ_REPORT && packet.m_nBodySize >= 4) {
      verdict_.OnAcknowledgement(static_cast<uint32_t>(AMF_DecodeInt32(packet.m_body)),
                                 bytes_written_, now_ms);
    }
    // Pings, chunk sizes and the like are answered or taken into account as librtmp does; a
    // server's request to close closes the link.
    RTMP_ClientPacket(rtmp_, &packet);
    RTMPPacket_Free(&packet);
  }
  return true;
}

bool RtmpConnection::CheckLink(int64_t now_ms) {
  if (!dead_evidence_.empty())
    return false;
  if (!rtmp_ || !RTMP_IsConnected(rtmp_) || !ReadServerMessages(now_ms) ||
      !RTMP_IsConnected(rtmp_)) {
    dead_evidence_ = "the server closed the connection or sent what could not be read";
    return false;
  }
  LinkSample sample;
  if (!Query(&sample))
    return true;
  return !verdict_.Dead(sample, now_ms, &dead_evidence_);
}

bool RtmpConnection::WaitForRoom() {
  for (;;) {
    pollfd p{rtmp_->m_sb.sb_socket, POLLOUT, 0};
    const int ready = poll(&p, 1, kRoomPollMs);
    // Room, or an error the send itself reports.
    if (ready != 0 && (ready > 0 || errno != EINTR))
      return true;
    if (breaker_ && breaker_->broken())
      return false;
    if (!CheckLink(base::ProcessMs()))
      return false;
  }
}

bool RtmpConnection::Query(LinkSample* sample) const {
  if (!rtmp_ || rtmp_->m_sb.sb_socket < 0)
    return false;
  return QueryTcpLink(rtmp_->m_sb.sb_socket, bytes_written_, sample);
}

void RtmpConnection::Close() {
  if (breaker_)
    breaker_->Unwatch();
  if (rtmp_)
    RTMP_Close(rtmp_);
}

ScopedSigpipeBlock::ScopedSigpipeBlock() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old_mask_);
  was_blocked_ = sigismember(&old_mask_, SIGPIPE) == 1;
}

ScopedSigpipeBlock::~ScopedSigpipeBlock() {
  if (!was_blocked_)
    ConsumePending();
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

bool ScopedSigpipeBlock::ConsumePending() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  bool taken = false;
  timespec zero{0, 0};
  while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE)
    taken = true;
  return taken;
}
