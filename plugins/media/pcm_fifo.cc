// Copyright the Velmora authors.

#include "plugins/media/pcm_fifo.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {
// A stretch is closed at this size, so that played bytes are freed as they go.
constexpr size_t kStretchBytes = 64 * 1024;
}  // namespace

bool CPcmFifo::Push(const uint8_t* data,
                    size_t length,
                    const std::u16string& file,
                    uint64_t generation) {
  std::unique_lock<std::mutex> hold(mutex_);
  while (length > 0) {
    // Sleeps while full; Clear and Pop wake every waiter, and a new generation ends the wait even
    // with no room.
    room_.wait(hold, [&] { return generation_ != generation || size_ < capacity_; });
    // Bytes this call appended before the change were dropped by Clear.
    if (generation_ != generation)
      return false;
    // A push larger than the room is split: with capacity 100, size 90 and length 30, 10 bytes go
    // now and 20 after a Pop.
    const size_t take = std::min(length, capacity_ - size_);
    // A new stretch at each change of file or at 64 KiB, so that Pop can free whole stretches and
    // tag the bytes it takes.
    if (stretches_.empty() || stretches_.back().file != file ||
        stretches_.back().bytes.size() >= kStretchBytes)
      stretches_.push_back(Stretch{file, {}, 0});
    std::vector<uint8_t>& bytes = stretches_.back().bytes;
    bytes.insert(bytes.end(), data, data + take);
    size_ += take;
    data += take;
    length -= take;
  }
  return true;
}

size_t CPcmFifo::Pop(uint8_t* out, size_t wanted, bool allow_short, std::u16string* file) {
  std::lock_guard<std::mutex> hold(mutex_);
  // All or nothing unless allow_short.
  if (size_ == 0 || (size_ < wanted && !allow_short))
    return 0;
  *file = stretches_.front().file;
  size_t copied = 0;
  while (copied < wanted && !stretches_.empty()) {
    Stretch& front = stretches_.front();
    const size_t take = std::min(wanted - copied, front.bytes.size() - front.taken);
    std::memcpy(out + copied, front.bytes.data() + front.taken, take);
    front.taken += take;
    copied += take;
    // A stretch read to its end is freed at once.
    if (front.taken == front.bytes.size())
      stretches_.pop_front();
  }
  size_ -= copied;
  room_.notify_all();
  return copied;
}

void CPcmFifo::Clear(uint64_t generation) {
  std::lock_guard<std::mutex> hold(mutex_);
  stretches_.clear();
  size_ = 0;
  generation_ = generation;
  room_.notify_all();
}

size_t CPcmFifo::size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return size_;
}

}  // namespace media
