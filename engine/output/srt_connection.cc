// Copyright the Velmora authors.

#include "engine/output/srt_connection.h"

#include <netdb.h>
#include <srt/srt.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/tick_count.h"
#include "engine/output/publish_address.h"
#include "engine/output/rtmp_connection.h"

namespace {

// Upper bounds for the query values, checked in ParseSrtOptions; the refusal messages repeat them
// as literal text, so a change here must be made there too.
constexpr int kMaxLatencyMs = 60000;
constexpr size_t kMinPassphrase = 10;
constexpr size_t kMaxPassphrase = 79;
constexpr size_t kMaxStreamId = 512;

// Value of one hex digit in either case, 0 to 15, or -1 for any other character; PercentDecode
// rejects on a negative result.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// |text| with "%XX" escapes decoded; false for a broken escape.
bool PercentDecode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // A '%' needs two hex digits after it: "%2" at the end, or "%zz", makes the whole decode fail.
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
      return false;
    // Worked example: "%23" gives 2 * 16 + 3 = 35, the byte '#'.
    out->push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
    i += 2;
  }
  return true;
}

// Sets the reason and returns nothing, so each check in ParseSrtOptions can end with one return
// statement.
std::optional<SrtOptions> Refuse(std::string* reason, const std::string& why) {
  *reason = why;
  return std::nullopt;
}

// libsrt's own messages (it writes them to standard error otherwise): into this module's log at
// the debug level, any address in them masked. Our own messages say why a link failed.
void ForwardLibraryLog(void*, int, const char*, int, const char* area, const char* message) {
  // The check comes before building the string, so the concatenation and masking cost nothing
  // while debug logging is off. A null area or message is logged as empty.
  if (base::LogEnabled(base::kLogDebug)) {
    base::Log(
        base::kLogDebug, "srt",
        base::MaskUrlsInText(std::string(area ? area : "") + ": " + (message ? message : "")));
  }
}

void StartLibrary() {
  // call_once makes concurrent first Connects set up libsrt just once. The handler and flags are
  // installed before srt_startup.
  static std::once_flag started;
  std::call_once(started, [] {
    srt_setloghandler(nullptr, &ForwardLibraryLog);
    srt_setlogflags(SRT_LOGF_DISABLE_TIME | SRT_LOGF_DISABLE_THREADNAME | SRT_LOGF_DISABLE_EOL);
    srt_startup();
  });
}

template <typename T>
bool SetFlag(int socket, SRT_SOCKOPT option, const T& value) {
  // libsrt sees sizeof(T), so the caller's value must have the type the option expects (int, bool,
  // linger).
  return srt_setsockflag(socket, option, &value, sizeof(value)) == 0;
}

bool SetString(int socket, SRT_SOCKOPT option, const std::string& value) {
  return srt_setsockflag(socket, option, value.data(), static_cast<int>(value.size())) == 0;
}

}  // namespace

std::optional<SrtOptions> ParseSrtOptions(const std::string& query, std::string* reason) {
  SrtOptions options;
  size_t pos = 0;
  // Pairs are split on '&'. Empty pairs, as in "a=1&&b=2" or a trailing '&', are skipped. Only the
  // value is percent-decoded, never the name. A name given twice keeps its last value.
  while (pos < query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos)
      end = query.size();
    const std::string pair = query.substr(pos, end - pos);
    pos = end + 1;
    if (pair.empty())
      continue;
    const size_t eq = pair.find('=');
    const std::string name = pair.substr(0, eq);
    std::string value;
    // A pair without '=' takes the whole pair as its name and is refused, so "passphrase" alone
    // fails rather than being ignored.
    if (eq == std::string::npos || !PercentDecode(pair.substr(eq + 1), &value))
      return Refuse(reason, "the SRT parameter '" + name + "' has no value or a broken %-escape");
    if (name == "streamid") {
      if (value.size() > kMaxStreamId)
        return Refuse(reason, "the stream id is longer than 512 bytes");
      options.stream_id = value;
    } else if (name == "passphrase") {
      if (value.size() < kMinPassphrase || value.size() > kMaxPassphrase)
        return Refuse(reason, "the passphrase must have 10 to 79 characters");
      options.passphrase = value;
    } else if (name == "latency") {
      int latency = -1;
      // from_chars must use the whole value: "200" passes, "200ms" or an empty value fails. A
      // negative number parses, then fails the range check.
      const auto [end_of_number, error] =
          std::from_chars(value.data(), value.data() + value.size(), latency);
      if (error != std::errc() || end_of_number != value.data() + value.size() || latency < 0 ||
          latency > kMaxLatencyMs) {
        return Refuse(reason, "the latency must be a number of ms from 0 to 60000");
      }
      options.latency_ms = latency;
    } else if (name == "mode") {
      // Nothing is stored for mode; it is only checked to be "caller".
      if (value != "caller")
        return Refuse(reason, "only the caller mode is published in (mode=caller)");
    } else {
      return Refuse(reason, "unknown SRT parameter '" + name +
                                "': only streamid, passphrase, latency and mode=caller are taken");
    }
  }
  return options;
}

