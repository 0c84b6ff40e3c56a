// Copyright the Velmora authors.
// CFrameRing: a ring of timestamped slots through which a producer hands pictures or sound
// blocks to readers on other threads. The compositor (15 frames), the mixer (400 blocks of 4096
// bytes) and the camera plug-in (5 pictures) each own one.
//
// Write overwrites the oldest slot once the ring is full. Read never removes anything: it returns
// the oldest slot newer than the caller's last timestamp, so each reader keeps its own position.
// Read holds the ring's lock for the whole operation including the copy; a slot being written is
// passed over by readers until it is complete, so no reader sees a half-written slot. Acquire /
// Release read an item in place instead (no copy). Thread-safe.
//
// Readers that are worker threads register with AddListener: every Write wakes them
// (SimpleThread::Wake), so they wait for the next item instead of napping. Wakes happen under the
// ring's lock, so once RemoveListener returns the ring never touches that thread again.

#ifndef BASE_FRAME_RING_H_
#define BASE_FRAME_RING_H_

#include <condition_variable>
#include <cstdint>
#include <vector>

#include "base/lock.h"

namespace base {
class SimpleThread;
}

class CFrameRing {
 public:
  // |slot_count| slots (N), each starting with a zero-filled buffer of |slot_capacity| bytes (C).
  // Non-positive values give an empty ring (N = 0) or zero-byte slots.
  CFrameRing(int slot_count, int slot_capacity);
  ~CFrameRing();
  CFrameRing(const CFrameRing&) = delete;
  CFrameRing& operator=(const CFrameRing&) = delete;

  // Stores |length| bytes from |data| with |timestamp| and |format| (passed through unchanged)
  // in the slot at the write position, growing that slot to exactly |length| when it is smaller.
  // A null |data| or a negative |length| stores nothing.
  void Write(uint32_t timestamp, int format, const uint8_t* data, int length);

  // Finds the oldest slot whose timestamp is after |after| (base::TickAfter: wrap-safe, 0 = none
  // seen yet) and, when |max_age_ms| is not 0, at most |max_age_ms| old by base::TickCount().
  // None: returns false
  // and leaves every out-parameter unchanged. Found: writes its timestamp and format; if its
  // length exceeds *size, sets *size to the length and returns false (the caller grows its buffer
  // and asks again with the same |after|); else copies it into |buffer|, sets *size and returns
  // true. A null |size| or |buffer| with a non-zero fit is treated as capacity 0.
  bool Read(uint32_t* timestamp,
            int* format,
            uint8_t* buffer,
            int* size,
            uint32_t after,
            uint32_t max_age_ms);

  // Writing in place, for a producer that makes the item in the ring itself instead of copying
  // it in. BeginWrite waits until no reader holds the slot at the write position, empties it (the
  // item it held is gone from then on, and readers pass over the slot) and returns its bytes,
  // grown to at least |capacity|. CommitWrite then stores the first |length| bytes (clamped to
  // the slot) with |timestamp| and |format| exactly as Write would have, waking the listeners;
  // AbortWrite leaves the slot empty and the write position where it was. The ring has one
  // producer: while a write is open, BeginWrite returns null and Write stores nothing. BeginWrite
  // also returns null for a ring without slots or a |capacity| that is not positive.
  uint8_t* BeginWrite(int capacity);
  void CommitWrite(uint32_t timestamp, int format, int length);
  void AbortWrite();

  // An item read in place: its bytes stay in the ring until Release.
  struct View {
    uint32_t timestamp = 0;
    int format = 0;
    const uint8_t* data = nullptr;
    int length = 0;
    int slot = -1;
  };

  // Read without the copy: finds the item Read would return and pins its slot, so that a Write
  // reaching that slot waits until Release instead of overwriting it (readers keep up with the
  // writer, so this wait is rare and short). False, with |view| untouched, when there is none.
  // Every true return must be matched by one Release, soon, on any thread.
  bool Acquire(uint32_t after, uint32_t max_age_ms, View* view);
  void Release(const View& view);

  // Registers |reader| to be woken by every Write; adding one twice keeps one entry.
  void AddListener(base::SimpleThread* reader);
  void RemoveListener(base::SimpleThread* reader);

  // The number of slots is fixed at construction: read without the lock.
  int slot_count() const NO_THREAD_SAFETY_ANALYSIS { return static_cast<int>(slots_.size()); }
  // Bytes a slot holds now (its capacity).
  int slot_capacity(int index);

 private:
  struct Slot {
    uint32_t timestamp = 0;
    int format = 0;
    int length = 0;
    std::vector<uint8_t> data;  // capacity = data.size()
    int pins = 0;               // readers holding it through Acquire
    bool writing = false;       // between BeginWrite and CommitWrite / AbortWrite
  };

  // Opens a write (BeginWrite): the slot at the write position, emptied and grown to at least
  // |capacity| bytes; null when no write can be opened.
  Slot* OpenWrite(int capacity) LOCKS_EXCLUDED(lock_);
  // Moves the write position on after the slot there was written.
  void Advance() EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // The oldest slot newer than |after| and at most |max_age_ms| old; -1 when none.
  int FindNewer(uint32_t after, uint32_t max_age_ms) const EXCLUSIVE_LOCKS_REQUIRED(lock_);

  base::Lock lock_;
  std::condition_variable released_;  // a pinned slot was released (waits on lock_)
  // The slots' bytes are written outside the lock between BeginWrite and CommitWrite, while the
  // slot is marked |writing| and readers pass it over.
  std::vector<Slot> slots_ GUARDED_BY(lock_);
  int count_ GUARDED_BY(lock_) = 0;     // slots written so far, saturating at N
  int position_ GUARDED_BY(lock_) = 0;  // slot the next write goes to; the oldest once full
  bool write_open_ GUARDED_BY(lock_) = false;
  std::vector<base::SimpleThread*> listeners_ GUARDED_BY(lock_);
};

#endif  // BASE_FRAME_RING_H_
