// Copyright the Velmora authors.

#include "engine/output/link_verdict.h"

#include <algorithm>

void LinkVerdict::Reset(int64_t window_bytes, int64_t now_ms) {
  *this = LinkVerdict();
  // With a window below 1, zero outstanding bytes would already owe an acknowledgement, so the
  // window is raised to at least 1.
  window_bytes_ = std::max<int64_t>(window_bytes, 1);
  // Both clocks start at the connection, so silence is measured from then and not from time 0.
  last_ack_ms_ = now_ms;
  tcp_progress_ms_ = now_ms;
}

void LinkVerdict::OnAcknowledgement(uint32_t sequence, int64_t bytes_written, int64_t now_ms) {
  // A repeated count is no news (the server read nothing since); any other is, even a smaller one
  // (servers wrap their count).
  if (acknowledgements_ > 0 && sequence == last_sequence_)
    return;
  ++acknowledgements_;
  last_sequence_ = sequence;
  last_ack_ms_ = now_ms;
  written_at_ack_ = bytes_written;
  // A new acknowledgement settles the debt; the next one is owed only once window_bytes more are
  // written beyond bytes_written.
  owed_since_ms_ = -1;
}

bool LinkVerdict::Dead(const LinkSample& sample, int64_t now_ms, std::string* evidence) {
  if (acknowledgements_ > 0) {
    const int64_t outstanding = sample.bytes_written - written_at_ack_;
    if (outstanding < window_bytes_) {
      owed_since_ms_ = -1;
    } else {
      if (owed_since_ms_ < 0)
        owed_since_ms_ = now_ms;
      // Silence counts from the later of the last acknowledgement and the start of the debt:
      // acknowledged at 0 and owed from 3000, the link is dead at 8000.
      const int64_t silent_ms = now_ms - std::max(last_ack_ms_, owed_since_ms_);
      if (silent_ms >= kSilenceMs) {
        if (evidence) {
          *evidence = "no acknowledgement for " + std::to_string((now_ms - last_ack_ms_) / 1000) +
                      " s, " + std::to_string(outstanding) + " bytes outstanding";
        }
        return true;
      }
    }
  }

  if (sample.bytes_acked < 0)
    return false;  // the transport tells nothing
  const int64_t waiting =
      std::max<int64_t>(sample.in_flight_bytes, 0) + std::max<int64_t>(sample.unsent_bytes, 0);
  // Any change of the count, or an empty socket, counts as progress, so an idle link is never
  // judged silent.
  if (sample.bytes_acked != tcp_acked_ || waiting == 0) {
    tcp_acked_ = sample.bytes_acked;
    tcp_progress_ms_ = now_ms;
    return false;
  }
  if (now_ms - tcp_progress_ms_ < kTcpSilenceMs)
    return false;
  if (evidence) {
    *evidence = "nothing acknowledged by TCP for " +
                std::to_string((now_ms - tcp_progress_ms_) / 1000) + " s, " +
                std::to_string(waiting) + " bytes outstanding";
  }
  return true;
}