SrtConnection::SrtConnection(CLinkBreaker* breaker) : breaker_(breaker) {}

SrtConnection::~SrtConnection() {
  Close();
}

bool SrtConnection::Broken() const {
  // A null breaker never counts as broken.
  return breaker_ && breaker_->broken();
}

void SrtConnection::WaitForEvents(int events) {
  if (epoll_ < 0)
    return;
  SRT_EPOLL_EVENT ready[1];
  // The subscription is reset to |events| on every call. The ready list is discarded: each caller
  // re-reads the socket state itself.
  srt_epoll_update_usock(epoll_, socket_, &events);
  srt_epoll_uwait(epoll_, ready, 1, kPollMs);
}

bool SrtConnection::Configure(const SrtOptions& options) {
  const linger no_linger{0, 0};
  // The && chain stops at the first refused option, so srt_getlasterror_str still describes that
  // one. Sends and receives are non-blocking, so every wait goes through WaitForEvents slices. An
  // empty stream id or passphrase leaves that option unset.
  const bool ok =
      SetFlag(socket_, SRTO_TRANSTYPE, SRTT_LIVE) && SetFlag(socket_, SRTO_SNDSYN, false) &&
      SetFlag(socket_, SRTO_RCVSYN, false) && SetFlag(socket_, SRTO_LINGER, no_linger) &&
      SetFlag(socket_, SRTO_CONNTIMEO, kConnectTimeoutMs) &&
      SetFlag(socket_, SRTO_LATENCY, options.latency_ms) &&
      (options.stream_id.empty() || SetString(socket_, SRTO_STREAMID, options.stream_id)) &&
      (options.passphrase.empty() || SetString(socket_, SRTO_PASSPHRASE, options.passphrase));
  if (!ok)
    failure_ = std::string("an SRT option was refused: ") + srt_getlasterror_str();
  return ok;
}

void SrtConnection::FailConnect() {
  const int reason = srt_getrejectreason(socket_);
  switch (reason) {
    case SRT_REJ_TIMEOUT:
      failure_ = "no answer from an SRT listener within " +
                 std::to_string(kConnectTimeoutMs / 1000) + " s";
      return;
    case SRT_REJ_BADSECRET:
      failure_ = "the listener refused the passphrase (wrong passphrase)";
      return;
    case SRT_REJ_UNSECURE:
      failure_ =
          "the listener and this caller differ on encryption (a passphrase is missing "
          "on one side)";
      return;
    default:
      break;
  }
  // Codes at or above SRT_REJC_PREDEFINED are set by the listener itself, and this code reports
  // them as a refused stream id.
  if (reason >= SRT_REJC_PREDEFINED) {
    failure_ = "the listener refused the stream id (code " + std::to_string(reason) + ")";
    return;
  }
  failure_ = std::string("the listener refused the connection: ") + srt_rejectreason_str(reason);
}

bool SrtConnection::FinishConnect() {
  const uint32_t start = base::TickCount();
  for (;;) {
    if (Broken()) {
      failure_ = "stopped";
      return false;
    }
    const SRT_SOCKSTATUS state = srt_getsockstate(socket_);
    if (state == SRTS_CONNECTED)
      return true;
    // INIT, OPENED and CONNECTING mean the attempt is still running; any other state ends it
    // through FailConnect.
    if (state != SRTS_CONNECTING && state != SRTS_OPENED && state != SRTS_INIT) {
      FailConnect();
      return false;
    }
    // libsrt ends the attempt after kConnectTimeoutMs itself; this bound only guards against a
    // socket that never leaves the connecting state.
    if (base::TickCount() - start >= static_cast<uint32_t>(kConnectTimeoutMs + 1000)) {
      FailConnect();
      return false;
    }
    WaitForEvents(SRT_EPOLL_OUT | SRT_EPOLL_ERR);
  }
}

bool SrtConnection::Connect(const std::string& url) {
  // Any earlier socket is closed before link_failed_ is cleared, so Close still follows the old
  // link's state.
  Close();
  failure_.clear();
  link_failed_ = false;
  std::string reason;
  const std::optional<PublishAddress> address = ParsePublishAddress(url, &reason);
  if (!address || address->scheme != PublishScheme::kSrt) {
    failure_ = address ? "not an srt:// address" : reason;
    return false;
  }
  const std::optional<SrtOptions> options = ParseSrtOptions(address->query, &reason);
  if (!options) {
    failure_ = reason;
    return false;
  }
  StartLibrary();

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // SOCK_DGRAM because SRT runs over UDP. AF_UNSPEC lets both IPv4 and IPv6 addresses be tried in
  // resolver order.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int resolved =
      getaddrinfo(address->host.c_str(), std::to_string(address->port).c_str(), &hints, &found);
  if (resolved != 0 || !found) {
    failure_ = std::string("cannot resolve the host: ") + gai_strerror(resolved);
    return false;
  }
  bool connected = false;
  for (addrinfo* candidate = found; candidate && !connected && !Broken();
       candidate = candidate->ai_next) {
    // Each candidate gets a fresh socket and epoll; this Close releases the previous attempt's.
    Close();
    socket_ = srt_create_socket();
    epoll_ = srt_epoll_create();
    if (socket_ < 0 || epoll_ < 0) {
      failure_ = std::string("no SRT socket: ") + srt_getlasterror_str();
      break;
    }
    const int events = SRT_EPOLL_OUT | SRT_EPOLL_ERR;
    if (!Configure(*options) || srt_epoll_add_usock(epoll_, socket_, &events) != 0)
      break;
    if (srt_connect(socket_, candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) < 0) {
      // Refused here, before anything was sent: libsrt's own error says why.
      failure_ = std::string("cannot connect: ") + srt_getlasterror_str();
      // An immediate refusal moves on to the next address. A refused option or epoll registration
      // stops the whole loop instead.
      continue;
    }
    connected = FinishConnect();
  }
  freeaddrinfo(found);
  if (!connected) {
    // Whatever the last attempt reported, a broken breaker is reported as "stopped".
    if (Broken())
      failure_ = "stopped";
    Close();
  }
  return connected;
}

