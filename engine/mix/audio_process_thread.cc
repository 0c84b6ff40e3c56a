// Copyright the Velmora authors.

#include "engine/mix/audio_process_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "base/tick_count.h"
#include "engine/sources/source.h"

namespace {

constexpr auto kNap = std::chrono::milliseconds(25);
// A source asking for a read buffer bigger than this is not believed.
constexpr int32_t kMaxReadBytes = 64 * 1024 * 1024;

}  // namespace

int32_t CAudioProcessThread::ClampTimestampAdjustment(int32_t ms) {
  // For example, 7000 is stored as 6000 and -500 as -200.
  return std::clamp<int32_t>(ms, kMinTimestampAdjustmentMs, kMaxTimestampAdjustmentMs);
}

bool CAudioProcessThread::AcceptsFormat(int sample_rate, int bits_per_sample, int channels) {
  return sample_rate >= 8000 && sample_rate <= 96000 &&
         (bits_per_sample == 8 || bits_per_sample == 16) && channels >= 1 && channels <= 2;
}

std::unique_ptr<CAudioProcessThread> CAudioProcessThread::Create(int sample_rate,
                                                                 int bits_per_sample,
                                                                 int channels) {
  // The format is refused before any arithmetic, so extreme values never reach MixPositions or the
  // buffer sizing in Run.
  if (!AcceptsFormat(sample_rate, bits_per_sample, channels))
    return nullptr;
  try {
    return std::unique_ptr<CAudioProcessThread>(
        new CAudioProcessThread(sample_rate, bits_per_sample, channels));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CAudioProcessThread::CAudioProcessThread(int sample_rate, int bits_per_sample, int channels)
    : sample_rate_(sample_rate),
      bits_per_sample_(bits_per_sample),
      channels_(channels),
      positions_per_block_(MixPositions(bits_per_sample, channels)),
      ring_(kRingSlots, kMixBlockBytes) {
  std::memset(mix_block_, 0, sizeof(mix_block_));
}

CAudioProcessThread::~CAudioProcessThread() {
  // Owners Join first; this only covers a mixer deleted without that.
  Stop();
  // Stop comes first so that Run leaves its loop, and a sleep waiting in SleepUnlessStopped ends
  // early.
  Join();
}

void CAudioProcessThread::AddSource(CSource* source) {
  if (source == nullptr)
    return;
  base::AutoLock hold(source_lock_);
  if (std::find(sources_.begin(), sources_.end(), source) != sources_.end())
    return;
  uint32_t start = 0;
  if (!positions_.empty() && !sources_.empty())
    start = positions_[sources_.front()];
  sources_.push_back(source);
  // emplace leaves an existing entry as it is, so a source taken off and put back resumes from its
  // kept position.
  positions_.emplace(source, start);  // an existing entry stays as it is
}

void CAudioProcessThread::RemoveSource(CSource* source) {
  {
    base::AutoLock hold(source_lock_);
    auto entry = std::find(sources_.begin(), sources_.end(), source);
    // A listed source keeps its position. A source that is not listed loses its position, so
    // calling this twice forgets it.
    if (entry != sources_.end())
      sources_.erase(entry);
    else
      positions_.erase(source);
  }
  // A pass that took its snapshot before the change may still be reading from |source|.
  base::AutoLock wait_for_pass(pass_lock_);
}

std::vector<CSource*> CAudioProcessThread::Sources() {
  base::AutoLock hold(source_lock_);
  return sources_;
}

bool CAudioProcessThread::Position(CSource* source, uint32_t* position) {
  base::AutoLock hold(source_lock_);
  auto found = positions_.find(source);
  if (found == positions_.end())
    return false;
  *position = found->second;
  return true;
}

bool CAudioProcessThread::ReadBlock(CSource* source,
                                    std::vector<uint8_t>& read_buffer,
                                    uint32_t* position) {
  // Each attempt either returns or grows the buffer, so a source is asked at most
  // kMaxReadsPerSource times per pass.
  for (int attempt = 0; attempt < kMaxReadsPerSource; ++attempt) {
    uint8_t* buffer = read_buffer.data();
    int32_t length = static_cast<int32_t>(read_buffer.size());
    // position goes in as the read position and comes back as the one the source moved to.
    const bool got = source->Call(source->GetAudioBuffer, position, &buffer, &length, 0u);
    if (got) {
      if (length == kMixBlockBytes)
        return true;
      continue;  // a block of another length is not mixed; ask for the next one
    }
    // On failure, length is the size the source needs. Example: a 4096-byte buffer and a request
    // for 8192 means the buffer is regrown to 8192 and the read retried. A size not above the
    // current one, or above 64 MiB, would not help.
    if (length <= static_cast<int32_t>(read_buffer.size()) || length > kMaxReadBytes)
      return false;
    try {
      read_buffer.assign(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return false;
}

bool CAudioProcessThread::MixOnePass(std::vector<CSource*>& snapshot,
                                     std::vector<uint8_t>& read_buffer) {
  // The block is cleared each pass, so the first source mixed through MixSamples (A = 0)
  // contributes 0.8 x v x its samples.
  std::memset(mix_block_, 0, sizeof(mix_block_));
  int mixed = 0;
  uint32_t block_timestamp = 0;
  size_t index = 0;
  while (index < snapshot.size()) {
    CSource* source = snapshot[index];
    // A finished source leaves both the snapshot and the list, but its position entry stays.
    if (source->Call(source->IsFinished)) {
      snapshot.erase(snapshot.begin() + static_cast<ptrdiff_t>(index));
      base::AutoLock hold(source_lock_);
      auto entry = std::find(sources_.begin(), sources_.end(), source);
      if (entry != sources_.end())
        sources_.erase(entry);
      continue;
    }
    // The source moves its own read position; it is handed a copy and the result kept when
    // the source still has an entry (RemoveSource of a listed-off source forgets it).
    uint32_t position = 0;
    {
      base::AutoLock hold(source_lock_);
      auto found = positions_.find(source);
      if (found != positions_.end())
        position = found->second;
    }
    const bool got = ReadBlock(source, read_buffer, &position);
    {
      base::AutoLock hold(source_lock_);
      auto found = positions_.find(source);
      if (found != positions_.end())
        found->second = position;
      else if (std::find(sources_.begin(), sources_.end(), source) != sources_.end())
        positions_[source] = position;
    }
    if (!got) {
      // If the first live source has no block, nothing is written and the later sources are not
      // read.
      if (mixed == 0)
        break;  // the first live source sets the pace
      ++index;
      continue;
    }
    // The block is stamped with the position that the first delivering source reported.
    if (mixed == 0)
      block_timestamp = position;
    // The snapshot size is counted after finished sources were dropped. One live source is copied
    // as it is, with no volume and no 0.8 factor.
    if (snapshot.size() == 1) {
      std::memcpy(mix_block_, read_buffer.data(), kMixBlockBytes);
    } else {
      const int volume = source->Call(source->GetAudioVolume);
      MixSamples(mix_block_, read_buffer.data(), positions_per_block_, volume);
    }
    ++mixed;
    ++index;
  }
  if (mixed == 0)
    return false;
  // The adjustment is added modulo 2^32, so -200 subtracts 200. For example, a block at 3000 with
  // an adjustment of 100 is stamped 3100.
  ring_.Write(block_timestamp + static_cast<uint32_t>(timestamp_adjustment_ms_.load()), 0,
              mix_block_, kMixBlockBytes);
  return true;
}

void CAudioProcessThread::WriteDueSilence(std::optional<int64_t>* silence_start_ms,
                                          int64_t* silent_blocks) {
  const int64_t now_ms = clock_->NowMs();
  // The first call of a silent stretch fixes its start and restarts the block count.
  if (!*silence_start_ms) {
    *silence_start_ms = now_ms;
    *silent_blocks = 0;
  }
  // Block n starts at sample n x positions_per_block_ / channels_ of the stretch.
  const int64_t samples_per_block = positions_per_block_ / channels_;
  auto due_ms = [&](int64_t block) {
    // The full product is divided each time, so rounding never accumulates. At 44.1 kHz stereo a
    // block is 1024 samples, so block 1 is due at 23 ms and block 2 at 46 ms.
    return **silence_start_ms + block * samples_per_block * 1000 / sample_rate_;
  };
  // Every overdue block is written, so a late wake-up catches up on the whole backlog.
  while (due_ms(*silent_blocks) <= now_ms) {
    uint32_t stamp = base::ToTick(due_ms(*silent_blocks));
    if (stamp == 0)
      stamp = 1;  // 0 is the readers' "nothing seen yet"
    ring_.Write(stamp, 0, silence_block_, kMixBlockBytes);
    ++*silent_blocks;
  }
  // Woken early by nothing but Stop; a source added meanwhile waits at most one block.
  const int64_t wait_ms = std::clamp<int64_t>(due_ms(*silent_blocks) - now_ms, 1, 25);
  SleepUnlessStopped(std::chrono::milliseconds(wait_ms));
}

void CAudioProcessThread::Run() {
  // The first read buffer is rate x bits x channels bytes, for example 44100 x 16 x 2 = 1,411,200.
  // Values outside 4096 bytes to 64 MiB fall back to 4096.
  int64_t initial = static_cast<int64_t>(sample_rate_) * bits_per_sample_ * channels_;
  if (initial < kMixBlockBytes || initial > kMaxReadBytes)
    initial = kMixBlockBytes;
  std::vector<uint8_t> read_buffer(static_cast<size_t>(initial), 0);
  std::vector<CSource*> snapshot;
  std::optional<int64_t> silence_start_ms;
  int64_t silent_blocks = 0;
  while (!IsStopped()) {
    bool wrote = false;
    bool idle = false;
    {
      // pass_lock_ is held for the whole pass, and this is what RemoveSource waits on.
      base::AutoLock in_pass(pass_lock_);
      {
        base::AutoLock hold(source_lock_);
        // The copy lets sources be added or removed while the pass calls into sources without
        // holding source_lock_.
        snapshot = sources_;
      }
      if (snapshot.empty())
        idle = true;
      else
        wrote = MixOnePass(snapshot, read_buffer);
    }
    if (idle) {
      // Silence is written outside pass_lock_, so its sleep never holds up RemoveSource.
      WriteDueSilence(&silence_start_ms, &silent_blocks);
      continue;
    }
    // A pass with sources ends the silent stretch, so the next stretch counts its blocks from its
    // own start.
    silence_start_ms.reset();
    // The nap is taken only when no block was written, so ready blocks are drained without pause.
    if (!wrote)
      SleepUnlessStopped(kNap);
  }
}
