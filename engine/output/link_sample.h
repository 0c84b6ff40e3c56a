// Copyright the Velmora authors.
// LinkSample: what a publisher's link says about itself at one moment, for the congestion
// control (how much waits, how fast it drains) and the dead-link verdict. Counters are totals
// since the link connected; a value the transport cannot give is -1.

#ifndef ENGINE_OUTPUT_LINK_SAMPLE_H_
#define ENGINE_OUTPUT_LINK_SAMPLE_H_

#include <cstdint>

struct LinkSample {
  // Bytes handed to the transport since the link connected.
  int64_t bytes_written = 0;
  // Bytes the peer's transport acknowledged since the link connected (TCP: tcpi_bytes_acked).
  int64_t bytes_acked = -1;
  // Bytes in the transport's buffers not yet put on the wire (TCP: tcpi_notsent_bytes).
  int64_t unsent_bytes = -1;
  // Bytes on the wire, not yet acknowledged (TCP: SIOCOUTQ less the unsent bytes).
  int64_t in_flight_bytes = -1;
  // The transport's estimate of the rate the path delivers at, in bits per second; a lower bound
  // when |app_limited| (the sender had nothing more to send).
  int64_t delivery_rate_bps = -1;
  bool app_limited = true;
  // Smoothed round-trip time.
  int32_t rtt_ms = -1;
};

// Fills |*sample| from the TCP socket |fd| (getsockopt TCP_INFO and SIOCOUTQ, a few microseconds),
// with |bytes_written| as handed to it. False, |*sample| untouched, when |fd| is not a TCP socket
// or |sample| is null. Any thread.
bool QueryTcpLink(int fd, int64_t bytes_written, LinkSample* sample);

#endif  // ENGINE_OUTPUT_LINK_SAMPLE_H_
