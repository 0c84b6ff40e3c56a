// Copyright the Velmora authors.

#include "plugins/effect/effect_source.h"

#include <algorithm>
#include <chrono>

#include "base/tick_count.h"
#include "plugins/picture/picture_budget.h"

namespace effect {

// Runs the loop that delivers frames. It keeps its own copy of the animation and the generation,
// so only the exchange with the owner is done under |lock_|.
class CEffectSource::DeliveryThread : public base::SimpleThread {
 public:
  explicit DeliveryThread(CEffectSource* owner) : owner_(owner) {}
  ~DeliveryThread() override {
    Stop();
    Join();
  }

 private:
  void Run() override {
    std::shared_ptr<CAnimation> animation;
    // The owner's generation starts at 0 and is only ever incremented, so this value makes the
    // first pass take the animation and start its clock.
    uint64_t generation = UINT64_MAX;
    uint32_t start_ms = 0;
    uint32_t last_delivery_ms = 0;
    while (!IsStopped()) {
      const uint32_t now = base::TickCount();
      {
        base::AutoLock hold(owner_->lock_);
        // A new generation (from Replace or Start) restarts the effect's clock at |now|, so the
        // new animation begins at its first frame.
        if (generation != owner_->generation_) {
          generation = owner_->generation_;
          animation = owner_->animation_;
          start_ms = now;
        }
      }
      bool changed = false;
      int64_t next_ms = -1;
      // The effect's own clock; a source runs far less than the 49 days the tick count wraps in.
      const picture::Bitmap& frame = animation->FrameAt(now - start_ms, &changed, &next_ms);
      // Unsigned subtraction stays right across a tick-count wrap. With |last_delivery_ms| 1000, a
      // held frame is delivered again once |now| reaches 1500.
      if (changed || now - last_delivery_ms >= kRepeatMs) {
        owner_->pictures().Deliver(frame.pixels.data(), frame.length(), frame.bits, frame.width,
                                   frame.height);
        last_delivery_ms = now;
      }
      // The next frame is decoded while this one shows; its time counts against the wait.
      animation->PrepareNext();
      int64_t wait = kRepeatMs;
      if (next_ms >= 0)
        wait = std::min<int64_t>(next_ms, kRepeatMs);
      // Time spent delivering and preparing comes off the wait. If the next frame is due in 100 ms
      // and 30 ms were spent, the thread sleeps 70 ms.
      wait -= static_cast<int64_t>(base::TickCount() - now);
      // At least 1 ms, so a late frame does not spin. A true result means Stop was called.
      if (SleepUnlessStopped(std::chrono::milliseconds(std::max<int64_t>(wait, 1))))
        break;
    }
  }

  CEffectSource* const owner_;
};

CEffectSource::CEffectSource(std::unique_ptr<CAnimation> animation)
    : PicturePlugin(picture::kPictureRingSlots),
      animation_(std::move(animation)),
      thread_(std::make_unique<DeliveryThread>(this)) {}

CEffectSource::~CEffectSource() {
  Stop();
}

// The new file is opened outside the lock, so the delivery thread is not held up while the file is
// decoded. Only the swap of the animation is done under the lock.
bool CEffectSource::Replace(const std::string& path, std::string* error) {
  {
    base::AutoLock hold(lock_);
    if (animation_->path() == path)
      return true;
  }
  std::shared_ptr<CAnimation> opened = CAnimation::Open(path, error);
  if (opened == nullptr)
    return false;
  // The rate is set before the animation is published, so the thread never plays it at another
  // rate.
  opened->set_sequence_rate(pictures_.frames_per_second());
  base::AutoLock hold(lock_);
  animation_ = std::move(opened);
  ++generation_;
  return true;
}

bool CEffectSource::Start() {
  if (pictures_.running())
    return true;
  {
    base::AutoLock hold(lock_);
    ++generation_;  // the effect starts from its first frame
  }
  pictures_.set_running(true);
  thread_->Start();
  return true;
}

void CEffectSource::Stop() {
  // The thread is joined before the plug-in is marked as stopped, so no delivery follows.
  thread_->Stop();
  thread_->Join();
  pictures_.set_running(false);
}

void CEffectSource::SetVideoFormat(int32_t width, int32_t height, int32_t rate) {
  pictures_.SetRequestedFormat(width, height, rate);
  base::AutoLock hold(lock_);
  // The rate is read back from |pictures_| after SetRequestedFormat, not taken from |rate| as
  // given.
  animation_->set_sequence_rate(pictures_.frames_per_second());
}

}  // namespace effect
