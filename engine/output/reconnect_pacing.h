// Copyright the Velmora authors.
// CReconnectPacing: when the publisher may start its next round of connection attempts (one round
// tries every publish URL once, in order). A round that just succeeded leaves no pause: the next
// round, after the next send failure, starts at once. Each failed round pauses the next one:
// kFirstPauseMs after the first failure, doubling after each further failure up to kMaxPauseMs.
// The pause counts from the end of the failed round, so a round that itself took long is not
// followed by a pause on top of it beyond what is left.
//
// Times are base::TickCount() milliseconds handed in by the caller; differences are taken in
// wrapping 32-bit arithmetic. No clock, no thread, no lock: one object per publisher, used on the
// publisher's thread. The thread waits for PauseMs() on something Stop wakes.

#ifndef ENGINE_OUTPUT_RECONNECT_PACING_H_
#define ENGINE_OUTPUT_RECONNECT_PACING_H_

#include <cstdint>

class CReconnectPacing {
 public:
  static constexpr uint32_t kFirstPauseMs = 250;
  // The cap keeps the promise that a publisher is connected again within a second of the server
  // listening (the pause plus the connection itself); a round costs one refused connection per
  // URL, so a short cap costs nothing measurable.
  static constexpr uint32_t kMaxPauseMs = 750;

  // A round ended at |now_ms| without a connection.
  void RoundFailed(uint32_t now_ms);
  // A round connected: the next round starts without a pause and the pauses start small again.
  void RoundSucceeded();

  // Milliseconds to wait at |now_ms| before the next round may start (0: start it now).
  uint32_t PauseMs(uint32_t now_ms) const;

  // Consecutive failed rounds since the last success.
  int failed_rounds() const { return failed_rounds_; }

 private:
  int failed_rounds_ = 0;
  uint32_t failed_at_ms_ = 0;  // end of the last failed round
  uint32_t pause_ms_ = 0;      // pause after that round
};

#endif  // ENGINE_OUTPUT_RECONNECT_PACING_H_
