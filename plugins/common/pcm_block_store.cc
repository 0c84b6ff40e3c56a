// Copyright the Velmora authors.

#include "plugins/common/pcm_block_store.h"

#include <cstring>

CPcmBlockStore::CPcmBlockStore() = default;
CPcmBlockStore::~CPcmBlockStore() = default;

void CPcmBlockStore::Put(uint32_t arrival_ms, const uint8_t* data, int length) {
  if (data == nullptr)
    return;
  base::AutoLock hold(lock_);
  // The queue is made on the first Put and whenever the length changes: after 4096-byte blocks, a
  // 2048-byte block replaces the queue and the queued 4096-byte blocks are lost.
  if (!queue_ || length != block_size_) {
    block_size_ = length;
    queue_ = std::make_unique<CMyQueue>(length);  // what the old queue held is dropped
  }
  queue_->Push(arrival_ms, data, length);
}

bool CPcmBlockStore::TakeBuffer(uint32_t now_ms,
                                uint32_t* timestamp,
                                uint8_t* buffer,
                                int* size,
                                uint32_t max_age_ms) {
  base::AutoLock hold(lock_);
  if (!queue_)
    return false;
  uint32_t arrival = 0;
  int length = 0;
  const uint8_t* data = nullptr;
  if (!queue_->Pop(&arrival, &length, &data))
    return false;
  *timestamp = arrival;
  // Unsigned subtraction keeps ages right across the tick wrap: now 100 and arrival 4294967290
  // give 106 ms, so with max_age_ms 50 the block is dropped and the next one popped.
  while (max_age_ms != 0 && static_cast<uint32_t>(now_ms - arrival) > max_age_ms) {
    if (!queue_->Pop(&arrival, &length, &data))
      return false;
    *timestamp = arrival;
  }
  // The block is already popped, so a buffer too small for it loses it; *size tells the caller
  // what length to offer.
  if (*size < length || (buffer == nullptr && length > 0)) {
    *size = length;
    return false;
  }
  if (length > 0)
    std::memcpy(buffer, data, static_cast<size_t>(length));
  *size = length;
  return true;
}

int CPcmBlockStore::queued() {
  base::AutoLock hold(lock_);
  return queue_ ? queue_->filled() : 0;
}
