// Copyright the Velmora authors.
// CMyQueue: the queue of PCM buffers behind a sound plug-in's pull (the audio capture plug-in's
// and the media plug-ins', through CPcmBlockStore), a fixed ring of five slots in one storage
// block. Made for one buffer size n: each slot holds n + 100 bytes, laid out as
//   [0..3]  arrival time (uint32, base::TickCount() ms)
//   [4..7]  data length (int32)
//   [8.. ]  the PCM bytes
// A push into a full queue drops the oldest buffer. Pop hands out the oldest.
//
// Not thread-safe: CPcmBlockStore guards it with its lock, and a popped buffer's bytes stay valid
// only while that lock is held and until the next push.

#ifndef PLUGINS_COMMON_MY_QUEUE_H_
#define PLUGINS_COMMON_MY_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

class CMyQueue {
 public:
  static constexpr int kCapacity = 5;
  static constexpr int kSlotHeadroom = 100;

  // A queue for buffers of up to |buffer_size| bytes (negative counts as 0).
  explicit CMyQueue(int buffer_size);
  virtual ~CMyQueue();
  CMyQueue(const CMyQueue&) = delete;
  CMyQueue& operator=(const CMyQueue&) = delete;

  // Queues |length| bytes of |data| with |arrival_ms|. A buffer that does not fit a slot, or a
  // null |data| with a non-zero length, is refused (false).
  bool Push(uint32_t arrival_ms, const uint8_t* data, int length);

  // Takes the oldest buffer: its time, length and a pointer to its bytes inside the queue.
  // Empty: false, nothing written.
  bool Pop(uint32_t* arrival_ms, int* length, const uint8_t** data);

  int filled() const { return filled_; }
  int slot_size() const { return slot_size_; }

 private:
  uint8_t* Slot(int index) { return storage_.data() + static_cast<size_t>(index) * slot_size_; }

  int filled_ = 0;
  std::vector<uint8_t> storage_;  // kCapacity slots of slot_size_ bytes
  int write_ = 0;
  int read_ = 0;
  int slot_size_;
  const int capacity_ = kCapacity;
};

#endif  // PLUGINS_COMMON_MY_QUEUE_H_
