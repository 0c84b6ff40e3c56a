// Copyright the Velmora authors.

#include "plugins/common/picture_source.h"

#include "base/tick_count.h"

namespace picture {

CPictureSource::CPictureSource(int ring_slots) : ring_(ring_slots, 0) {}

void CPictureSource::SetRequestedFormat(int32_t width, int32_t height, int32_t rate) {
  requested_width_.store(width);
  requested_height_.store(height);
  // A rate of 250 is taken as 100 (10 ms frames); 0 or a negative rate leaves the previous rate,
  // which is 25 until a rate is first set.
  if (rate > kMaxFramesPerSecond)
    frames_per_second_.store(kMaxFramesPerSecond);
  else if (rate > 0)
    frames_per_second_.store(rate);
}

void CPictureSource::GetFormat(int32_t* width, int32_t* height, int32_t* rate) const {
  // Until the first Deliver stores a width, the requested size is answered.
  const bool have_picture = picture_width_.load() > 0;
  if (width != nullptr)
    *width = have_picture ? picture_width_.load() : requested_width_.load();
  if (height != nullptr)
    *height = have_picture ? picture_height_.load() : requested_height_.load();
  if (rate != nullptr)
    *rate = frames_per_second_.load();
}

void CPictureSource::Deliver(const uint8_t* data, int length, int bits, int width, int height) {
  uint32_t timestamp = base::TickCount();
  const uint32_t last = last_timestamp_.load();
  // Wrapping comparison: a timestamp not after the last one moves one past it.
  if (static_cast<int32_t>(timestamp - last) <= 0 && delivered_.load() > 0)
    timestamp = last + 1;
  if (timestamp == 0)
    timestamp = 1;  // 0 is the reader's "nothing seen yet"
  picture_width_.store(width);
  picture_height_.store(height);
  // The ring is written before last_timestamp_ and the notification, so a reader woken by Notify
  // finds the new picture in the ring.
  ring_.Write(timestamp, bits, data, length);
  last_timestamp_.store(timestamp);
  delivered_.fetch_add(1);
  notifier_.Notify();
}

bool CPictureSource::Pull(uint32_t* timestamp,
                          int32_t* bits_per_pixel,
                          uint8_t** buffer,
                          int32_t* size,
                          uint32_t max_age_ms) {
  // A null out-pointer or a stopped source answers false with nothing written.
  if (timestamp == nullptr || bits_per_pixel == nullptr || buffer == nullptr || size == nullptr ||
      !running())
    return false;
  int format = 0;
  // On entry *size is the room in *buffer and *timestamp is the newest picture this reader has
  // seen, so each caller keeps its own place.
  int length = *size;
  uint32_t seen = *timestamp;
  const bool got = ring_.Read(&seen, &format, *buffer, &length, *timestamp, max_age_ms);
  *timestamp = seen;
  if (!got) {
    *size = length;  // unchanged when nothing was newer; the needed length when too small
    return false;
  }
  *bits_per_pixel = format;
  *size = length;
  return true;
}

}  // namespace picture
