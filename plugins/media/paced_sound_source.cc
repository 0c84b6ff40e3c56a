// Copyright the Velmora authors.

#include "plugins/media/paced_sound_source.h"

#include <algorithm>

#include "base/tick_count.h"
#include "plugins/media/block_clock.h"

namespace media {

namespace {
// The longest nap of the delivery thread: a waiting block is never later than this.
constexpr uint32_t kMaxNapMs = 10;
}  // namespace

CPacedSoundSource::~CPacedSoundSource() {
  // Derived sources stop in their own destructors, while NextBlock can still run; this is a
  // last resort.
  delivery_.Stop();
  delivery_.Join();
}

bool CPacedSoundSource::Start() {
  if (running_.load())
    return true;
  sample_rate_.store(pending_rate_.load());
  channels_.store(pending_channels_.load());
  if (!Starting())
    return false;
  finished_.store(false);
  paused_.store(false);
  delivered_.store(0);
  running_.store(true);
  delivery_.Start();
  return true;
}

void CPacedSoundSource::Stop() {
  delivery_.Stop();
  delivery_.Join();
  if (!running_.load())
    return;
  running_.store(false);
  Stopped();
}

void CPacedSoundSource::ClearFinished() {
  std::lock_guard<std::mutex> hold(finished_mutex_);
  finished_.store(false);
}

void CPacedSoundSource::SetAudioFormat(int32_t sample_rate,
                                       int32_t bits_per_sample,
                                       int32_t channels) {
  // The mixer takes 16-bit PCM only; other depths keep the current format.
  if (bits_per_sample != 16 || sample_rate < 8000 || sample_rate > 96000 || channels < 1 ||
      channels > 2)
    return;
  pending_rate_.store(sample_rate);
  pending_channels_.store(channels);
}

void CPacedSoundSource::GetAudioFormat(int32_t* sample_rate,
                                       int32_t* bits_per_sample,
                                       int32_t* channels) const {
  if (sample_rate != nullptr)
    *sample_rate = running() ? sample_rate_.load() : pending_rate_.load();
  if (bits_per_sample != nullptr)
    *bits_per_sample = 16;
  if (channels != nullptr)
    *channels = running() ? channels_.load() : pending_channels_.load();
}

void CPacedSoundSource::Deliver() {
  const int frames_per_block = kSoundBlockBytes / (2 * channels_.load());
  CBlockClock clock;
  clock.Restart(base::TickCount(), sample_rate_.load(), frames_per_block);
  uint8_t block[kSoundBlockBytes];
  while (!delivery_.IsStopped()) {
    uint32_t now = base::TickCount();
    if (paused_.load()) {
      clock.Restart(now, sample_rate_.load(), frames_per_block);
      delivery_.Nap(std::chrono::milliseconds(kMaxNapMs));
      continue;
    }
    while (clock.Due(now)) {
      if (!NextBlock(block))
        break;
      sound_.Put(base::TickCount(), block, kSoundBlockBytes);
      clock.Advance();
      delivered_.fetch_add(1);
    }
    {
      // Over, until the derived source has sound again (ClearFinished) or is started again.
      std::lock_guard<std::mutex> hold(finished_mutex_);
      if (Ended())
        finished_.store(true);
    }
    now = base::TickCount();
    const uint32_t wait = std::clamp<uint32_t>(clock.WaitMs(now), 1, kMaxNapMs);
    delivery_.Nap(std::chrono::milliseconds(wait));
  }
}

}  // namespace media
