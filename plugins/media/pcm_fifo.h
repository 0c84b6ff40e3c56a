// Copyright the Velmora authors.
// CPcmFifo: decoded PCM waiting to be paced out, each stretch tagged with the file it came from,
// so that blocks run on from one file into the next without a gap and the source can tell which
// file is playing. Bounded: a push into a full FIFO waits until there is room, or until the FIFO
// is cleared for a new generation (a new selection, a stop), which makes pushes of older
// generations give up at once.
//
// Thread-safe: decoding threads push, the delivery thread pops, the owner clears.

#ifndef PLUGINS_MEDIA_PCM_FIFO_H_
#define PLUGINS_MEDIA_PCM_FIFO_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace media {

class CPcmFifo {
 public:
  explicit CPcmFifo(size_t capacity_bytes) : capacity_(capacity_bytes) {}

  // Appends |length| bytes of |file| for |generation|, waiting while full. False (nothing more
  // appended) once the FIFO belongs to another generation.
  bool Push(const uint8_t* data, size_t length, const std::u16string& file, uint64_t generation);
  // Takes |wanted| bytes into |out|, or fewer when |allow_short| and fewer are queued; 0 when not
  // enough are queued. |file| gets the file the taken bytes began in.
  size_t Pop(uint8_t* out, size_t wanted, bool allow_short, std::u16string* file);
  // Drops everything and moves to |generation|.
  void Clear(uint64_t generation);
  size_t size() const;

 private:
  struct Stretch {
    std::u16string file;
    std::vector<uint8_t> bytes;
    size_t taken = 0;
  };

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable room_;
  std::deque<Stretch> stretches_;
  size_t size_ = 0;
  uint64_t generation_ = 0;
  const size_t capacity_;
};

}  // namespace media

#endif  // PLUGINS_MEDIA_PCM_FIFO_H_
