// Copyright the Velmora authors.
// The publisher's RTMP link on librtmp, and what lets another thread break it.
//
// RtmpConnection is one librtmp RTMP object and the private copy of the URL it was set up from
// (librtmp keeps pointers into that copy, so the copy lives exactly as long as the object):
//   create   RTMP_Alloc, RTMP_Init, RTMP_SetBufferMS 300
//   Connect  (destroy and create again when the object was set up before: librtmp keeps the first
//            URL's tcUrl otherwise) copy the URL; RTMP_SetOpt swfUrl and pageUrl (fixed addresses
//            on the local host); RTMP_SetupURL on the copy; RTMP_EnableWrite; a TCP connection of
//            our own to the URL's host and port (see below); RTMP_Connect1 (handshake and connect,
//            no prepared packet); RTMP_ConnectStream (seek 0). True only when every step succeeded;
//            the stream id is then valid and the server accepts what is published.
//   Send     one message: a large header on channel 4 with the message type, the timestamp (not
//            absolute) and the stream id; once the socket has room for more (WaitForRoom),
//            RTMP_SendPacket, not queued. librtmp writes the chunk
//            header into the kChunkHeaderRoom bytes in front of the body (and the headers of
//            further chunks into the body itself), so a body with that much headroom is sent
//            where it lies; one with less is first copied into a packet of librtmp's own
//            (RTMPPacket_Alloc, freed after the send). Returns librtmp's result: 1 sent,
//            0 failed. The outgoing chunk size is never changed.
//   Close    RTMP_Close (the object can connect again).
//   destroy  RTMP_Close, RTMP_Free, then the URL copy.
//
// The TCP connection is made here rather than inside RTMP_Connect so that the socket exists, with
// its time-outs, before the handshake: it is non-blocking while it connects (bounded by
// CLinkBreaker), then blocking with TCP_NODELAY as librtmp sets up its own sockets, a send
// time-out of kSendTimeoutMs, TCP_USER_TIMEOUT of kSendTimeoutMs (data the peer's TCP leaves
// unacknowledged that long breaks the connection) and a send buffer of about kSendBufferMs of the
// stream (SetStreamRate), so that a server that stopped reading is not hidden for long behind
// the kernel's buffer. The socket is handed to the breaker as soon as it is connected.
//
// Each attempt (TCP connect, TLS handshake, RTMP handshake and the answers to connect,
// createStream and publish) ends after kAttemptTimeoutMs at the latest, with the failure "no
// answer within 3 s": a watchdog shuts the attempt's socket down when the time is up, so that
// whichever read or write of librtmp waits then returns at once.
//
// Once publishing, the server is asked to acknowledge every AckWindowBytes() it reads (an RTMP
// Window Acknowledgement Size message). CheckLink reads, without blocking, what the server sent
// (librtmp answers what needs an answer, such as pings), notes each Acknowledgement, and asks
// LinkVerdict whether the link is dead by that evidence or by what TCP says (Query).
//
// Threads: an RtmpConnection is used by one thread (the publisher's). CLinkBreaker is shared
// between that thread and whoever stops the publisher.

#ifndef ENGINE_OUTPUT_RTMP_CONNECTION_H_
#define ENGINE_OUTPUT_RTMP_CONNECTION_H_

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <string>

#include "base/lock.h"
#include "engine/output/link_sample.h"
#include "engine/output/link_verdict.h"

struct RTMP;
class TlsClient;

// Lets Stop, on any thread, wake a publisher blocked in a send, a handshake or a connect. The
// publisher's thread watches each connected socket; Break() shuts the watched socket down (a
// blocked send or receive returns at once with an error) and makes every later Watch() refuse.
// The breaker keeps its own duplicate of the watched descriptor, so the number it shuts down can
// never belong to another file even after librtmp closed its socket.
class CLinkBreaker {
 public:
  CLinkBreaker() = default;
  CLinkBreaker(const CLinkBreaker&) = delete;
  CLinkBreaker& operator=(const CLinkBreaker&) = delete;
  ~CLinkBreaker();

  // Clears the broken state for a new run (the owner's thread, before the publisher starts).
  void Reset();
  // Watches |fd| from now on (replacing the socket watched before). False, watching nothing, when
  // the link is broken already or the descriptor cannot be duplicated. Publisher's thread.
  bool Watch(int fd);
  // Stops watching. Publisher's thread, before its socket is closed.
  void Unwatch();
  // Shuts the watched socket down and refuses later Watch() calls. Any thread.
  void Break();
  bool broken() const { return broken_.load(); }

 private:
  base::Lock lock_;
  int watched_ GUARDED_BY(lock_) = -1;
  std::atomic<bool> broken_{false};
};

class RtmpConnection {
 public:
  // Longest one connection attempt may take, from the TCP connect to the server's answer to
  // publish; a peer that is silent longer fails the URL with "no answer within 3 s".
  static constexpr int kAttemptTimeoutMs = 3000;
  // Longest time one send may block before it fails, and longest time the peer's TCP may leave
  // sent data unacknowledged (TCP_USER_TIMEOUT) before the connection breaks.
  static constexpr int kSendTimeoutMs = 5000;
  // The socket's send buffer holds about this much of the stream (the kernel doubles the value
  // it is given, for its own bookkeeping), at least kMinSendBufferBytes.
  static constexpr int kSendBufferMs = 500;
  static constexpr int kMinSendBufferBytes = 16 * 1024;
  // The server is asked to acknowledge every this much of the stream, at least
  // kMinAckWindowBytes.
  static constexpr int kAckWindowMs = 250;
  static constexpr int kMinAckWindowBytes = 4 * 1024;

