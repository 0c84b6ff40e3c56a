// Copyright the Velmora authors.

#include "engine/output/packet_queue.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/tick_count.h"

// Holds a pooled queue of copied packets under one lock. Until it is bound in time it refuses
// pushes at kMaxCountedEntries; once time-bound it trims by the span between its oldest and newest
// timestamps. Pictures are trimmed by whole groups that start at a key frame, and audio by
// dropping its oldest entries. Buffers are reused through free_, which keeps at most
// kMaxFreeBuffers. link_down_ and socket_ms_ are atomics that other threads set and Push reads
// under the lock.
void PacketQueue::SetLinkDown(bool down) {
  link_down_.store(down);
}

int32_t PacketQueue::SpanLocked() const {
  // With fewer than two entries the span is 0.
  if (entries_.size() < 2)
    return 0;
  // The clamp makes a newest entry stamped before the oldest count as no span.
  return std::max<int32_t>(0,
                           base::TickDiff(entries_.back().timestamp, entries_.front().timestamp));
}

void PacketQueue::RecycleLocked(std::vector<uint8_t>* buffer) {
  // A buffer that is empty, for example one moved out, is not pooled.
  if (buffer->empty())
    return;
  if (free_.size() < kMaxFreeBuffers)
    free_.push_back(std::move(*buffer));
  *buffer = std::vector<uint8_t>();
}

void PacketQueue::DropFrontLocked(size_t count) {
  // The loop stops early on an empty queue, and every entry removed is counted in dropped_.
  for (size_t i = 0; i < count && !entries_.empty(); ++i) {
    RecycleLocked(&entries_.front().buffer);
    entries_.pop_front();
    dropped_.fetch_add(1);
  }
}

bool PacketQueue::TrimPicturesLocked() {
  const bool link_down = link_down_.load();
  // While the link is down, the socket's backlog is left out of the bound.
  const int32_t socket_ms = link_down ? 0 : socket_ms_.load();
  if (SpanLocked() + socket_ms <= kMaxQueuedMs)
    return false;
  // The oldest groups of pictures go whole, as few as bring the queue back within its bound: the
  // stream goes on from a key frame.
  const uint32_t newest_ms = entries_.back().timestamp;
  size_t newest_key = entries_.size();
  // The search starts at 1: cutting before entry 0 drops nothing. For example, with key frames at
  // indexes 0, 3 and 6 stamped 0, 100 and 200, a newest time of 250, a socket backlog of 0 and a
  // bound of at least 150 ms, index 3 passes (250 - 100 = 150) and three entries go.
  for (size_t i = 1; i < entries_.size(); ++i) {
    if (!entries_[i].key_frame)
      continue;
    newest_key = i;
    if (base::TickDiff(newest_ms, entries_[i].timestamp) + socket_ms <= kMaxQueuedMs) {
      DropFrontLocked(i);
      return false;
    }
  }
  // No key frame brought the span within the bound, so everything before the newest key frame
  // found is dropped.
  if (newest_key < entries_.size())
    DropFrontLocked(newest_key);
  // Still too long: only the key frame (when one leads) stays, and the pictures that follow are
  // dropped until the next key frame, which the encoder is asked for.
  const size_t keep = !entries_.empty() && entries_.front().key_frame ? 1 : 0;
  while (entries_.size() > keep) {
    RecycleLocked(&entries_.back().buffer);
    entries_.pop_back();
    dropped_.fetch_add(1);
  }
  // From here on, Push drops non-key pictures until a key frame arrives.
  awaiting_key_frame_ = true;
  // True only while the link is up, which makes the caller ask the encoder for a key frame.
  return !link_down;
}

PacketQueue::PushResult PacketQueue::Push(const MediaPacket& packet,
                                          uint32_t timestamp_ms,
                                          bool key_frame) {
  if (!packet.data || packet.size <= 0)
    return PushResult::kRefused;
  const bool time_bound = time_bound_.load();
  const size_t needed = static_cast<size_t>(packet.size) + kMediaPacketHeadroom;
  base::AutoLock guard(lock_);
  // The caller is expected to offer the packet again later.
  if (!time_bound && entries_.size() >= static_cast<size_t>(kMaxCountedEntries))
    return PushResult::kRefused;
  if (pictures_ && time_bound) {
    // While a key frame is awaited, other pictures are counted as dropped and never queued.
    if (awaiting_key_frame_ && !key_frame) {
      dropped_.fetch_add(1);
      return PushResult::kDropped;
    }
    if (key_frame)
      awaiting_key_frame_ = false;
  }
  Entry entry;
  if (!free_.empty()) {
    entry.buffer = std::move(free_.back());
    free_.pop_back();
  }
  // The buffer only grows, so a pooled buffer may be larger than needed; entry.size keeps the real
  // length, and the first kMediaPacketHeadroom bytes are left free in front of the data.
  if (entry.buffer.size() < needed)
    entry.buffer.resize(needed);
  std::memcpy(entry.buffer.data() + kMediaPacketHeadroom, packet.data, packet.size);
  entry.timestamp = timestamp_ms;
  entry.size = packet.size;
  entry.key_frame = key_frame;
  entries_.push_back(std::move(entry));
  if (!time_bound)
    return PushResult::kQueued;
  if (pictures_)
    return TrimPicturesLocked() ? PushResult::kQueuedAskKeyFrame : PushResult::kQueued;
  // Audio keeps its own shorter limit while the link is up, and the picture bound while it is
  // down.
  const int32_t limit = link_down_.load() ? kMaxQueuedMs : kMaxAudioQueuedMs;
  while (SpanLocked() > limit)
    DropFrontLocked(1);
  return PushResult::kQueued;
}

bool PacketQueue::Take(Entry* entry) {
  base::AutoLock guard(lock_);
  if (entries_.empty())
    return false;
  *entry = std::move(entries_.front());
  entries_.pop_front();
  return true;
}

void PacketQueue::Recycle(Entry* entry) {
  base::AutoLock guard(lock_);
  RecycleLocked(&entry->buffer);
}

void PacketQueue::Drop() {
  base::AutoLock guard(lock_);
  // Entries cleared here are not counted in dropped_.
  for (Entry& entry : entries_)
    RecycleLocked(&entry.buffer);
  entries_.clear();
}

int PacketQueue::Depth() {
  base::AutoLock guard(lock_);
  return static_cast<int>(entries_.size());
}

int32_t PacketQueue::SpanMs() {
  base::AutoLock guard(lock_);
  return SpanLocked();
}

size_t PacketQueue::HeldBytes() {
  base::AutoLock guard(lock_);
  size_t bytes = 0;
  // Capacity is counted rather than size, for both queued and pooled buffers.
  for (const Entry& entry : entries_)
    bytes += entry.buffer.capacity();
  for (const std::vector<uint8_t>& buffer : free_)
    bytes += buffer.capacity();
  return bytes;
}
