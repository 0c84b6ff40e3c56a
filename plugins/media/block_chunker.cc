// Copyright the Velmora authors.

#include "plugins/media/block_chunker.h"

namespace media {

// Whole blocks are emitted straight from |pending_| and dropped together afterwards: 1000 bytes
// waiting plus 7500 added make 8500, two blocks of 4096 go out and 308 wait. The pointer given to
// |emit| is valid only during that call.
void CBlockChunker::Add(const uint8_t* data,
                        int length,
                        const std::function<void(const uint8_t*)>& emit) {
  if (data == nullptr || length <= 0)
    return;
  base::AutoLock hold(lock_);
  pending_.insert(pending_.end(), data, data + length);
  size_t offset = 0;
  while (pending_.size() - offset >= static_cast<size_t>(kSoundBlockBytes)) {
    emit(pending_.data() + offset);
    offset += kSoundBlockBytes;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void CBlockChunker::Reset() {
  base::AutoLock hold(lock_);
  pending_.clear();
}

int CBlockChunker::pending() const {
  base::AutoLock hold(lock_);
  return static_cast<int>(pending_.size());
}

}  // namespace media