  // |breaker| (not owned, may be null) is told about every connected socket.
  explicit RtmpConnection(CLinkBreaker* breaker);
  ~RtmpConnection();  // out of line: TlsClient is complete there
  RtmpConnection(const RtmpConnection&) = delete;
  RtmpConnection& operator=(const RtmpConnection&) = delete;

  // The PEM bundle an rtmps server's certificate must chain to; empty (the default): the
  // system's store. Before Connect.
  void SetTlsCaFile(const std::string& path) { ca_file_ = path; }

  // Connects and prepares to publish to |url| ("rtmp://host[:port]/app/stream", or rtmps://,
  // whose TLS session is made by TlsClient with the server's certificate checked). An object used
  // for an earlier URL is destroyed and created afresh first. On failure failure() says why; an
  // address in it (from librtmp's messages) has its stream key masked (base::MaskUrlsInText).
  bool Connect(const std::string& url);
  const std::string& failure() const { return failure_; }

  // The stream's rate, video plus audio, in kbit/s; it sizes the send buffer and the
  // acknowledgement window of the next Connect. 0 (the default): unknown, the kernel's own send
  // buffer and a window of kMinAckWindowBytes.
  void SetStreamRate(int32_t kbps) { stream_kbps_ = kbps > 0 ? kbps : 0; }
  // Bytes of |ms| of the stream at its set rate.
  int64_t StreamBytes(int ms) const;
  int64_t AckWindowBytes() const;
  int SendBufferBytes() const;

  // Reads what the server sent, without blocking, and judges the link (LinkVerdict). True while
  // it lives; false when it is dead or was closed (the server ended the connection, or asked to
  // close), from then on until the next Connect, with the reason in dead_evidence(). Call it
  // between sends, every tenth of a second or so; a send that waits for room in the socket's
  // buffer calls it meanwhile, and fails when the link is found dead.
  bool CheckLink(int64_t now_ms);
  // Why the link was found dead; empty while it is not.
  const std::string& dead_evidence() const { return dead_evidence_; }
  // RTMP Acknowledgements received on this link.
  int64_t acknowledgements() const { return verdict_.acknowledgements(); }
  // Bytes librtmp may write in front of a message body: its largest chunk header
  // (RTMP_MAX_HEADER_SIZE).
  static constexpr uint32_t kChunkHeaderRoom = 18;
  // True when a body with |headroom| writable bytes in front of it is sent without a copy.
  static bool SendsInPlace(uint32_t headroom) { return headroom >= kChunkHeaderRoom; }

  // Sends one message of |message_type| (8 audio, 9 video, 18 script data) whose |size| bytes at
  // |body| have |headroom| writable bytes in front of them. The send may overwrite the headroom
  // and the body: they are not kept. 1 sent, 0 failed.
  int Send(uint8_t* body,
           uint32_t size,
           uint32_t headroom,
           uint8_t message_type,
           uint32_t timestamp_ms);
  void Close();

  // What the connected socket's TCP says about the link now (getsockopt TCP_INFO and SIOCOUTQ,
  // a few microseconds). False, |*sample| untouched, when no socket is connected.
  bool Query(LinkSample* sample) const;

  bool valid() const { return rtmp_ != nullptr; }

 private:
  // TCP connection to the host and port RTMP_SetupURL found; the connected, blocking socket
  // (handed to librtmp and the breaker), or -1 with failure_ set.
  int OpenSocket(uint32_t attempt_start);
  bool ConnectSteps(const std::string& url);
  // The attempt's steps over the connected socket |fd|: the TLS session when |tls|, the RTMP
  // handshake, connect, createStream and publish.
  bool ConnectOverSocket(int fd, bool tls);
  void Create();   // RTMP_Alloc, RTMP_Init, RTMP_SetBufferMS
  void Destroy();  // RTMP_Close, RTMP_Free, then the URL copy
  // Asks the server for an Acknowledgement every AckWindowBytes(). 1 sent, 0 failed.
  int SendWindowAcknowledgementSize();
  // Takes the complete messages the server sent that are readable now; false when reading failed
  // (librtmp has closed the link then, or its reading is out of step).
  bool ReadServerMessages(int64_t now_ms);
  // Waits until the socket takes more without blocking, judging the link meanwhile (a server
  // that stopped reading fills the buffer first). False when the link was found dead or broken.
  bool WaitForRoom();

  RTMP* rtmp_ = nullptr;
  std::unique_ptr<char[]> url_copy_;  // librtmp points into it; freed after the RTMP object
  std::unique_ptr<TlsClient> tls_;    // the credentials of an rtmps session; freed after it
  std::string ca_file_;
  CLinkBreaker* breaker_;
  std::string failure_;
  int64_t bytes_written_ = 0;  // message bytes (bodies and chunk headers) sent on this link
  int32_t stream_kbps_ = 0;
  // The attempt's watchdog shut its socket down (the attempt took kAttemptTimeoutMs).
  bool attempt_timed_out_ = false;
  LinkVerdict verdict_;
  std::string dead_evidence_;
};

// Keeps SIGPIPE from reaching the process while the calling thread writes to sockets whose peer
// may be gone: blocks SIGPIPE on this thread only for the object's lifetime, and on the way out
// takes the SIGPIPE those writes left pending before restoring the thread's signal mask. The
// process's disposition of SIGPIPE is never touched.
class ScopedSigpipeBlock {
 public:
  ScopedSigpipeBlock();
  ~ScopedSigpipeBlock();
  ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
  ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;

  // Takes a SIGPIPE pending for this thread, if any. True when one was taken.
  static bool ConsumePending();

 private:
  sigset_t old_mask_;
  bool was_blocked_ = false;
};

#endif  // ENGINE_OUTPUT_RTMP_CONNECTION_H_
