// Copyright the Velmora authors.

#include "engine/compose/video_process_thread.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>

#include "base/tick_count.h"
#include "engine/sources/source.h"

namespace {

// A source asking for a bigger working buffer than this is not believed (an 8192 x 8192
// 32-bit picture).
constexpr int kMaxPictureBytes = 8192 * 8192 * 4;
// Without a new background picture: the longest wait before looking again (two naps of 25 ms
// when no source reports its pictures).
constexpr auto kNoPictureWait = std::chrono::milliseconds(50);

}  // namespace

std::unique_ptr<CVideoProcessThread> CVideoProcessThread::Create(
    int width,
    int height,
    int pip_width,
    int pip_height,
    int frame_rate,
    std::shared_ptr<COverlaySettings> settings) {
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > INT_MAX / 4)
    return nullptr;
  try {
    std::unique_ptr<CVideoProcessThread> compositor(
        new CVideoProcessThread(width, height, pip_width, pip_height, frame_rate));
    if (!compositor->composer_.ready())
      return nullptr;
    compositor->composer_.overlays().UseSettings(std::move(settings));
    return compositor;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CVideoProcessThread::CVideoProcessThread(int width,
                                         int height,
                                         int pip_width,
                                         int pip_height,
                                         int frame_rate)
    : width_(width),
      height_(height),
      pip_width_(pip_width),
      pip_height_(pip_height),
      frame_rate_(frame_rate),
      // Frames are 24-bit: slots of W x H x 3 bytes (a slot grows if a longer frame ever comes).
      ring_(kRingSlots, width * height * 3) {
  for (int layer = 0; layer < kComposedLayers; ++layer)
    layers_[layer];
  composer_.Init(kComposedLayers, width_, height_, pip_width_, pip_height_);
}

CVideoProcessThread::~CVideoProcessThread() {
  // The sources still placed outlive the compositor: they must stop calling into it.
  std::vector<CSource*> placed;
  {
    base::AutoLock hold(layer_lock_);
    for (const auto& [layer, sources] : layers_)
      placed.insert(placed.end(), sources.begin(), sources.end());
  }
  for (CSource* source : placed)
    source->Call(source->SetPictureNotify, nullptr, static_cast<void*>(this));
  // Owners Join first; this only covers a compositor deleted without that.
  Stop();
  Join();
}

void CVideoProcessThread::PlaceSource(CSource* source, int layer) {
  if (source == nullptr)
    return;
  source->Call(source->SetPictureNotify, &CVideoProcessThread::OnPicture, static_cast<void*>(this));
  std::vector<CSource*> unplaced;
  {
    base::AutoLock hold(layer_lock_);
    std::vector<CSource*>& list = layers_[layer];
    if (layer == 0 || layer == 2) {
      const std::vector<CSource*> displaced = std::move(list);
      list.assign(1, source);
      for (CSource* other : displaced) {
        if (other != source && !InTable(other))
          unplaced.push_back(other);
      }
    } else if (std::find(list.begin(), list.end(), source) == list.end()) {
      list.push_back(source);
    }
  }
  for (CSource* other : unplaced)
    other->Call(other->SetPictureNotify, nullptr, static_cast<void*>(this));
}

void CVideoProcessThread::OnPicture(void* context) {
  static_cast<CVideoProcessThread*>(context)->Wake();
}

bool CVideoProcessThread::InTable(CSource* source) const {
  for (const auto& [layer, sources] : layers_) {
    if (std::find(sources.begin(), sources.end(), source) != sources.end())
      return true;
  }
  return false;
}

void CVideoProcessThread::RemoveSource(CSource* source, int layer) {
  bool placed = true;
  {
    base::AutoLock hold(layer_lock_);
    for (int i = 0; i < kComposedLayers; ++i) {
      if (layer != -1 && layer != i)
        continue;
      auto found = layers_.find(i);
      if (found == layers_.end())
        continue;
      std::vector<CSource*>& list = found->second;
      auto entry = std::find(list.begin(), list.end(), source);
      if (entry != list.end()) {
        list.erase(entry);
        break;
      }
    }
    placed = InTable(source);
  }
  if (!placed && source != nullptr)
    source->Call(source->SetPictureNotify, nullptr, static_cast<void*>(this));
  // A pass that copied the table before the change may still be pulling from |source|.
  base::AutoLock wait_for_pass(cycle_lock_);
}

std::vector<CSource*> CVideoProcessThread::LayerSources(int layer) {
  base::AutoLock hold(layer_lock_);
  auto found = layers_.find(layer);
  return found == layers_.end() ? std::vector<CSource*>() : found->second;
}

bool CVideoProcessThread::PullPictures(std::vector<uint8_t>& work, uint32_t* background_ms) {
  base::AutoLock in_pass(cycle_lock_);
  {
    // Entry by entry, so the copy reuses its vectors (layers are never taken out of the table).
    base::AutoLock hold(layer_lock_);
    for (const auto& [layer, sources] : layers_)
      local_layers_[layer].assign(sources.begin(), sources.end());
  }
  // A source that left the table forgets its last picture time: placed again, it starts anew.
  for (auto seen = last_seen_.begin(); seen != last_seen_.end();) {
    const std::vector<CSource*>& sources = local_layers_[seen->first.first];
    if (std::find(sources.begin(), sources.end(), seen->first.second) == sources.end())
      seen = last_seen_.erase(seen);
    else
      ++seen;
  }
  bool have_background = false;
  for (int layer = 0; layer < kComposedLayers; ++layer) {
    const std::vector<CSource*>& sources = local_layers_[layer];
    composer_.ResizeLayer(layer, sources.size());
    for (size_t k = 0; k < sources.size(); ++k) {
      CSource* source = sources[k];
      uint32_t& last_seen = last_seen_[{layer, source}];
      int32_t bits = 0;
      int32_t size = static_cast<int32_t>(work.size());
      uint8_t* buffer = work.data();
      bool got = source->Call(source->GetOneImage, &last_seen, &bits, &buffer, &size, 0u);
      if (!got && size > static_cast<int32_t>(work.size()) && size <= kMaxPictureBytes) {
        // The picture passed over was too big; its timestamp is taken, the next one is newer.
        try {
          work.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
          work.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
        }
        buffer = work.data();
        size = static_cast<int32_t>(work.size());
        got = source->Call(source->GetOneImage, &last_seen, &bits, &buffer, &size, 0u);
      }
      if (layer == 0 && k == 0) {
        if (!got)
          return false;
        have_background = true;
        *background_ms = last_seen;
      }
      if (got && size > 0 && size <= static_cast<int32_t>(work.size())) {
        int32_t width = 0, height = 0, rate = 0;
        source->Call(source->GetVideoFormat, &width, &height, &rate);
        // Kept without a copy where it can be: |work| then holds the slot's former bytes.
        composer_.StorePictureBuffer(layer, k, work, size, width, height, bits);
      }
    }
    if (layer == 0 && !have_background)
      return false;
  }
  return have_background;
}

void CVideoProcessThread::Run() {
  std::vector<uint8_t> work(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
  FramePacing pacing(frame_rate_);
  while (true) {
    uint32_t background_ms = 0;
    if (PullPictures(work, &background_ms)) {
      if (pacing.Admit(background_ms)) {
        // Composed straight into the ring's next slot: no copy of the frame.
        const size_t frame_bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3;
        int length = 0;
        uint8_t* slot = ring_.BeginWrite(static_cast<int>(frame_bytes));
        if (slot != nullptr && composer_.Compose(slot, frame_bytes, &length))
          ring_.CommitWrite(background_ms, 24, length);
        else
          ring_.AbortWrite();
      }
      if (IsStopped())
        break;
      continue;
    }
    if (WaitUntilWoken(kNoPictureWait))
      break;
  }
  local_layers_.clear();
  last_seen_.clear();
}

CVideoProcessThread::FramePacing::FramePacing(int frame_rate)
    : frame_rate_(frame_rate > 0 ? frame_rate : 0) {}

bool CVideoProcessThread::FramePacing::Admit(uint32_t picture_ms) {
  if (frame_rate_ == 0)
    return true;
  if (!grid_start_ms_) {
    grid_start_ms_ = picture_ms;
    frames_ = 1;
    return true;
  }
  const auto due_ms = [&](int64_t frame) {
    return *grid_start_ms_ + static_cast<uint32_t>(frame * 1000 / frame_rate_);
  };
  // A quarter interval of slack takes in the jitter of a source's own times: a 30/s camera into a
  // 30/s output keeps every picture. The grid itself moves a whole interval per frame, so the
  // rate holds over time.
  const int32_t slack_ms = 1000 / frame_rate_ / 4;
  if (base::TickDiff(picture_ms, due_ms(frames_)) < -slack_ms)
    return false;
  ++frames_;
  // A source slower than the output (or a gap) does not earn a burst of frames later: the grid
  // starts again at this picture once it has fallen a whole interval behind.
  if (base::TickDiff(picture_ms, due_ms(frames_)) >= 0) {
    grid_start_ms_ = picture_ms;
    frames_ = 1;
  }
  return true;
}
