/* Copyright the Velmora authors.
 * Output layout, overlays and the audio mix.
 * See velmora.h for the conventions every export follows. */

#ifndef VELMORA_PIPELINE_H_
#define VELMORA_PIPELINE_H_

#include <stdbool.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifndef VELMORA_EXPORT
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Output layout ----
 *
 * A video source is placed on the output picture by its layer: 0 background (one source),
 * 1 effects (any number, blended in the order they were added), 2 picture-in-picture (one
 * source, scaled to the picture-in-picture size and framed in the bottom-right corner), 3 a
 * further layer drawn last; 4 means not on the output. The layer is stored in the source
 * plug-in. The compositor makes one frame for every new background picture; read frames with
 * GetResultImage.
 *
 * Layout codes: 0 success; -1 |name| is not a video source (also for a null |name|); -2 the
 * compositor could not be created (for instance an output size that is not positive); -3 the
 * mixer could not be created. */
#define VELMORA_LAYOUT_OK 0
#define VELMORA_LAYOUT_UNKNOWN_NAME (-1)
#define VELMORA_LAYOUT_NO_COMPOSITOR (-2)
#define VELMORA_LAYOUT_NO_MIXER (-3)

/* Makes the video source |name| the background. Sources on layer 0 before are set to layer 4.
 * Creates the compositor when none exists; a source with sound is also put into the mix (the
 * mixer is created but not started). Starts the compositor. Returns 0, -1, -2 or -3. */
VELMORA_EXPORT int32_t SetOutputBackgroundVideo(const char16_t* name);

/* As SetOutputBackgroundVideo for the picture-in-picture layer (2). Returns 0, -1, -2 or -3. */
VELMORA_EXPORT int32_t SetOutputPipVideo(const char16_t* name);

/* Adds the video source |name| to the effect layer (1), once. Creates the compositor when none
 * exists but does not start it, and does not touch the mix. Returns 0, -1 or -2. */
VELMORA_EXPORT int32_t AddOutputEffectVideo(const char16_t* name);

/* Takes the video source |name| off the compositor (|layer| -1: whatever layer holds it;
 * otherwise only that layer) and off the mix. The layer stored in the plug-in is unchanged. When
 * it returns, the compositor and the mixer no longer use the source. Always returns 0 (also for
 * an unknown or null name, or without a compositor). */
VELMORA_EXPORT int32_t UnsetOutputVideo(const char16_t* name, int32_t layer);

/* ---- Sound mix ----
 *
 * The mixer pulls 4096-byte PCM blocks (the global audio format) from every source on the mix
 * and writes one mixed block per pass; with no source on the mix it writes silence every 25 ms.
 * A source alone on the mix passes through unchanged; with several, each is scaled by 0.8 x its
 * volume and combined with the running mix as A + B - A x B, saturated to 16 bits. */

/* SetAudioOutput codes. */
#define VELMORA_MIX_OK 0
#define VELMORA_MIX_UNKNOWN_NAME (-1)
#define VELMORA_MIX_NO_MIXER (-2)

/* Puts the source |name| on the mix (|on| nonzero) or takes it off (|on| 0). The audio sources
 * are searched first, then the video sources. Creates the mixer when none exists and starts it.
 * Returns 0; -1 when |name| is null or in neither table; -2 when the mixer cannot be created
 * (also for a global audio format it cannot mix: it takes 8000 to 96000 samples/s, 8 or 16 bits,
 * 1 or 2 channels). */
VELMORA_EXPORT int32_t SetAudioOutput(const char16_t* name, int32_t on);

/* Shifts the timestamps of mixed blocks (not of silence) by |ms| milliseconds, from the next
 * block on. The value is clamped to -200 .. 6000. Returns the stored value. */
VELMORA_EXPORT int32_t AdjustAudioTimestamp(int32_t ms);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_PIPELINE_H_ */
