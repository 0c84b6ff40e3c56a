// Copyright the Velmora authors.
// The output layout and the sound mix over the engine state: what the layout exports, the audio
// exports and the engine's internal hooks do with the compositor and the mixer. The exports only
// translate their arguments and call these.
//
// Called on the host's thread (the engine state is not locked).

#ifndef ENGINE_PIPELINE_CONTROL_H_
#define ENGINE_PIPELINE_CONTROL_H_

#include <cstdint>
#include <string>

class CAudioProcessThread;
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
  kLayoutOk = 0,
  kLayoutUnknownName = -1,
  kLayoutNoCompositor = -2,
  kLayoutNoMixer = -3,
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

#endif  // ENGINE_PIPELINE_CONTROL_H_
