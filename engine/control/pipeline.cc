// Copyright the Velmora authors.

#include "engine/control/pipeline.h"

#include <utility>
#include <vector>

#include "base/utf16.h"
#include "engine/control/engine.h"
#include "engine/control/result_codes.h"
#include "engine/sources/source.h"

namespace velmora {

// The overlay settings are made once here and handed to each compositor EnsureCompositor creates,
// so switches and subtitle text set before or between compositors carry over to the next one.
Pipeline::Pipeline(Engine& engine)
    : engine_(engine), overlay_settings_(std::make_shared<COverlaySettings>()) {}

// Stop comes before Join so that both workers are told to end before either one is waited on.
Pipeline::~Pipeline() {
  StopWorkers();
  JoinAndDeleteWorkers();
}

CVideoProcessThread* Pipeline::EnsureCompositor() {
  // A failed Create leaves compositor_ null, so the next call tries again with whatever formats
  // are current then.
  if (compositor_ == nullptr) {
    const EngineFormats& formats = engine_.formats();
    compositor_ =
        CVideoProcessThread::Create(formats.output_width, formats.output_height, formats.pip_width,
                                    formats.pip_height, formats.frame_rate, overlay_settings_);
  }
  return compositor_.get();
}

CAudioProcessThread* Pipeline::EnsureMixer() {
  if (mixer_ == nullptr) {
    const EngineFormats& formats = engine_.formats();
    mixer_ =
        CAudioProcessThread::Create(formats.sample_rate, formats.bits_per_sample, formats.channels);
    // A new mixer gets the adjustment stored by AdjustAudioTimestamp, which may have been set
    // while no mixer existed.
    if (mixer_ != nullptr)
      mixer_->SetTimestampAdjustment(audio_timestamp_adjustment_ms_);
  }
  return mixer_.get();
}

// ---- layout ----

int32_t Pipeline::PlaceOnExclusiveLayer(const char16_t* name, int layer) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr)
    return layout_code::kUnknownName;
  CVideoProcessThread* compositor = EnsureCompositor();
  // One background, one picture-in-picture: whoever holds the layer leaves the output.
  if (compositor != nullptr) {
    // This runs before |source| takes the layer, so a source that already held it is demoted first
    // and then given the layer again below.
    for (CSource* holder : compositor->LayerSources(layer))
      holder->Call(holder->SetVideoLayerType, VELMORA_LAYER_NONE, 0, 0.0f);
  }
  source->Call(source->SetVideoLayerType, layer, 0, 0.0f);
  // By now the source's stored layer type is already written, even though nothing gets placed.
  if (compositor == nullptr)
    return layout_code::kNoCompositor;
  if (source->SourceType() & VELMORA_SOURCE_AUDIO) {
    CAudioProcessThread* mixer = EnsureMixer();
    // On this failure the holders are already demoted and the layer type written, but the
    // compositor has not placed |source|.
    if (mixer == nullptr)
      return layout_code::kNoMixer;
    mixer->AddSource(source);
  }
  compositor->PlaceSource(source, layer);
  // Only the exclusive layers start the compositor; AddOutputEffectVideo places a source without
  // starting it.
  compositor->Start();
  return layout_code::kOk;
}

int32_t Pipeline::SetOutputBackgroundVideo(const char16_t* name) {
  return PlaceOnExclusiveLayer(name, VELMORA_LAYER_BACKGROUND);
}

int32_t Pipeline::SetOutputPipVideo(const char16_t* name) {
  return PlaceOnExclusiveLayer(name, VELMORA_LAYER_PIP);
}

int32_t Pipeline::AddOutputEffectVideo(const char16_t* name) {
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr)
    return layout_code::kUnknownName;
  // The layer type is written before the compositor is ensured, so it stays written when the
  // compositor cannot be made; no holder is demoted here.
  source->Call(source->SetVideoLayerType, VELMORA_LAYER_EFFECT, 0, 0.0f);
  CVideoProcessThread* compositor = EnsureCompositor();
  if (compositor == nullptr)
    return layout_code::kNoCompositor;
  compositor->PlaceSource(source, VELMORA_LAYER_EFFECT);
  return layout_code::kOk;
}

