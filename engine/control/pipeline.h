// Copyright the Velmora authors.
// velmora::Pipeline: the engine's compositor and mixer, made on demand from the engine's formats,
// the overlay settings every compositor shares, and what the layout, overlay and sound exports of
// velmora_pipeline.h do with them (codes as documented there and in result_codes.h).
//
// The compositor's layer table is the truth of which source is on which layer: placing a source
// asks it who left the layer, and the plug-ins' stored layer type is only written (as the
// contract says), never read back. The overlay switches and the subtitle text live in one
// COverlaySettings shared with each compositor (a compositor made later reads the same); the
// lyrics belong to the compositor of the moment.
//
// Owns the compositor and the mixer (ended in passes: Stop both, then Join and delete both).
// Host thread only.

#ifndef ENGINE_CONTROL_PIPELINE_H_
#define ENGINE_CONTROL_PIPELINE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "engine/compose/overlay_settings.h"
#include "engine/compose/video_process_thread.h"
#include "engine/mix/audio_process_thread.h"

class CSource;

namespace velmora {

class Engine;

class Pipeline {
 public:
  explicit Pipeline(Engine& engine);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // ---- layout ----
  int32_t SetOutputBackgroundVideo(const char16_t* name);
  int32_t SetOutputPipVideo(const char16_t* name);
  int32_t AddOutputEffectVideo(const char16_t* name);
  // Takes |name| off the compositor (|layer| -1: whichever layer holds it) and off the mix.
  int32_t UnsetOutputVideo(const char16_t* name, int32_t layer);

  // ---- overlays ----
  void SetLogoImageVisible(bool visible);
  void SetSubtitleVisible(bool visible);
  // Keeps the first 256 units of |text| (COverlaySettings::KeptSubtitleText); null is ignored.
  void SetSubtitleText(const char16_t* text);
  void SetEmbeddedLrcVisible(bool visible);
  // The lyrics belong to the current compositor: without one, these do nothing.
  void SetEmbeddedLrc(const void* block, int32_t length);
  void AdjustEmbeddedLrcTimeLine(int32_t offset_ms, int32_t position_ms);

  // ---- sound ----
  int32_t SetAudioOutput(const char16_t* name, int32_t on);
  // Clamps |ms| to -200 .. 6000, keeps it for mixers made later and hands it to the running one.
  // Returns the stored value.
  int32_t AdjustAudioTimestamp(int32_t ms);

  // ---- for the engine and the outputs ----
  // The compositor, created stopped and empty from the current output size, picture-in-picture
  // size and frame rate when none exists; null when it cannot be created.
  CVideoProcessThread* EnsureCompositor();
  // The mixer, created stopped from the current audio format when none exists; null when it
  // cannot be created.
  CAudioProcessThread* EnsureMixer();
  CVideoProcessThread* compositor() const { return compositor_.get(); }
  CAudioProcessThread* mixer() const { return mixer_.get(); }
  COverlaySettings& overlay_settings() { return *overlay_settings_; }

  // Takes |source| off the mix, if a mixer exists. When it returns, the mixer no longer uses it.
  void MixRemoveSource(CSource* source);
  // After a change of the global video format: a compositor that exists is ended and replaced by
  // a new, stopped, empty one from the current formats.
  void ReplaceCompositor();
  // Ending in passes: Stop on the compositor and the mixer; then Join and delete both.
  void StopWorkers();
  void JoinAndDeleteWorkers();

 private:
  // Background (0) or picture-in-picture (2): |name| takes the layer; whoever held it is told it
  // left the output; a source with sound joins the mix; the compositor starts.
  int32_t PlaceOnExclusiveLayer(const char16_t* name, int layer);

  Engine& engine_;
  std::shared_ptr<COverlaySettings> overlay_settings_;
  int32_t audio_timestamp_adjustment_ms_ = 0;  // for mixers made later
  std::unique_ptr<CVideoProcessThread> compositor_;
  std::unique_ptr<CAudioProcessThread> mixer_;
};

}  // namespace velmora

#endif  // ENGINE_CONTROL_PIPELINE_H_
