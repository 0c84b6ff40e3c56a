// Copyright the Velmora authors.

#include "engine/control/pipeline_control.h"

#include "engine/compose/video_process_thread.h"
#include "engine/control/engine_state.h"
#include "engine/mix/audio_process_thread.h"
#include "engine/sources/source.h"

CVideoProcessThread* EnsureCompositor() {
  EngineState& engine = Engine();
  // A new compositor is brought up to the engine state's overlay switches and subtitle text, which
  // the setters below keep there; a failed Create leaves the pointer null, so the next call
  // retries.
  if (engine.compositor == nullptr) {
    engine.compositor =
        CVideoProcessThread::Create(engine.output_width, engine.output_height, engine.pip_width,
                                    engine.pip_height, engine.frame_rate);
    if (engine.compositor != nullptr) {
      COverlays& overlays = engine.compositor->overlays();
      overlays.SetLogoVisible(engine.logo_visible);
      overlays.SetSubtitleVisible(engine.subtitle_visible);
      overlays.SetLyricVisible(engine.lyric_visible);
      overlays.SetSubtitleText(engine.subtitle_text);
    }
  }
  return engine.compositor.get();
}

void OverlaySetLogoVisible(bool visible) {
  EngineState& engine = Engine();
  // The state is written even when no compositor exists, so a compositor made later still gets the
  // switch; the other overlay setters follow the same pattern.
  engine.logo_visible = visible;
  if (engine.compositor != nullptr)
    engine.compositor->overlays().SetLogoVisible(visible);
}

void OverlaySetSubtitleVisible(bool visible) {
  EngineState& engine = Engine();
  engine.subtitle_visible = visible;
  if (engine.compositor != nullptr)
    engine.compositor->overlays().SetSubtitleVisible(visible);
}

void OverlaySetSubtitleText(std::u16string_view text) {
  EngineState& engine = Engine();
  // The state keeps the already shortened text, so the state and the compositor agree: for a
  // 300-unit text, both hold the first 256 units.
  engine.subtitle_text.assign(COverlays::KeptSubtitleText(text));
  if (engine.compositor != nullptr)
    engine.compositor->overlays().SetSubtitleText(engine.subtitle_text);
}

void OverlaySetLyricVisible(bool visible) {
  EngineState& engine = Engine();
  engine.lyric_visible = visible;
  if (engine.compositor != nullptr)
    engine.compositor->overlays().SetLyricVisible(visible);
}

void OverlayLoadLyrics(const void* block, int64_t length) {
  // Lyrics are not kept in the engine state, so a compositor made later starts without them.
  if (Engine().compositor != nullptr)
    Engine().compositor->overlays().LoadLyrics(block, length);
}

void OverlayAdjustLyricTimeLine(int32_t offset_ms, int32_t position_ms) {
  if (Engine().compositor != nullptr)
    Engine().compositor->overlays().AdjustLyricTimeLine(offset_ms, position_ms);
}

CAudioProcessThread* EnsureMixer() {
  EngineState& engine = Engine();
  if (engine.mixer == nullptr) {
    engine.mixer =
        CAudioProcessThread::Create(engine.sample_rate, engine.bits_per_sample, engine.channels);
    // A new mixer gets the stored adjustment, which MixAdjustTimestamp may have set before any
    // mixer existed.
    if (engine.mixer)
      engine.mixer->SetTimestampAdjustment(engine.audio_timestamp_adjustment_ms);
  }
  return engine.mixer.get();
}

int32_t MixAdjustTimestamp(int32_t ms) {
  EngineState& engine = Engine();
  // For example, -500 is stored and returned as -200, the bottom of the documented range.
  engine.audio_timestamp_adjustment_ms = CAudioProcessThread::ClampTimestampAdjustment(ms);
  if (engine.mixer)
    engine.mixer->SetTimestampAdjustment(engine.audio_timestamp_adjustment_ms);
  return engine.audio_timestamp_adjustment_ms;
}

bool CompositorExists() {
  return Engine().compositor != nullptr;
}

bool CompositorReadFrame(uint32_t* timestamp,
                         int* format,
                         uint8_t* buffer,
                         int* size,
                         uint32_t after,
                         uint32_t max_age_ms) {
  CVideoProcessThread* compositor = Engine().compositor.get();
  if (compositor == nullptr)
    return false;
  // |after| and |max_age_ms| are passed straight to the ring's Read; the only thing decided here
  // is what happens without a compositor.
  return compositor->ring().Read(timestamp, format, buffer, size, after, max_age_ms);
}

void MixRemoveSource(CSource* source) {
  if (Engine().mixer != nullptr)
    Engine().mixer->RemoveSource(source);
}