int32_t Pipeline::UnsetOutputVideo(const char16_t* name, int32_t layer) {
  // Every path returns the same code, so a missing compositor or an unknown name is not reported
  // as an error.
  if (compositor_ == nullptr)
    return always_ok_code::kOk;
  CSource* source = engine_.table().FindVideo(name);
  if (source == nullptr)
    return always_ok_code::kOk;
  compositor_->RemoveSource(source, layer);
  if (mixer_ != nullptr)
    mixer_->RemoveSource(source);
  return always_ok_code::kOk;
}

// ---- overlays ----

void Pipeline::SetLogoImageVisible(bool visible) {
  overlay_settings_->SetLogoVisible(visible);
}

void Pipeline::SetSubtitleVisible(bool visible) {
  overlay_settings_->SetSubtitleVisible(visible);
}

void Pipeline::SetSubtitleText(const char16_t* text) {
  if (text != nullptr)
    overlay_settings_->SetSubtitleText(base::U16View(text));
}

void Pipeline::SetEmbeddedLrcVisible(bool visible) {
  overlay_settings_->SetLyricVisible(visible);
}

void Pipeline::SetEmbeddedLrc(const void* block, int32_t length) {
  // Nothing here reloads lyrics into a compositor made later by ReplaceCompositor or
  // EnsureCompositor.
  if (compositor_ != nullptr)
    compositor_->overlays().LoadLyrics(block, length);
}

void Pipeline::AdjustEmbeddedLrcTimeLine(int32_t offset_ms, int32_t position_ms) {
  if (compositor_ != nullptr)
    compositor_->overlays().AdjustLyricTimeLine(offset_ms, position_ms);
}

// ---- sound ----

int32_t Pipeline::SetAudioOutput(const char16_t* name, int32_t on) {
  // A media file source carries sound too, so the video table is the second place to look.
  CSource* source = engine_.table().LookupAudioThenVideo(name).source;
  if (source == nullptr)
    return mix_code::kUnknownName;
  CAudioProcessThread* mixer = EnsureMixer();
  if (mixer == nullptr)
    return mix_code::kNoMixer;
  // Any non-zero |on| adds the source; the mixer is started whether the source was added or
  // removed.
  if (on != 0)
    mixer->AddSource(source);
  else
    mixer->RemoveSource(source);
  mixer->Start();
  return mix_code::kOk;
}

int32_t Pipeline::AdjustAudioTimestamp(int32_t ms) {
  // For example, 7000 is stored and returned as 6000, the top of the documented range.
  audio_timestamp_adjustment_ms_ = CAudioProcessThread::ClampTimestampAdjustment(ms);
  if (mixer_ != nullptr)
    mixer_->SetTimestampAdjustment(audio_timestamp_adjustment_ms_);
  return audio_timestamp_adjustment_ms_;
}

// ---- for the engine and the outputs ----

void Pipeline::MixRemoveSource(CSource* source) {
  if (mixer_ != nullptr)
    mixer_->RemoveSource(source);
}

// Join waits for the old worker's thread to end before reset deletes it; the sources that were
// placed are not put on the new compositor, and their stored layer types are left as they were.
void Pipeline::ReplaceCompositor() {
  if (compositor_ == nullptr)
    return;
  compositor_->Stop();
  compositor_->Join();
  compositor_.reset();
  EnsureCompositor();  // stopped, with empty layers
}

void Pipeline::StopWorkers() {
  if (compositor_ != nullptr)
    compositor_->Stop();
  if (mixer_ != nullptr)
    mixer_->Stop();
}

void Pipeline::JoinAndDeleteWorkers() {
  if (compositor_ != nullptr)
    compositor_->Join();
  if (mixer_ != nullptr)
    mixer_->Join();
  compositor_.reset();
  mixer_.reset();
}

}  // namespace velmora
