// Copyright the Velmora authors.

#include "base/frame_ring.h"

#include <algorithm>
#include <cstring>

#include "base/simple_thread.h"
#include "base/tick_count.h"

// An empty ring keeps slots_ empty. FindNewer then answers -1 and OpenWrite null, so every read
// and write does nothing.
CFrameRing::CFrameRing(int slot_count, int slot_capacity) {
  if (slot_count <= 0)
    return;
  // slots_ is sized only here and never resized afterwards, so a Slot reference or pointer stays
  // valid outside the lock while a write is open.
  slots_.resize(static_cast<size_t>(slot_count));
  for (Slot& slot : slots_)
    slot.data.assign(slot_capacity > 0 ? static_cast<size_t>(slot_capacity) : 0, 0);
}

CFrameRing::~CFrameRing() = default;

void CFrameRing::Write(uint32_t timestamp, int format, const uint8_t* data, int length) {
  if (data == nullptr || length < 0)
    return;
  // The slot at the write position, emptied while it is filled: no reader sees it half written.
  Slot* slot = OpenWrite(length);
  if (slot == nullptr)
    return;
  // A zero length still opens and commits a slot: readers then receive an item with its timestamp
  // and format and length 0.
  if (length > 0)
    std::memcpy(slot->data.data(), data, static_cast<size_t>(length));
  CommitWrite(timestamp, format, length);
}

void CFrameRing::Advance() {
  const int n = static_cast<int>(slots_.size());
  // Wraps to the first slot. With 5 slots, position 4 moves to 0, which once the ring is full
  // holds the oldest item and is overwritten next.
  position_ = position_ + 1 == n ? 0 : position_ + 1;
  if (count_ < n)
    ++count_;
  // Advance is reached from CommitWrite with the lock held, so listeners are woken under it, which
  // is what RemoveListener relies on.
  for (base::SimpleThread* reader : listeners_)
    reader->Wake();
}

uint8_t* CFrameRing::BeginWrite(int capacity) {
  if (capacity <= 0)
    return nullptr;
  Slot* slot = OpenWrite(capacity);
  return slot != nullptr ? slot->data.data() : nullptr;
}

CFrameRing::Slot* CFrameRing::OpenWrite(int capacity) {
  if (capacity < 0)
    return nullptr;
  // A std::unique_lock over the raw mutex rather than AutoLock, because the condition variable
  // wait below must release and retake it.
  std::unique_lock<std::mutex> hold(lock_.native());
  lock_.AssertAcquired();  // |hold| took it; the analysis does not follow std::unique_lock
  if (slots_.empty() || write_open_)
    return nullptr;
  Slot& slot = slots_[static_cast<size_t>(position_)];
  // A reader is converting this item in place: wait for it rather than tear it.
  released_.wait(hold, [&slot] { return slot.pins == 0; });
  // Emptied before it is written: no reader finds it until CommitWrite.
  slot.timestamp = 0;
  slot.length = 0;
  slot.writing = true;
  // With timestamp 0 and writing set, FindNewer skips this slot until CommitWrite. write_open_
  // makes a second BeginWrite return null and a Write store nothing.
  write_open_ = true;
  // A slot already large enough keeps its size, so capacity only grows. Clearing first means the
  // grow copies none of the discarded bytes.
  if (slot.data.size() < static_cast<size_t>(capacity)) {
    slot.data.clear();
    slot.data.shrink_to_fit();
    slot.data.resize(static_cast<size_t>(capacity));
  }
  return &slot;
}

void CFrameRing::CommitWrite(uint32_t timestamp, int format, int length) {
  base::AutoLock hold(lock_);
  if (!write_open_)
    return;
  Slot& slot = slots_[static_cast<size_t>(position_)];
  slot.timestamp = timestamp;
  slot.format = format;
  // Clamped to the buffer: committing 5000 bytes into a 4096-byte slot records 4096, so readers
  // never copy past the vector.
  slot.length = std::clamp(length, 0, static_cast<int>(slot.data.size()));
  slot.writing = false;
  write_open_ = false;
  Advance();
}

void CFrameRing::AbortWrite() {
  base::AutoLock hold(lock_);
  if (!write_open_)
    return;
  // The position is not advanced and the slot keeps timestamp 0 from OpenWrite, so readers skip it
  // until the next write refills this same slot.
  slots_[static_cast<size_t>(position_)].writing = false;
  write_open_ = false;
}

