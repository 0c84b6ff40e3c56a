// Copyright the Velmora authors.

#include "plugins/capture/timestamp_marker.h"

namespace capture {

namespace {

// One counter for every CTimestampMarker in the module; the lock is needed because markers step it
// from streaming threads.
struct Counter {
  base::Lock lock;
  int value GUARDED_BY(lock) = 0;
};

Counter& SharedCounter() {
  static Counter* counter = new Counter;  // lives as long as the process
  return *counter;
}

}  // namespace

// |*flag| is read and cleared without the counter's lock, so the caller must guard it; Step does
// this by holding its own lock_.
bool StepTimestampCounter(bool* flag) {
  if (!*flag)
    return false;
  Counter& counter = SharedCounter();
  base::AutoLock hold(counter.lock);
  // Values 0 to 200 move up by one, so from 0 the 201st flagged call reaches 201 and the 202nd
  // takes the reset branch.
  if (counter.value <= 200) {
    ++counter.value;
    return false;
  }
  counter.value = 0;
  *flag = false;
  return true;
}

int TimestampCounterValue() {
  Counter& counter = SharedCounter();
  base::AutoLock hold(counter.lock);
  return counter.value;
}

void ResetTimestampCounter() {
  Counter& counter = SharedCounter();
  base::AutoLock hold(counter.lock);
  counter.value = 0;
}

CTimestampMarker::CTimestampMarker() = default;

CTimestampMarker::~CTimestampMarker() {
  base::AutoLock hold(lock_);
  if (stream_)
    stream_->flush();
}

// The new file is opened before lock_ is taken, so Step is not held up by file system work.
void CTimestampMarker::SetFile(bool flag, const std::string* path_utf8) {
  std::unique_ptr<std::ofstream> stream;
  if (path_utf8 != nullptr && !path_utf8->empty()) {
    stream = std::make_unique<std::ofstream>(*path_utf8, std::ios::out | std::ios::trunc);
    if (!stream->is_open())
      stream.reset();
  }
  std::unique_ptr<std::ofstream> earlier;
  {
    base::AutoLock hold(lock_);
    // The previous stream moves into |earlier| and is destroyed when this function returns, after
    // the lock is released, so the old file is closed outside the lock.
    earlier = std::move(stream_);
    stream_ = std::move(stream);
    flag_ = flag;
  }
}

void CTimestampMarker::Step() {
  std::unique_ptr<std::ofstream> finished;
  {
    base::AutoLock hold(lock_);
    if (!StepTimestampCounter(&flag_))
      return;
    // The stream is taken out under the lock and then flushed and closed outside it when
    // |finished| goes out of scope.
    finished = std::move(stream_);
  }
  if (finished)
    finished->flush();
}

bool CTimestampMarker::file_open() {
  base::AutoLock hold(lock_);
  return stream_ != nullptr;
}

}  // namespace capture
