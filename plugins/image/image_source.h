// Copyright the Velmora authors.
// CImageSource: one instance of the still-image plug-in (Quilla.so). It owns the list of decoded
// pictures (CImageList) and a delivery thread that, while running, hands the shown picture to
// the engine at a steady rate: SetVideoFormat's rate, else picture::kDefaultFramesPerSecond. The
// compositor makes one output frame per new background picture, so a still background must keep
// coming; each delivery is one copy of the decoded picture into the ring.
//
// Each file is decoded once, when it is added (a file that cannot be decoded is left out and
// reported). Pictures go out at their own size, those larger than kMaxWidth x kMaxHeight scaled
// down to fit once when decoded; GetVideoFormat answers the size of the picture being delivered,
// and the compositor scales it to its layer. The decoded pictures and the delivery ring stay
// within picture::kDecodedBudgetBytes: a file that would take the list over it is refused with
// the reason, as is one that declares more pixels than the largest frame.
//
// Slideshow (SetCycleType's value): 0 or less shows the selected picture only (the default);
// a positive value is the slideshow interval in milliseconds, each picture of the list shown for
// that long in list order, the last followed by the first.
//
// Host-thread calls: Add, Remove, Select, SetSlideshow, Start, Stop, SetVideoFormat. The
// delivery thread reads the list under |lock_|.

#ifndef PLUGINS_IMAGE_IMAGE_SOURCE_H_
#define PLUGINS_IMAGE_IMAGE_SOURCE_H_

#include <memory>
#include <string>

#include "base/lock.h"
#include "base/simple_thread.h"
#include "plugins/image/image_list.h"
#include "plugins/picture/picture_budget.h"
#include "plugins/picture/picture_plugin.h"

namespace image {

class CImageSource : public picture::PicturePlugin {
 public:
  static constexpr int kMaxWidth = picture::kLargestFrameWidth;
  static constexpr int kMaxHeight = picture::kLargestFrameHeight;

  CImageSource();
  ~CImageSource() override;

  // Decodes |path| (UTF-8) and appends it. Already listed: true, nothing changes. Not decodable:
  // false, the reason in |error|, the list unchanged.
  bool Add(const std::string& path, std::string* error);
  void Remove(const std::string& path);
  // Shows |path|, adding it first when it is not listed. False (reason in |error|) when it is not
  // listed and cannot be decoded.
  bool Select(const std::string& path, std::string* error);
  // SetCycleType's value, see above.
  void SetSlideshow(int32_t mode);
  std::string shown_path() const;

  bool Start() override;
  void Stop() override;

 private:
  class DeliveryThread;

  // Delivery thread: the picture to deliver now (null when the list is empty).
  std::shared_ptr<const picture::Bitmap> CurrentPicture(uint32_t now_ms);

  mutable base::Lock lock_;
  CImageList list_ GUARDED_BY(lock_);
  std::unique_ptr<DeliveryThread> thread_;
};

}  // namespace image

#endif  // PLUGINS_IMAGE_IMAGE_SOURCE_H_
