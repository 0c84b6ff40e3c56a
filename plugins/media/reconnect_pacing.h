// Copyright the Velmora authors.
// CReconnectPacing: how long a network source waits before its next attempt to reopen a stream
// that dropped or could not be opened. The first wait is kFirstDelayMs; each failed attempt
// doubles it up to kMaxDelayMs; a stream that then played for kStableMs or longer counts as
// recovered, and the next drop starts from the first wait again.
//
// Plain single-threaded code with the time handed in (base::TickCount() milliseconds); the
// network source's watcher thread owns one.

#ifndef PLUGINS_MEDIA_RECONNECT_PACING_H_
#define PLUGINS_MEDIA_RECONNECT_PACING_H_

#include <cstdint>

namespace media {

class CReconnectPacing {
 public:
  static constexpr uint32_t kFirstDelayMs = 500;
  static constexpr uint32_t kMaxDelayMs = 4000;
  static constexpr uint32_t kStableMs = 5000;

  // The stream was (re)opened and plays from |now_ms|.
  void Opened(uint32_t now_ms);
  // The stream dropped, or an attempt failed, at |now_ms|: the wait before the next attempt.
  uint32_t NextDelayMs(uint32_t now_ms);
  // Attempts since the stream last played steadily.
  int attempts() const { return attempts_; }

 private:
  bool playing_ = false;
  uint32_t opened_ms_ = 0;
  uint32_t delay_ms_ = 0;  // 0: the next wait is the first one
  int attempts_ = 0;
};

}  // namespace media

#endif  // PLUGINS_MEDIA_RECONNECT_PACING_H_
