// Copyright the Velmora authors.
// The output layout and the sound mix over the engine state: what the layout exports, the audio
// exports and the engine's internal hooks do with the compositor and the mixer. The exports only
// translate their arguments and call these.
//
// Called on the host's thread (the engine state is not locked).

#ifndef ENGINE_CONTROL_PIPELINE_CONTROL_H_
#define ENGINE_CONTROL_PIPELINE_CONTROL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_pipeline.h"

class CAudioProcessThread;
class CSource;
class CVideoProcessThread;

// The compositor, created stopped and empty from the current output size, picture-in-picture
// size and frame rate when none exists. Null when it cannot be created. Also for the output
// starters (StartPublish, StartRecord), which then Start it.
CVideoProcessThread* EnsureCompositor();

// The mixer, created stopped from the current audio format when none exists. Null when it cannot
// be created.
CAudioProcessThread* EnsureMixer();

// Layout result codes.
enum : int32_t {
  kLayoutOk = VELMORA_LAYOUT_OK,
  kLayoutUnknownName = VELMORA_LAYOUT_UNKNOWN_NAME,
  kLayoutNoCompositor = VELMORA_LAYOUT_NO_COMPOSITOR,
  kLayoutNoMixer = VELMORA_LAYOUT_NO_MIXER,
};

// SetOutputBackgroundVideo (|layer| 0) and SetOutputPipVideo (|layer| 2): demotes the sources
// that hold the layer to "not on the output", gives the layer to |name|, puts a source with
// sound into the mix, and starts the compositor.
int32_t LayoutSetVideo(const std::u16string& name, int layer);

// AddOutputEffectVideo: puts |name| on the effect layer; neither starts the compositor nor
// touches the mix.
int32_t LayoutAddEffect(const std::u16string& name);

// UnsetOutputVideo: takes |name| off the compositor (|layer| -1: whichever layer holds it) and
// off the mix. Always 0.
int32_t LayoutUnsetVideo(const std::u16string& name, int layer);

// SetAudioOutput: the audio source |name| (or else the video source) on or off the mix; creates
// and starts the mixer. 0, -1 unknown name, -2 no mixer.
int32_t MixSetAudioOutput(const std::u16string& name, bool on);

// AdjustAudioTimestamp: clamps |ms| to -200 .. 6000, keeps it in the engine state for mixers made
// later and hands it to the running mixer. Returns the stored value.
int32_t MixAdjustTimestamp(int32_t ms);

// The overlay exports: the switches and the subtitle text go into the engine state and to the
// compositor, if one exists (a compositor made later gets them when it is made). The lyrics
// belong to the current compositor: without one, LoadLyrics and AdjustLyricTimeLine do nothing.
void OverlaySetLogoVisible(bool visible);
void OverlaySetSubtitleVisible(bool visible);
// Keeps the first 256 units of |text| (COverlays::SetSubtitleText).
void OverlaySetSubtitleText(std::u16string_view text);
void OverlaySetLyricVisible(bool visible);
void OverlayLoadLyrics(const void* block, int64_t length);
void OverlayAdjustLyricTimeLine(int32_t offset_ms, int32_t position_ms);

// True when a compositor exists (started or not).
bool CompositorExists();

// GetResultImage's read of the compositor's ring (CFrameRing::Read semantics); false without a
// compositor.
bool CompositorReadFrame(uint32_t* timestamp,
                         int* format,
                         uint8_t* buffer,
                         int* size,
                         uint32_t after,
                         uint32_t max_age_ms);

// Takes |source| off the mix, if a mixer exists. When it returns, the mixer no longer uses it.
void MixRemoveSource(CSource* source);

// Ending the pipeline in passes: Stop on the compositor and the mixer (those that exist); then
// Join both, delete both.
void StopPipelineWorkers();
void JoinAndDeletePipelineWorkers();

// After a change of the global video format: if a compositor exists, stop, join and delete it and
// create a new, stopped, empty one from the current formats.
void ReplaceCompositor();

#endif  // ENGINE_CONTROL_PIPELINE_CONTROL_H_