void CFrameRing::AddListener(base::SimpleThread* reader) {
  if (reader == nullptr)
    return;
  base::AutoLock hold(lock_);
  // The check keeps one entry per thread, so each commit wakes it once.
  if (std::find(listeners_.begin(), listeners_.end(), reader) == listeners_.end())
    listeners_.push_back(reader);
}

void CFrameRing::RemoveListener(base::SimpleThread* reader) {
  base::AutoLock hold(lock_);
  // Removing a thread that was never added changes nothing.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), reader), listeners_.end());
}

int CFrameRing::slot_capacity(int index) {
  base::AutoLock hold(lock_);
  if (index < 0 || index >= static_cast<int>(slots_.size()))
    return 0;
  return static_cast<int>(slots_[static_cast<size_t>(index)].data.size());
}

int CFrameRing::FindNewer(uint32_t after, uint32_t max_age_ms) const {
  const int n = static_cast<int>(slots_.size());
  if (n == 0)
    return -1;
  // The clock is read only when an age limit is set.
  const uint32_t now = max_age_ms != 0 ? base::TickCount() : 0;
  const bool full = count_ >= n;
  // Oldest first: once full, the oldest item sits at position_, otherwise at slot 0. With 5 slots,
  // full and position_ 2, the order is 2, 3, 4, 0, 1; with count_ 3 it is 0, 1, 2.
  const int first = full ? position_ : 0;
  const int visits = full ? n : count_;
  for (int k = 0; k < visits; ++k) {
    const int index = (first + k) % n;
    const Slot& slot = slots_[static_cast<size_t>(index)];
    if (slot.writing || slot.timestamp == 0 || !base::TickAfter(slot.timestamp, after))
      continue;
    // An item that is too old is passed over, not returned, so a newer one later in the ring can
    // still match.
    if (max_age_ms != 0 && base::TickDiff(now, slot.timestamp) > static_cast<int64_t>(max_age_ms))
      continue;
    return index;
  }
  return -1;
}

bool CFrameRing::Acquire(uint32_t after, uint32_t max_age_ms, View* view) {
  if (view == nullptr)
    return false;
  base::AutoLock hold(lock_);
  const int index = FindNewer(after, max_age_ms);
  if (index < 0)
    return false;
  Slot& slot = slots_[static_cast<size_t>(index)];
  // The pin makes OpenWrite wait on released_ before it reuses this slot, so view->data stays
  // valid until Release.
  ++slot.pins;
  view->timestamp = slot.timestamp;
  view->format = slot.format;
  view->data = slot.data.data();
  view->length = slot.length;
  view->slot = index;
  return true;
}

void CFrameRing::Release(const View& view) {
  {
    base::AutoLock hold(lock_);
    if (view.slot < 0 || view.slot >= static_cast<int>(slots_.size()))
      return;
    Slot& slot = slots_[static_cast<size_t>(view.slot)];
    if (slot.pins > 0)
      --slot.pins;
  }
  // Notified after the lock is dropped, so the waiting producer can take it at once and recheck
  // its slot's pins.
  released_.notify_all();
}

bool CFrameRing::Read(uint32_t* timestamp,
                      int* format,
                      uint8_t* buffer,
                      int* size,
                      uint32_t after,
                      uint32_t max_age_ms) {
  base::AutoLock hold(lock_);
  const int index = FindNewer(after, max_age_ms);
  if (index < 0)
    return false;
  const Slot& slot = slots_[static_cast<size_t>(index)];
  if (timestamp != nullptr)
    *timestamp = slot.timestamp;
  if (format != nullptr)
    *format = slot.format;
  // Example: a 6000-byte item with *size 4096 writes the timestamp and format, sets *size to 6000
  // and returns false; with *size 6000 it copies. A null size means capacity 0, so only an empty
  // item succeeds.
  const int capacity = size != nullptr ? *size : 0;
  if (slot.length > capacity || (slot.length > 0 && buffer == nullptr)) {
    if (size != nullptr)
      *size = slot.length;
    return false;
  }
  if (size != nullptr)
    *size = slot.length;
  if (slot.length > 0)
    std::memcpy(buffer, slot.data.data(), static_cast<size_t>(slot.length));
  return true;
}