bool SrtConnection::Begin(const TsStreamInfo& info) {
  if (!connected())
    return false;
  muxer_ = std::make_unique<TsMuxer>();
  // Open already sends the header through WritePacket. A send failure there has set failure_, and
  // that takes precedence over the muxer's own error.
  if (!muxer_->Open(info, &SrtConnection::WritePacket, this, kPayloadBytes)) {
    if (failure_.empty())
      failure_ = muxer_->error();
    muxer_.reset();
    return false;
  }
  return true;
}

int SrtConnection::SendVideo(const uint8_t* data, int size, uint32_t timestamp_ms, bool key) {
  // Before Begin, or after it failed, muxer_ is null and 0 is returned.
  return muxer_ && muxer_->WriteVideo(data, size, timestamp_ms, key) ? 1 : 0;
}

int SrtConnection::SendAudio(const uint8_t* data, int size, uint32_t timestamp_ms) {
  return muxer_ && muxer_->WriteAudio(data, size, timestamp_ms) ? 1 : 0;
}

int SrtConnection::WritePacket(void* opaque, uint8_t* data, int size) {
  // |opaque| is the this pointer passed to the muxer in Begin.
  auto* self = static_cast<SrtConnection*>(opaque);
  return self->SendPayload(data, size) ? size : -EIO;  // AVERROR(EIO)
}

bool SrtConnection::SendPayload(const uint8_t* data, int size) {
  // link_failed_ is sticky: after one failure every later payload is refused untried, until the
  // next Connect.
  if (link_failed_ || socket_ < 0)
    return false;
  const uint32_t start = base::TickCount();
  for (;;) {
    if (Broken()) {
      failure_ = "stopped";
      link_failed_ = true;
      return false;
    }
    // Each TS payload goes out as one message.
    if (srt_sendmsg2(socket_, reinterpret_cast<const char*>(data), size, nullptr) >= 0)
      return true;
    // SRT_EASYNCSND means only that the send buffer is full. Any other error ends the link.
    if (srt_getlasterror(nullptr) != SRT_EASYNCSND) {
      failure_ = std::string("the SRT link broke: ") + srt_getlasterror_str();
      link_failed_ = true;
      return false;
    }
    // The 5000 ms are counted per payload, from its first try.
    if (base::TickCount() - start >= static_cast<uint32_t>(kSendTimeoutMs)) {
      failure_ = "the listener took nothing for " + std::to_string(kSendTimeoutMs / 1000) + " s";
      link_failed_ = true;
      return false;
    }
    WaitForEvents(SRT_EPOLL_OUT | SRT_EPOLL_ERR);
  }
}

void SrtConnection::Close() {
  if (muxer_) {
    // Finish writes the muxer's remaining output through SendPayload, so it is skipped once the
    // link failed or was broken. The muxer is dropped either way.
    if (!link_failed_ && !Broken())
      muxer_->Finish();
    muxer_.reset();
  }
  if (socket_ >= 0 && !link_failed_ && !Broken() && srt_getsockstate(socket_) == SRTS_CONNECTED) {
    // Live mode drops what is unsent at close: what was handed over is given a moment to leave.
    const uint32_t start = base::TickCount();
    size_t blocks = 0;
    // The wait counts the send-buffer blocks not yet acknowledged, for up to kCloseDrainMs (1000
    // ms).
    while (srt_getsndbuffer(socket_, &blocks, nullptr) == 0 && blocks > 0 && !Broken() &&
           base::TickCount() - start < static_cast<uint32_t>(kCloseDrainMs)) {
      // Only ERR is watched: OUT would be ready at once while the buffer has room, so each pass
      // instead pauses for up to one kPollMs slice.
      WaitForEvents(SRT_EPOLL_ERR);
    }
  }
  // The epoll is released before the socket is closed. Both are reset to -1, so a second Close,
  // such as the destructor's, does nothing.
  if (epoll_ >= 0) {
    srt_epoll_release(epoll_);
    epoll_ = -1;
  }
  if (socket_ >= 0) {
    srt_close(socket_);
    socket_ = -1;
  }
}
