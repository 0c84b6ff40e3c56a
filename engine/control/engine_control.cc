// Copyright the Velmora authors.

#include "engine/control/engine_control.h"

#include <cstring>
#include <new>

#include "engine/control/engine_state.h"
#include "engine/control/output_control.h"
#include "engine/control/pipeline_control.h"
#include "engine/output/output_chain.h"
#include "engine/sources/source.h"
#include "velmora_engine.h"

namespace velmora {

namespace {

// Takes |source| off the output and stops it (Terminate's per-source step).
void UnsetAndStop(const std::u16string& name, CSource* source) {
  // Runs for every table entry, so the layout entry is cleared even when the source pointer is
  // null. A null source is then simply not stopped.
  LayoutUnsetVideo(name, -1);
  if (source != nullptr && source->Call(source->IsRunning))
    source->Call(source->Stop);
}

}  // namespace

// Sets the encode size back to the output size, so an encode size set earlier through
// SetVideoEncodeFormat does not survive a change of the global video format. ReplaceCompositor
// runs whether or not a compositor existed.
void SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frame_rate) {
  EngineState& engine = Engine();
  engine.output_width = width;
  engine.output_height = height;
  engine.encode_width = width;
  engine.encode_height = height;
  engine.frame_rate = frame_rate;
  if (CompositorExists()) {
    // Running encoders read the compositor that is about to be replaced; end the outputs first
    // (their encode size is stale after the change anyway). The host starts them again.
    StopPublish();
    StopRecord();
  }
  ReplaceCompositor();
}

void SetGlobalAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels) {
  EngineState& engine = Engine();
  engine.sample_rate = sample_rate;
  engine.bits_per_sample = bits_per_sample;
  engine.channels = channels;
}

void SetPipVideoFormat(int32_t width, int32_t height) {
  EngineState& engine = Engine();
  engine.pip_height = height;
  if (width > 0 && height > 0)
    engine.pip_width = width;
}

void SetFlagAdjustCamFPS(bool adjust, int32_t frame_rate) {
  Engine().adjust_cam_fps = adjust;
  Engine().adjust_cam_rate = frame_rate;
}

// Each pointer is optional. A recording whose writer has reported an error counts as 0 here,
// although its chain stays until StopRecord.
void GetStatus(int32_t* publishing, int32_t* recording, int32_t* muted) {
  const EngineState& engine = Engine();
  if (publishing != nullptr)
    *publishing = engine.publishing;
  if (recording != nullptr)
    *recording = engine.recording && RecordError() == 0 ? 1 : 0;
  if (muted != nullptr)
    *muted = engine.muted;
}

// Gives 0 both when no recording runs and when the running one has had no failed write.
int32_t RecordError() {
  const EngineState& engine = Engine();
  if (!engine.recording_chain || !engine.recording_chain->output())
    return 0;
  return engine.recording_chain->output()->output_error();
}

int32_t GetResultImage(uint32_t* timestamp,
                       int32_t* format,
                       void* buffer,
                       int32_t* size,
                       uint32_t max_age_ms) {
  // These checks come before the scratch is touched. The caller's current *timestamp is the one
  // the compositor's frame must be newer than.
  if (!CompositorExists() || timestamp == nullptr || format == nullptr || size == nullptr)
    return VELMORA_PULL_NOT_FOUND;
  EngineState& engine = Engine();
  // Sizes the first scratch at four bytes per output pixel: 480 x 360 x 4 = 691200 bytes with the
  // default format.
  return PullThroughScratch(
      &engine.result_scratch, FirstScratchCapacity({engine.output_width, engine.output_height, 4}),
      [&](uint8_t* data, int32_t* length) {
        return CompositorReadFrame(timestamp, format, data, length, *timestamp, max_age_ms);
      },
      buffer, size);
}

// Outputs end first because their encoders read the compositor and mixer rings. The workers are
// told to stop before the sources stop, and are joined and deleted only after.
void Terminate() {
  StopPublish();
  StopRecord();
  StopPipelineWorkers();
  EngineState& engine = Engine();
  for (const auto& [name, source] : engine.video_sources)
    UnsetAndStop(name, source);
  for (const auto& [name, source] : engine.audio_sources)
    UnsetAndStop(name, source);
  JoinAndDeletePipelineWorkers();
  engine.video_device_query.reset();
  engine.audio_device_query.reset();
}

// Each factor and each partial product stay at most 2^26, so the next multiplication stays below
// 2^52 and fits int64. {480, 360, 4} gives 691200; an empty list gives 1; {0, 360, 4} gives 0.
size_t FirstScratchCapacity(std::initializer_list<int64_t> factors) {
  int64_t product = 1;
  for (int64_t factor : factors) {
    if (factor <= 0 || factor > kMaxFirstScratchBytes)
      return 0;
    product *= factor;
    if (product > kMaxFirstScratchBytes)
      return 0;
  }
  return static_cast<size_t>(product);
}

bool GrowScratch(std::vector<uint8_t>* scratch, int64_t bytes) {
  // Any size not above the current one succeeds at once, including zero and negative sizes.
  if (bytes <= static_cast<int64_t>(scratch->size()))
    return true;
  try {
    // Allocate afresh rather than resize: the old contents are never needed.
    std::vector<uint8_t> grown(static_cast<size_t>(bytes));
    // After the swap, the old buffer sits in |grown| and is freed when the block ends. If
    // allocation throws, |scratch| was never modified.
    scratch->swap(grown);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace velmora
