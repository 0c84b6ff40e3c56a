// Copyright the Velmora authors.

#include "plugins/media/ysolde_source.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/utf16.h"
#include "plugins/media/pcm_decoder.h"

namespace media {

namespace {
// The component name attached to every log line this source writes.
constexpr char kComponent[] = "Ysolde";
}  // namespace

// A source whose first file cannot be loaded is destroyed here, and the caller gets null.
std::unique_ptr<CYsoldeSource> CYsoldeSource::Create(const std::u16string& file) {
  std::unique_ptr<CYsoldeSource> source(new CYsoldeSource());
  if (!source->Load(file))
    return nullptr;
  return source;
}

CYsoldeSource::~CYsoldeSource() {
  // Runs while this class's members still exist, before the base destructor.
  Stop();
}

// A file that is already loaded returns true without being decoded again. Decoding runs without
// holding the lock, so other calls are not held up while it runs.
bool CYsoldeSource::Load(const std::u16string& file) {
  {
    base::AutoLock hold(lock_);
    if (effects_.count(file) != 0)
      return true;
  }
  std::string path;
  if (!base::UTF16ToUTF8(file, &path)) {
    base::Log(base::kLogError, kComponent, "the file name is not valid text");
    return false;
  }
  auto pcm = std::make_shared<std::vector<uint8_t>>();
  std::string why;
  // Decodes at the sample rate and channel count in effect right now.
  if (!DecodeWholeFile(path, sample_rate(), channels(), pcm.get(), &why)) {
    base::Log(base::kLogError, kComponent,
              "cannot load " + base::MaskUrlSecrets(path) + ": " + why);
    return false;
  }
  base::AutoLock hold(lock_);
  effects_[file] = std::move(pcm);
  order_.push_back(file);
  // The first file that loads becomes the selection.
  if (selected_.empty())
    selected_ = file;
  return true;
}

void CYsoldeSource::AddFile(const std::u16string& file) {
  Load(file);
}

void CYsoldeSource::DeleteFile(const std::u16string& file) {
  base::AutoLock hold(lock_);
  effects_.erase(file);
  order_.erase(std::remove(order_.begin(), order_.end(), file), order_.end());
  // The selection falls back to the earliest remaining file, or to empty. An effect that is
  // playing keeps going through its own reference in playing_.
  if (selected_ == file)
    selected_ = order_.empty() ? std::u16string() : order_.front();
}

void CYsoldeSource::SelectFile(const std::u16string& file) {
  // A file that fails to load leaves the previous selection in place.
  if (!Load(file))
    return;
  base::AutoLock hold(lock_);
  selected_ = file;
}

std::u16string CYsoldeSource::PlayingFile() {
  base::AutoLock hold(lock_);
  return selected_;
}

bool CYsoldeSource::Starting() {
  base::AutoLock hold(lock_);
  auto found = effects_.find(selected_);
  if (found == effects_.end())
    return false;
  // Effects keep the format they were decoded at: a format set later applies to effects added
  // after it.
  playing_ = found->second;
  position_ = 0;
  return true;
}

// Example: 88200 bytes give 21 full blocks of 4096, then a 22nd block with 2184 bytes of sound and
// 1912 zero bytes.
bool CYsoldeSource::NextBlock(uint8_t* block) {
  base::AutoLock hold(lock_);
  if (!playing_ || position_ >= playing_->size())
    return false;
  const size_t left = playing_->size() - position_;
  const size_t take = std::min(left, static_cast<size_t>(kSoundBlockBytes));
  std::memcpy(block, playing_->data() + position_, take);
  if (take < static_cast<size_t>(kSoundBlockBytes))
    std::memset(block + take, 0, kSoundBlockBytes - take);  // the end, padded with silence
  position_ += take;
  return true;
}

bool CYsoldeSource::Ended() {
  base::AutoLock hold(lock_);
  return !playing_ || position_ >= playing_->size();
}

}  // namespace media
