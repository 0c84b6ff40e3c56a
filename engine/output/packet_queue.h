// Copyright the Velmora authors.
// PacketQueue: one of an output's two queues (pictures or sound blocks): the encoded packets
// waiting to be sent, each copied into a buffer sized by what it holds (grown when a larger packet
// comes; at most kMaxFreeBuffers freed buffers are kept for reuse, so a burst does not keep its
// memory), under the queue's own lock. Any thread: the encoders push, the output's loop takes.
//
// Two bounds:
// - kCount (the recorder, which never drops): a push is refused, and the encoder offers it again,
//   while kMaxCountedEntries wait.
// - kTime (the publisher): every push is taken; what the queue cannot keep is dropped inside it and
//   counted. A picture queue that holds more than kMaxQueuedMs (the span from its oldest to its
//   newest picture, plus what waits in the socket, SetSocketQueuedMs) drops its oldest groups of
//   pictures, as few as bring it back within the bound, so that it starts at a key frame; when no
//   key frame does, it keeps only the newest key frame (or nothing, when none is queued), drops the
//   pictures that come until the next key frame, and the push reports kQueuedAskKeyFrame so the
//   output asks its encoder for one. A sound queue keeps every block while the link carries it
//   (kMaxAudioQueuedMs at most, a last resort). While the link is down (SetLinkDown) both keep
//   about the last kMaxQueuedMs, and no key frame is asked for.

#ifndef ENGINE_OUTPUT_PACKET_QUEUE_H_
#define ENGINE_OUTPUT_PACKET_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/lock.h"
#include "engine/encode/media_packet.h"

class PacketQueue {
 public:
  enum class Bound { kCount, kTime };
  static constexpr int kMaxCountedEntries = 30;
  static constexpr int32_t kMaxQueuedMs = 1000;
  static constexpr int32_t kMaxAudioQueuedMs = 10000;
  static constexpr size_t kMaxFreeBuffers = 8;

  enum class PushResult {
    kRefused,            // null or empty packet, or a full kCount queue: offer it again later
    kQueued,             // queued
    kQueuedAskKeyFrame,  // queued (or dropped) and the pictures queued before were dropped:
                         // the encoder should make its next picture a key frame
    kDropped,            // taken and dropped (a picture that waits for a key frame)
  };

  struct Entry {
    uint32_t timestamp = 0;
    int32_t size = 0;
    bool key_frame = false;       // pictures only
    std::vector<uint8_t> buffer;  // headroom + bytes; owned by the entry while queued
    MediaPacket packet() {
      return MediaPacket{buffer.data() + kMediaPacketHeadroom, size, kMediaPacketHeadroom, false};
    }
  };

  explicit PacketQueue(bool pictures) : pictures_(pictures) {}

  // Before the queue is used.
  void SetBound(Bound bound) { time_bound_.store(bound == Bound::kTime); }
  // Any thread.
  void SetLinkDown(bool down);
  void SetSocketQueuedMs(int32_t ms) { socket_ms_.store(ms > 0 ? ms : 0); }

  // Copies |packet| behind kMediaPacketHeadroom bytes and queues it, as the bound says.
  PushResult Push(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame);
  // The oldest entry; false when empty.
  bool Take(Entry* entry);
  // Gives the entry's buffer back.
  void Recycle(Entry* entry);
  // Gives every queued entry's buffer back.
  void Drop();

  int Depth();
  // Newest minus oldest queued time (0 with fewer than two entries).
  int32_t SpanMs();
  // Entries dropped so far.
  int64_t dropped() const { return dropped_.load(); }
  // Bytes of the buffers the queue holds, queued and free.
  size_t HeldBytes();

 private:
  int32_t SpanLocked() const EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void DropFrontLocked(size_t count) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void RecycleLocked(std::vector<uint8_t>* buffer) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // kTime pictures past their bound; true when a key frame should be asked for.
  bool TrimPicturesLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_);

  const bool pictures_;
  std::atomic<bool> time_bound_{false};
  std::atomic<bool> link_down_{false};
  std::atomic<int32_t> socket_ms_{0};
  std::atomic<int64_t> dropped_{0};

  base::Lock lock_;
  std::deque<Entry> entries_ GUARDED_BY(lock_);
  std::vector<std::vector<uint8_t>> free_ GUARDED_BY(lock_);
  // Pictures are dropped until the next key frame (the ones before it were).
  bool awaiting_key_frame_ GUARDED_BY(lock_) = false;
};

#endif  // ENGINE_OUTPUT_PACKET_QUEUE_H_
