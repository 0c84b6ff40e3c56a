// Copyright the Velmora authors.
// CImageList: the still-image source's list of decoded pictures, which one is shown, and the
// slideshow decision. Plain single-threaded code with the time handed in; CImageSource guards it
// with its lock.
//
// A file is in the list at most once (adding it again changes nothing). The first picture added
// is shown until another is selected. With a slideshow interval, the shown picture moves to the
// next one in list order (after the last: the first) once it has been shown for the interval;
// the time it was first shown counts, not the time it was selected.

#ifndef PLUGINS_IMAGE_IMAGE_LIST_H_
#define PLUGINS_IMAGE_IMAGE_LIST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/picture/bitmap.h"

namespace image {

class CImageList {
 public:
  bool Contains(const std::string& path) const;
  // Appends |path| with its decoded picture; false (nothing changes) when it is already listed.
  bool Add(const std::string& path, std::shared_ptr<const picture::Bitmap> bitmap);
  // Removes |path|; when it was shown, the one after it (or the first) is shown next. False when
  // it is not listed.
  bool Remove(const std::string& path);
  // Shows |path| from the next delivery on; false when it is not listed.
  bool Select(const std::string& path);
  // The shown picture's time starts again at the next Current (the source was restarted).
  void Restart() { shown_started_ = false; }
  // 0: no slideshow; otherwise the time each picture is shown.
  void set_interval_ms(uint32_t interval_ms) { interval_ms_ = interval_ms; }

  // The picture to deliver at |now_ms| (null when the list is empty), moving the slideshow on.
  std::shared_ptr<const picture::Bitmap> Current(uint32_t now_ms);
  // The file shown (empty when the list is empty).
  std::string shown_path() const;
  size_t size() const { return entries_.size(); }
  // Bytes of all listed pictures, and of the largest one.
  uint64_t held_bytes() const;
  uint64_t largest_bytes() const;

 private:
  struct Entry {
    std::string path;
    std::shared_ptr<const picture::Bitmap> bitmap;
  };
  std::vector<Entry> entries_;
  size_t shown_ = 0;
  bool shown_started_ = false;  // shown_since_ holds the time the shown picture first went out
  uint32_t shown_since_ = 0;
  uint32_t interval_ms_ = 0;
};

}  // namespace image

#endif  // PLUGINS_IMAGE_IMAGE_LIST_H_
