// Copyright the Velmora authors.
// LinkVerdict: decides, from evidence handed to it with the time, whether a publisher's connected
// link is dead although its sends still succeed (the kernel's and the server's buffers swallow a
// stream for a long while after a server stopped reading). Plain single-threaded code, the time
// handed in, so that the rule is tested on tables of samples.
//
// Two kinds of evidence, either of which is enough:
//  - the server's RTMP Acknowledgements. The publisher asks the server to acknowledge every
//    |window_bytes| it reads (Window Acknowledgement Size). Once the server has acknowledged
//    anything, it owes a new acknowledgement as soon as |window_bytes| more were written after
//    the last one arrived; kSilenceMs during which it owed one and sent none is a dead link. A
//    server that never acknowledges is judged by TCP alone.
//  - TCP: bytes waiting in the socket (in flight or unsent) while the count of bytes the peer's
//    TCP acknowledged has not moved for kTcpSilenceMs. A slow link still acknowledges something
//    within that time (even a lossy one whose retransmissions back off); only a link that
//    delivers nothing at all is cut. Shorter than kSilenceMs so that, looked at every tenth of a
//    second, a link that went dark is declared dead within 5 s.
// Times from one monotonic clock in milliseconds.

#ifndef ENGINE_OUTPUT_LINK_VERDICT_H_
#define ENGINE_OUTPUT_LINK_VERDICT_H_

#include <cstdint>
#include <string>

#include "engine/output/link_sample.h"

class LinkVerdict {
 public:
  // How long a server may owe an acknowledgement, and how long TCP may acknowledge nothing while
  // bytes wait, before the link is declared dead.
  static constexpr int64_t kSilenceMs = 5000;
  static constexpr int64_t kTcpSilenceMs = 4000;

  // A link that just connected, whose server is asked to acknowledge every |window_bytes|.
  void Reset(int64_t window_bytes, int64_t now_ms);

  // An RTMP Acknowledgement arrived at |now_ms| carrying the server's byte count |sequence|,
  // when |bytes_written| bytes had been written on the link.
  void OnAcknowledgement(uint32_t sequence, int64_t bytes_written, int64_t now_ms);

  // Looks at the link as |sample| shows it at |now_ms|. True when it is dead, with the evidence
  // in |*evidence| (for the log). Call it regularly (a tenth of a second or so): the times it
  // measures are those of the calls.
  bool Dead(const LinkSample& sample, int64_t now_ms, std::string* evidence);

  int64_t acknowledgements() const { return acknowledgements_; }

 private:
  int64_t window_bytes_ = 0;
  // RTMP: how many acknowledgements arrived, the last one's count and time, and the bytes written
  // by then; since when the server has owed the next one (-1: it owes none).
  int64_t acknowledgements_ = 0;
  uint32_t last_sequence_ = 0;
  int64_t last_ack_ms_ = 0;
  int64_t written_at_ack_ = 0;
  int64_t owed_since_ms_ = -1;
  // TCP: the acknowledged count last seen and since when nothing moved while bytes waited.
  int64_t tcp_acked_ = -1;
  int64_t tcp_progress_ms_ = 0;
};

#endif  // ENGINE_OUTPUT_LINK_VERDICT_H_
