// Copyright the Velmora authors.

#include "plugins/image/image_list.h"

#include <algorithm>

namespace image {

bool CImageList::Contains(const std::string& path) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.path == path; });
}

bool CImageList::Add(const std::string& path, std::shared_ptr<const picture::Bitmap> bitmap) {
  if (bitmap == nullptr || Contains(path))
    return false;
  entries_.push_back({path, std::move(bitmap)});
  return true;
}

bool CImageList::Remove(const std::string& path) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].path != path)
      continue;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == shown_)
      shown_started_ = false;  // the next one starts its own showing time
    if (i < shown_)
      --shown_;
    if (shown_ >= entries_.size())
      shown_ = 0;
    return true;
  }
  return false;
}

bool CImageList::Select(const std::string& path) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].path == path) {
      shown_ = i;
      shown_started_ = false;
      return true;
    }
  }
  return false;
}

std::shared_ptr<const picture::Bitmap> CImageList::Current(uint32_t now_ms) {
  if (entries_.empty())
    return nullptr;
  if (!shown_started_) {
    shown_started_ = true;
    shown_since_ = now_ms;
  } else if (interval_ms_ > 0 && entries_.size() > 1 && now_ms - shown_since_ >= interval_ms_) {
    shown_ = (shown_ + 1) % entries_.size();
    // The next picture's time starts where the last one's ended, so the slideshow keeps its
    // rhythm whatever the delivery rate.
    shown_since_ += interval_ms_;
    if (now_ms - shown_since_ >= interval_ms_)
      shown_since_ = now_ms;  // far behind (the source was stopped): start afresh
  }
  return entries_[shown_].bitmap;
}

uint64_t CImageList::held_bytes() const {
  uint64_t bytes = 0;
  for (const Entry& entry : entries_)
    bytes += entry.bitmap->pixels.size();
  return bytes;
}

uint64_t CImageList::largest_bytes() const {
  uint64_t bytes = 0;
  for (const Entry& entry : entries_)
    bytes = std::max<uint64_t>(bytes, entry.bitmap->pixels.size());
  return bytes;
}

std::string CImageList::shown_path() const {
  return entries_.empty() ? std::string() : entries_[shown_].path;
}

}  // namespace image
