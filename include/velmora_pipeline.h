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

/* ---- Overlays ----
 *
 * Every composed frame (what the encoders and GetResultImage read; never a single source's
 * picture) gets, after the layers are blended and in this order:
 *   - the logo, in the top-right corner, 14 pixels from the right and 10 from the top edge:
 *     72 x 18 pixels for outputs up to 480 pixels wide, 81 x 21 above; left out when it does not
 *     fit the output;
 *   - the subtitle text in the bottom 50 lines: bold 26 pixels, yellow with a soft dark outline;
 *   - the embedded karaoke lyrics in the bottom 120 lines: the current line and its partner, the
 *     sung part blue with a white outline, the rest white with a black outline; before the song,
 *     a title card of the two header texts in the middle of the frame;
 *   - the date and time in UTC ("yy/mm/dd hh:mm") at the top right, always.
 * The switches and the subtitle text belong to the process: they survive a new compositor
 * (SetGlobalVideoFormat) and are kept while no compositor exists. The lyrics belong to the
 * compositor: without one the lyric calls do nothing, and a new compositor starts without
 * lyrics. A change shows from the next composed frame on. */

/* Shows (|visible| true, the default) or hides the logo. */
VELMORA_EXPORT void SetLogoImageVisible(bool visible);

/* Shows or hides (the default) the subtitle text. */
VELMORA_EXPORT void SetSubtitleVisible(bool visible);

/* Replaces the subtitle text by the first 256 UTF-16 units of the null-terminated |text| (one
 * fewer when the 256th would split a surrogate pair); an empty text shows nothing. The text is
 * drawn on one line, unwrapped and cut by the frame. Unpaired surrogates show as U+FFFD and
 * control characters as spaces. A null |text| is ignored. The caller keeps |text|. */
VELMORA_EXPORT void SetSubtitleText(const char16_t* text);

/* Shows or hides (the default) the embedded lyrics. */
VELMORA_EXPORT void SetEmbeddedLrcVisible(bool visible);

/* Loads the lyrics of the current compositor from the lyric data block |block| of |length|
 * bytes, copied before the call returns (the caller keeps |block|). The block's layout, its
 * fields and their offsets are in velmora_lyric_block.h: a header with the end position, the line
 * count and the two title-card texts, then one record per line (start, end, text, character
 * durations). Records are read while fewer than the line count were read and the block holds a
 * whole one; the first line with an empty text ends the lines. A block no longer than the header,
 * or a null |block| (never read, whatever |length| says), switches the lyrics off until a valid
 * block comes. The song clock is unset by a load: nothing shows until AdjustEmbeddedLrcTimeLine.
 * Never waits for a frame being drawn. */
VELMORA_EXPORT void SetEmbeddedLrc(const void* block, int32_t length);

/* Sets the song clock of the current compositor's lyrics: from now on the song position is
 * |position| - |offset| milliseconds, advancing in real time (a jump backwards is fine). The
 * title card shows while the first line starts more than 1.2 s after the song position; past
 * the block's end position nothing shows. */
VELMORA_EXPORT void AdjustEmbeddedLrcTimeLine(int32_t offset, int32_t position);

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