void StopPipelineWorkers() {
  EngineState& engine = Engine();
  // Both are told to stop before JoinAndDeletePipelineWorkers waits on either, so they wind down
  // together.
  if (engine.compositor != nullptr)
    engine.compositor->Stop();
  if (engine.mixer != nullptr)
    engine.mixer->Stop();
}

void JoinAndDeletePipelineWorkers() {
  EngineState& engine = Engine();
  if (engine.compositor != nullptr)
    engine.compositor->Join();
  if (engine.mixer != nullptr)
    engine.mixer->Join();
  // Deleting only after both joins keeps each worker alive until its thread has ended.
  engine.compositor.reset();
  engine.mixer.reset();
}

void ReplaceCompositor() {
  EngineState& engine = Engine();
  if (engine.compositor == nullptr)
    return;
  // Stop and Join end the old worker's thread before reset deletes it; placed sources are not
  // carried over to the new compositor.
  engine.compositor->Stop();
  engine.compositor->Join();
  engine.compositor.reset();
  EnsureCompositor();  // stopped, with empty layers
}

namespace {

// Returns null for a name not in |table|; a stored null value also comes back as null, which
// callers treat as an unknown name.
CSource* FindSource(const std::map<std::u16string, CSource*>& table, const std::u16string& name) {
  auto found = table.find(name);
  return found == table.end() ? nullptr : found->second;
}

}  // namespace

int32_t LayoutSetVideo(const std::u16string& name, int layer) {
  EngineState& engine = Engine();
  CSource* source = FindSource(engine.video_sources, name);
  if (source == nullptr)
    return kLayoutUnknownName;
  // Holders are found by asking each video source for its stored layer type; the loop also reaches
  // |source| itself, which is demoted and then given the layer again below.
  if (engine.compositor != nullptr) {
    // One background, one picture-in-picture: whoever held the layer leaves the output.
    for (auto& [other_name, other] : engine.video_sources) {
      if (other != nullptr && other->Call(other->GetVideoLayerType) == layer)
        other->Call(other->SetVideoLayerType, VELMORA_LAYER_NONE, 0, 0.0f);
    }
  } else {
    // Without a compositor, no source is demoted; the one made here starts with empty layers.
    EnsureCompositor();
  }
  // This is written even when the compositor could not be made, in which case kLayoutNoCompositor
  // follows.
  source->Call(source->SetVideoLayerType, layer, 0, 0.0f);
  CVideoProcessThread* compositor = engine.compositor.get();
  if (compositor == nullptr)
    return kLayoutNoCompositor;
  if (source->SourceType() & VELMORA_SOURCE_AUDIO) {
    CAudioProcessThread* mixer = EnsureMixer();
    // Returning here leaves the layer types changed but |source| not added to the compositor.
    if (mixer == nullptr)
      return kLayoutNoMixer;
    mixer->AddSource(source);
  }
  compositor->AddSource(source);
  // Only this path starts the compositor; LayoutAddEffect leaves it as it is.
  compositor->Start();
  return kLayoutOk;
}

int32_t LayoutAddEffect(const std::u16string& name) {
  CSource* source = FindSource(Engine().video_sources, name);
  if (source == nullptr)
    return kLayoutUnknownName;
  // This is written before the compositor is ensured, so it stays written when creation fails.
  source->Call(source->SetVideoLayerType, VELMORA_LAYER_EFFECT, 0, 0.0f);
  CVideoProcessThread* compositor = EnsureCompositor();
  if (compositor == nullptr)
    return kLayoutNoCompositor;
  compositor->AddSource(source);
  return kLayoutOk;
}

int32_t LayoutUnsetVideo(const std::u16string& name, int layer) {
  EngineState& engine = Engine();
  // Every path returns kLayoutOk, so an unknown name or a missing compositor cannot be told apart
  // from success.
  if (engine.compositor == nullptr)
    return kLayoutOk;
  CSource* source = FindSource(engine.video_sources, name);
  if (source == nullptr)
    return kLayoutOk;
  engine.compositor->RemoveSource(source, layer);
  if (engine.mixer != nullptr)
    engine.mixer->RemoveSource(source);
  return kLayoutOk;
}

int32_t MixSetAudioOutput(const std::u16string& name, bool on) {
  EngineState& engine = Engine();
  // A media file source carries sound too, so the video table is the second place to look.
  CSource* source = FindSource(engine.audio_sources, name);
  // When a name is in both tables, the audio table wins.
  if (source == nullptr)
    source = FindSource(engine.video_sources, name);
  if (source == nullptr)
    return VELMORA_MIX_UNKNOWN_NAME;
  CAudioProcessThread* mixer = EnsureMixer();
  if (mixer == nullptr)
    return VELMORA_MIX_NO_MIXER;
  // The mixer is started on both paths, including when a source is only being removed.
  if (on)
    mixer->AddSource(source);
  else
    mixer->RemoveSource(source);
  mixer->Start();
  return VELMORA_MIX_OK;
}
