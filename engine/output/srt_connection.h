// Copyright the Velmora authors.
// The publisher's SRT link: an SRT caller socket (libsrt, live mode) carrying an MPEG-TS stream
// (H.264 and AAC, muxed by libavformat's mpegts muxer into 1316-byte payloads, seven TS packets).
//
//   srt://host:port[?streamid=...&passphrase=...&latency=...]
//     streamid    sent to the listener, which may accept or refuse the connection for it (at most
//                 512 bytes); none by default
//     passphrase  encrypts the stream (AES-128); 10 to 79 characters; none by default
//     latency     the receiver's buffer in ms, 0 to 60000; 120 by default
//     mode        "caller" only (the default and the only mode published in)
//   Values may be percent-encoded ("%23" for '#'). Other parameters are refused, so that a
//   misspelt "passphrase" cannot send a stream in clear.
//
// SrtConnection is one socket and one TS stream:
//   Connect   a socket with the options above (send and connect calls non-blocking, linger 0),
//             connected to the host's first address that answers within kConnectTimeoutMs. Waits
//             in slices of kPollMs, so a CLinkBreaker that breaks (Stop) ends it within one
//             slice. On failure failure() says why, from libsrt's reject reason: nobody answered,
//             a wrong or missing passphrase, the stream id refused; it never quotes the URL.
//   Begin     the TS stream's header (PAT and PMT), from the AVC decoder configuration record
//             (the avcC of the FLV sequence header) and the AudioSpecificConfig.
//   SendVideo / SendAudio   one access unit (4-byte length-prefixed NAL units, turned into
//             Annex B with SPS and PPS before each key frame) or one raw AAC frame (given an ADTS
//             header), stamped in ms. A payload that does not fit libsrt's send buffer waits for
//             room for at most kSendTimeoutMs, in slices that watch the breaker. 1 sent, 0 failed.
//   Close     what the muxer still holds is written, the send buffer is given up to
//             kCloseDrainMs to empty (not when the link broke or was broken), and the socket is
//             closed.
//
// libsrt is started once per process and never cleaned up: its threads are shared by every link.
// Its own messages go to this module's log at the debug level (component "srt") instead of
// standard error.
// Threads: an SrtConnection is used by one thread (the publisher's); the breaker may be broken
// from any thread.

#ifndef ENGINE_OUTPUT_SRT_CONNECTION_H_
#define ENGINE_OUTPUT_SRT_CONNECTION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/output/ts_muxer.h"

class CLinkBreaker;

// The parameters of an srt:// address, decoded.
struct SrtOptions {
  static constexpr int kDefaultLatencyMs = 120;
  std::string stream_id;
  std::string passphrase;
  int latency_ms = kDefaultLatencyMs;
};

// The options of an srt:// address's query (what follows '?', without it), or nothing with
// |*reason| saying what is wrong; the reason never quotes a value. Pure, any thread.
std::optional<SrtOptions> ParseSrtOptions(const std::string& query, std::string* reason);

class SrtConnection {
 public:
  // Longest wait for the listener to accept.
  static constexpr int kConnectTimeoutMs = 3000;
  // Longest time one payload may wait for room in the send buffer.
  static constexpr int kSendTimeoutMs = 5000;
  // Longest wait, at Close, for sent data to be acknowledged.
  static constexpr int kCloseDrainMs = 1000;
  // Slice of every wait, so that a broken link is noticed soon.
  static constexpr int kPollMs = 50;
  // Bytes of TS in one SRT payload.
  static constexpr int kPayloadBytes = 7 * 188;

  // |breaker| (not owned, may be null) cuts waits short once broken.
  explicit SrtConnection(CLinkBreaker* breaker);
  ~SrtConnection();  // closes
  SrtConnection(const SrtConnection&) = delete;
  SrtConnection& operator=(const SrtConnection&) = delete;

  bool Connect(const std::string& url);
  const std::string& failure() const { return failure_; }

  // False (failure() says why) when the muxer refuses the description or the header cannot be
  // sent.
  bool Begin(const TsStreamInfo& info);
  int SendVideo(const uint8_t* data, int size, uint32_t timestamp_ms, bool key_frame);
  int SendAudio(const uint8_t* data, int size, uint32_t timestamp_ms);
  void Close();

  bool connected() const { return socket_ >= 0; }

 private:
  // |options| set on a new socket (socket_), false with failure_ set when libsrt refused one.
  bool Configure(const SrtOptions& options);
  // Waits for the socket to leave the connecting state; false with failure_ set.
  bool FinishConnect();
  // One TS payload into the send buffer, waiting for room as described above. The muxer's
  // write callback.
  bool SendPayload(const uint8_t* data, int size);
  static int WritePacket(void* opaque, uint8_t* data, int size);
  // Waits up to one slice for |events| on the socket.
  void WaitForEvents(int events);
  bool Broken() const;
  // Sets failure_ from libsrt's reason for a connection that did not come up.
  void FailConnect();

  CLinkBreaker* breaker_;
  int socket_ = -1;  // SRTSOCKET
  int epoll_ = -1;
  bool link_failed_ = false;  // a send failed: nothing more is written at Close
  std::unique_ptr<TsMuxer> muxer_;
  std::string failure_;
};

#endif  // ENGINE_OUTPUT_SRT_CONNECTION_H_
