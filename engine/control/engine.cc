// Copyright the Velmora authors.

#include "engine/control/engine.h"

#include "engine/control/result_codes.h"
#include "engine/control/scratch_pull.h"
#include "engine/sources/source.h"

namespace velmora {

namespace {

void StopIfRunning(CSource* source) {
  if (source != nullptr && source->Call(source->IsRunning))
    source->Call(source->Stop);
}

}  // namespace

Engine::Engine()
    : devices_(*this), adders_(*this), sources_(*this), pipeline_(*this), outputs_(*this) {}

Engine::~Engine() {
  Terminate();
}

void Engine::SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frame_rate) {
  formats_.output_width = width;
  formats_.output_height = height;
  formats_.encode_width = width;
  formats_.encode_height = height;
  formats_.frame_rate = frame_rate;
  if (pipeline_.compositor() != nullptr) {
    // Running encoders read the compositor that is about to be replaced; end the outputs first
    // (their encode size is stale after the change anyway). The host starts them again.
    outputs_.StopPublish();
    outputs_.StopRecord();
  }
  pipeline_.ReplaceCompositor();
}

void Engine::SetGlobalAudioFormat(int32_t sample_rate, int32_t bits_per_sample, int32_t channels) {
  formats_.sample_rate = sample_rate;
  formats_.bits_per_sample = bits_per_sample;
  formats_.channels = channels;
}

void Engine::SetPipVideoFormat(int32_t width, int32_t height) {
  formats_.pip_height = height;
  if (width > 0 && height > 0)
    formats_.pip_width = width;
}

void Engine::SetFlagAdjustCamFPS(bool adjust, int32_t frame_rate) {
  formats_.adjust_cam_fps = adjust;
  formats_.adjust_cam_rate = frame_rate;
}

void Engine::GetStatus(int32_t* publishing, int32_t* recording, int32_t* muted) {
  // A publish whose thread gave up still counts until StopPublish; a recording whose file could
  // not be written does not.
  const OutputState publish = outputs_.publishing_state();
  if (publishing != nullptr)
    *publishing = publish == OutputState::kRunning || publish == OutputState::kEnded ? 1 : 0;
  if (recording != nullptr)
    *recording = outputs_.recording_state() == OutputState::kRunning ? 1 : 0;
  if (muted != nullptr)
    *muted = outputs_.muted() ? 1 : 0;
}

int32_t Engine::GetResultImage(uint32_t* timestamp,
                               int32_t* format,
                               void* buffer,
                               int32_t* size,
                               uint32_t max_age_ms) {
  CVideoProcessThread* compositor = pipeline_.compositor();
  if (compositor == nullptr || timestamp == nullptr || format == nullptr || size == nullptr)
    return pull_code::kNotFound;
  return PullThroughScratch(
      &result_scratch_, FirstScratchCapacity({formats_.output_width, formats_.output_height, 4}),
      [&](uint8_t* data, int32_t* length) {
        return compositor->ring().Read(timestamp, format, data, length, *timestamp, max_age_ms);
      },
      buffer, size);
}

void Engine::Terminate() {
  outputs_.StopPublish();
  outputs_.StopRecord();
  pipeline_.StopWorkers();
  for (SourceTable::Table* table : {&table_.video(), &table_.audio()}) {
    for (const auto& [name, source] : *table) {
      pipeline_.UnsetOutputVideo(name.c_str(), -1);
      StopIfRunning(source.get());
    }
  }
  pipeline_.JoinAndDeleteWorkers();
  devices_.DropQuerySources();
  // A host that hands the engine to another thread does so between Terminate and its next call.
  host_thread_.Detach();
}

}  // namespace velmora
