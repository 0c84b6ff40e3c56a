// Copyright the Velmora authors.

#include "plugins/image/image_source.h"

#include <algorithm>
#include <chrono>

#include "base/tick_count.h"
#include "plugins/picture/delivery_schedule.h"
#include "plugins/picture/picture_budget.h"
#include "plugins/picture/pixbuf_decoder.h"

namespace image {

// While started, delivers each time the schedule is due: the shown picture is fetched under the
// owner's lock and copied into the ring after that lock is released.
class CImageSource::DeliveryThread : public base::SimpleThread {
 public:
  explicit DeliveryThread(CImageSource* owner) : owner_(owner) {}
  // Joins before the object goes, so Run never reads |owner_| afterwards.
  ~DeliveryThread() override {
    Stop();
    Join();
  }

 private:
  void Run() override {
    picture::CDeliverySchedule schedule;
    schedule.Restart(base::TickCount());
    while (!IsStopped()) {
      const uint32_t now = base::TickCount();
      if (schedule.TakeDue(now, owner_->pictures().frame_interval_ms())) {
        // The list may drop this picture meanwhile; the shared pointer keeps it for the copy.
        std::shared_ptr<const picture::Bitmap> shown = owner_->CurrentPicture(now);
        if (shown != nullptr)
          owner_->pictures().Deliver(shown->pixels.data(), shown->length(), shown->bits,
                                     shown->width, shown->height);
      }
      // At least 1 ms, so a schedule that is already due does not make the loop spin without
      // sleeping.
      const uint32_t wait = std::max<uint32_t>(schedule.WaitMs(base::TickCount()), 1u);
      if (SleepUnlessStopped(std::chrono::milliseconds(wait)))
        break;
    }
  }

  CImageSource* const owner_;
};

CImageSource::CImageSource()
    : PicturePlugin(picture::kPictureRingSlots), thread_(std::make_unique<DeliveryThread>(this)) {}

CImageSource::~CImageSource() {
  Stop();
}

bool CImageSource::Add(const std::string& path, std::string* error) {
  {
    base::AutoLock hold(lock_);
    if (list_.Contains(path))
      return true;
  }
  auto bitmap = std::make_shared<picture::Bitmap>();
  if (!picture::DecodePictureFile(path, bitmap.get(), error, kMaxWidth, kMaxHeight))
    return false;
  base::AutoLock hold(lock_);
  if (list_.Contains(path))
    return true;
  // Every listed picture stays decoded, and the ring's slots grow to the largest one.
  const uint64_t picture_bytes = bitmap->pixels.size();
  // All listed pictures plus the new one, plus each ring slot at the largest size: three
  // 24,883,200-byte pictures (3840 x 2160, 24 bits) with three slots come to 6 x 24,883,200 =
  // 149,299,200 bytes, the 149.3 MB a third such picture is refused with.
  const uint64_t held = list_.held_bytes() + picture_bytes +
                        std::max(list_.largest_bytes(), picture_bytes) * picture::kPictureRingSlots;
  std::string why;
  if (!picture::CheckBudget(held, std::to_string(list_.size() + 1) + " pictures", &why)) {
    if (error != nullptr)
      *error = path + ": " + why;
    return false;
  }
  // Cannot fail here: the path was checked absent under this same lock and the bitmap is not null.
  list_.Add(path, std::move(bitmap));
  return true;
}

void CImageSource::Remove(const std::string& path) {
  base::AutoLock hold(lock_);
  list_.Remove(path);
}

bool CImageSource::Select(const std::string& path, std::string* error) {
  if (!Add(path, error))
    return false;
  base::AutoLock hold(lock_);
  return list_.Select(path);
}

void CImageSource::SetSlideshow(int32_t mode) {
  base::AutoLock hold(lock_);
  list_.set_interval_ms(mode > 0 ? static_cast<uint32_t>(mode) : 0u);
}

std::string CImageSource::shown_path() const {
  base::AutoLock hold(lock_);
  return list_.shown_path();
}

bool CImageSource::Start() {
  if (pictures_.running())
    return true;
  {
    base::AutoLock hold(lock_);
    // Time spent stopped must not count toward the slideshow interval, so the shown picture starts
    // its time at the first delivery after this start.
    list_.Restart();
  }
  pictures_.set_running(true);
  thread_->Start();
  return true;
}

void CImageSource::Stop() {
  thread_->Stop();
  thread_->Join();
  pictures_.set_running(false);
}

std::shared_ptr<const picture::Bitmap> CImageSource::CurrentPicture(uint32_t now_ms) {
  base::AutoLock hold(lock_);
  return list_.Current(now_ms);
}

}  // namespace image
