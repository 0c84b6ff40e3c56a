// Copyright the Velmora authors.

#include "plugins/common/my_queue.h"

#include <cstring>

namespace {
constexpr int kHeaderBytes = 8;  // arrival time, data length
}

// The slot size is buffer_size plus kSlotHeadroom: for 4096 a slot is 4196 bytes, storage holds 5
// × 4196 = 20980, and a pushed buffer may carry up to 4188 bytes after its 8-byte header.
CMyQueue::CMyQueue(int buffer_size)
    : storage_(static_cast<size_t>(kCapacity) *
               static_cast<size_t>((buffer_size > 0 ? buffer_size : 0) + kSlotHeadroom)),
      slot_size_((buffer_size > 0 ? buffer_size : 0) + kSlotHeadroom) {}

CMyQueue::~CMyQueue() = default;

bool CMyQueue::Push(uint32_t arrival_ms, const uint8_t* data, int length) {
  if (length < 0 || length > slot_size_ - kHeaderBytes || (data == nullptr && length > 0))
    return false;
  // When the queue is full, the read index moves past the oldest slot, which this push then
  // overwrites.
  if (filled_ == capacity_) {
    read_ = (read_ + 1) % capacity_;
    --filled_;
  }
  uint8_t* slot = Slot(write_);
  std::memcpy(slot, &arrival_ms, 4);
  std::memcpy(slot + 4, &length, 4);
  if (length > 0)
    std::memcpy(slot + kHeaderBytes, data, static_cast<size_t>(length));
  write_ = (write_ + 1) % capacity_;
  ++filled_;
  return true;
}

bool CMyQueue::Pop(uint32_t* arrival_ms, int* length, const uint8_t** data) {
  if (filled_ <= 0)
    return false;
  const uint8_t* slot = Slot(read_);
  std::memcpy(arrival_ms, slot, 4);
  std::memcpy(length, slot + 4, 4);
  *data = slot + kHeaderBytes;
  read_ = (read_ + 1) % capacity_;
  --filled_;
  return true;
}
