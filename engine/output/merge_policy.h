// Copyright the Velmora authors.
// MergePolicy: decides, for an output's send loop, which of the two entries in hand (the oldest
// queued picture and the oldest queued sound block) is written next, when to wait for the slower
// stream, and on which time base the output's messages are stamped. It holds only times; the loop
// owns the packets, the queues, the waiting and the sending. No thread, no lock: one object per
// loop, used on the loop's thread, with the media clock's time handed in.
//
// Order: players and servers read FLV and RTMP in time order, so the output keeps what it writes
// within kMaxDisorderMs of time order across the two streams:
// - With an entry of each stream in hand, the older goes first (audio first on a tie).
// - With one stream's entry in hand and the other's queue empty, the entry goes at once when it
//   is at most kMaxDisorderMs after the last entry written for the other stream (whatever that
//   stream delivers next is not older than that). Otherwise the loop waits for the other stream,
//   for kMaxDisorderMs of the clock at most; after that the other stream counts as stalled and
//   is not waited for again until it delivers an entry.
//
// Epoch: the output's times count from its first written entry (the earlier of the first picture
// and the first block in hand, the start waiting for both as above), so an offset between the two
// streams is kept, not erased, and the first message is stamped 0. The base holds for the whole
// run of the loop (a publisher's reconnections included), so the peer sees one rising timeline.
// An entry older than the base is not written (Stamp returns false). Times handed in are the
// contract's 32-bit milliseconds and are compared wrap-safely.

#ifndef ENGINE_OUTPUT_MERGE_POLICY_H_
#define ENGINE_OUTPUT_MERGE_POLICY_H_

#include <cstdint>
#include <optional>

class MergePolicy {
 public:
  // The order tolerance across the two streams and the longest wait for the slower one.
  static constexpr int32_t kMaxDisorderMs = 150;

  enum class Pick { kNone, kVideo, kAudio, kWait };

  // The next entry to write, given what is in hand (nullopt: that stream's queue is empty) and
  // the clock's time. kWait: nothing may go yet; ask again once an entry arrives or after
  // WaitMs(). kNone: nothing in hand.
  Pick Next(std::optional<uint32_t> video_ms, std::optional<uint32_t> audio_ms, int64_t now_ms);
  // How long a kWait may last from |now_ms| (at least 1).
  int64_t WaitMs(int64_t now_ms) const;
  // No more entries are coming (the output drains after its encoders ended): from now on nothing
  // is waited for.
  void Flush() { flushing_ = true; }

  // The entry of |pick| (kVideo or kAudio) at |ms| was written or dropped.
  void Written(Pick pick, uint32_t ms);

  // The time of |ms| on the output's base (sets the base at the first call); false when |ms| is
  // older than the base.
  bool Stamp(uint32_t ms, uint32_t* output_ms);
  // The time for metadata and sequence headers: the newest time written on the base, 0 before
  // the first entry.
  uint32_t HeaderMs() const { return newest_output_ms_; }

 private:
  struct Stream {
    std::optional<uint32_t> last_written;
    bool stalled = false;
  };
  Pick Lone(Pick pick, uint32_t ms, Stream& other, int64_t now_ms);

  Stream video_, audio_;
  std::optional<int64_t> waiting_since_ms_;  // set while a lone entry waits for the other stream
  bool flushing_ = false;
  std::optional<uint32_t> base_ms_;
  uint32_t newest_output_ms_ = 0;
};

#endif  // ENGINE_OUTPUT_MERGE_POLICY_H_
