// Copyright the Velmora authors.

#include "engine/pipeline_control.h"

#include "engine/audio_process_thread.h"
#include "engine/engine_state.h"
#include "engine/source.h"
#include "engine/video_process_thread.h"

// The compositor is made once, from the engine's format at that moment, and later format changes
// do not reach it. If Create gives null, engine.compositor stays null and the next call tries
// again.
CVideoProcessThread* EnsureCompositor() {
  EngineState& engine = Engine();
  if (engine.compositor == nullptr) {
    engine.compositor =
        CVideoProcessThread::Create(engine.output_width, engine.output_height, engine.pip_width,
                                    engine.pip_height, engine.frame_rate)
            .release();
  }
  return engine.compositor;
}

// Same pattern as EnsureCompositor, using the audio format. A null result leaves the next call to
// try again.
CAudioProcessThread* EnsureMixer() {
  EngineState& engine = Engine();
  if (engine.mixer == nullptr) {
    engine.mixer =
        CAudioProcessThread::Create(engine.sample_rate, engine.bits_per_sample, engine.channels)
            .release();
  }
  return engine.mixer;
}

namespace {

CSource* FindSource(const std::map<std::u16string, CSource*>& table, const std::u16string& name) {
  auto found = table.find(name);
  return found == table.end() ? nullptr : found->second;
}

}  // namespace

// This returns kLayoutUnknownName for a name not in the video table. The source's layer is set
// even when the compositor cannot be made, and in that case kLayoutNoCompositor is returned.
int32_t LayoutSetVideo(const std::u16string& name, int layer) {
  EngineState& engine = Engine();
  CSource* source = FindSource(engine.video_sources, name);
  if (source == nullptr)
    return kLayoutUnknownName;
  // With a compositor running, every source that reports this layer, the named source included, is
  // first set to VELMORA_LAYER_NONE, so at most one source holds a background or
  // picture-in-picture layer.
  if (engine.compositor != nullptr) {
    // One background, one picture-in-picture: whoever held the layer leaves the output.
    for (auto& [other_name, other] : engine.video_sources) {
      if (other != nullptr && other->Call(other->GetVideoLayerType) == layer)
        other->Call(other->SetVideoLayerType, VELMORA_LAYER_NONE, 0, 0.0f);
    }
  } else {
    EnsureCompositor();
  }
  source->Call(source->SetVideoLayerType, layer, 0, 0.0f);
  CVideoProcessThread* compositor = engine.compositor;
  if (compositor == nullptr)
    return kLayoutNoCompositor;
  // A source that also carries sound joins the mixer, and a missing mixer returns kLayoutNoMixer
  // before the source is added to the compositor.
  if (source->SourceType() & VELMORA_SOURCE_AUDIO) {
    CAudioProcessThread* mixer = EnsureMixer();
    if (mixer == nullptr)
      return kLayoutNoMixer;
    mixer->AddSource(source);
  }
  compositor->AddSource(source);
  // The compositor is started on every call, not only the first.
  compositor->Start();
  return kLayoutOk;
}

// No other source is cleared here, so several sources can hold the effect layer. Unlike
// LayoutSetVideo, the compositor is not started here.
int32_t LayoutAddEffect(const std::u16string& name) {
  CSource* source = FindSource(Engine().video_sources, name);
  if (source == nullptr)
    return kLayoutUnknownName;
  source->Call(source->SetVideoLayerType, VELMORA_LAYER_EFFECT, 0, 0.0f);
  CVideoProcessThread* compositor = EnsureCompositor();
  if (compositor == nullptr)
    return kLayoutNoCompositor;
  compositor->AddSource(source);
  return kLayoutOk;
}

// A missing compositor or an unknown name gives kLayoutOk, since there is nothing to remove.
int32_t LayoutUnsetVideo(const std::u16string& name, int layer) {
  EngineState& engine = Engine();
  if (engine.compositor == nullptr)
    return kLayoutOk;
  CSource* source = FindSource(engine.video_sources, name);
  if (source == nullptr)
    return kLayoutOk;
  engine.compositor->RemoveSource(source, layer);
  // The source is also taken out of the mixer, whether or not it carried sound.
  if (engine.mixer != nullptr)
    engine.mixer->RemoveSource(source);
  return kLayoutOk;
}

// This returns -1 for a name in neither table, -2 when the mixer cannot be made, and 0 otherwise.
int32_t MixSetAudioOutput(const std::u16string& name, bool on) {
  EngineState& engine = Engine();
  // A media file source carries sound too, so the video table is the second place to look.
  CSource* source = FindSource(engine.audio_sources, name);
  if (source == nullptr)
    source = FindSource(engine.video_sources, name);
  if (source == nullptr)
    return -1;
  CAudioProcessThread* mixer = EnsureMixer();
  if (mixer == nullptr)
    return -2;
  if (on)
    mixer->AddSource(source);
  else
    mixer->RemoveSource(source);
  // The mixer is started on every call, whether the source was added or removed.
  mixer->Start();
  return 0;
}
