// Copyright the Velmora authors.

#include "plugins/media/play_list.h"

#include <algorithm>

namespace media {

bool CPlayList::Add(const std::u16string& file) {
  if (std::find(files_.begin(), files_.end(), file) != files_.end())
    return false;
  // Over means current_ equals the old size, which after the append names the new file.
  const bool was_over = current_ >= files_.size();
  files_.push_back(file);
  if (was_over && files_.size() == 1)
    current_ = 0;
  return true;
}

bool CPlayList::Remove(const std::u16string& file) {
  auto found = std::find(files_.begin(), files_.end(), file);
  if (found == files_.end())
    return false;
  const size_t index = static_cast<size_t>(found - files_.begin());
  files_.erase(found);
  // Keeps the same file current when an earlier one goes; when the current file itself goes, the
  // same index now names the one after it (a, b, c at 1 without b gives c).
  if (index < current_)
    --current_;
  if (current_ > files_.size())
    current_ = files_.size();
  // Removing the last file while it played: repeating modes go on from the first.
  if (current_ == files_.size() && !files_.empty() && mode_ != kOnce && index == files_.size())
    current_ = 0;
  return true;
}

bool CPlayList::Select(const std::u16string& file) {
  auto found = std::find(files_.begin(), files_.end(), file);
  if (found == files_.end())
    return false;
  current_ = static_cast<size_t>(found - files_.begin());
  return true;
}

const std::u16string* CPlayList::Current() const {
  return current_ < files_.size() ? &files_[current_] : nullptr;
}

bool CPlayList::Advance() {
  if (files_.empty() || current_ >= files_.size())
    return false;
  switch (mode_) {
    case kRepeatOne:
      return true;
    case kRepeatAll:
      // Wraps: with 3 files, index 2 goes to 0.
      current_ = (current_ + 1) % files_.size();
      return true;
    case kShuffle: {
      if (files_.size() == 1)
        return true;
      // One of the others, evenly.
      std::uniform_int_distribution<size_t> pick(0, files_.size() - 2);
      const size_t other = pick(random_);
      current_ = other >= current_ ? other + 1 : other;
      return true;
    }
    // kOnce and any unknown mode.
    default:
      ++current_;
      return current_ < files_.size();
  }
}

void CPlayList::RewindIfOver() {
  if (current_ >= files_.size())
    current_ = 0;
}

}  // namespace media
