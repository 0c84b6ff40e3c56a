/* Copyright the Velmora authors.
 * Encoding, recording and publishing.
 * See velmora.h for the conventions every export follows. */

#ifndef VELMORA_OUTPUT_H_
#define VELMORA_OUTPUT_H_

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

/* ---- encoding ---- */

/* Stores the size video is encoded at (480 x 360 at load; SetGlobalVideoFormat also sets it to
 * the output size). Takes effect for encoders created afterwards: the next StartRecord or
 * StartPublish. When it differs from the output size, pictures are resized (bicubic) before they
 * are encoded. Values are stored unchecked; a size the H.264 encoder refuses (not positive, odd)
 * makes the next encoder produce nothing. Returns |width|. */
VELMORA_EXPORT int32_t SetVideoEncodeFormat(int32_t width, int32_t height);

/* Chooses the publishing video bit rate in kbit/s: 420 when |low| is true; otherwise by |type|
 * 0 -> 640, 1 -> 880, 2 -> 1200, 3 -> 1500, any other value -> 880. Stores it as the video bit rate
 * (153 at load) for encoders created afterwards, and re-opens a running publishing encoder at the
 * new rate (its next picture is an IDR picture; nothing happens when the rate is unchanged).
 * Recording encodes at constant quality and does not use it. Returns the chosen rate. */
VELMORA_EXPORT int32_t SetVideoBitRateType(bool low, uint32_t type);

/* ---- recording ---- */

/* Result codes of StartRecord:
 *  -1 the compositor could not be created      -2 the mixer could not be created
 *  -3 the recorder could not be created        -4 the recording video encoder could not be created
 *  -5 the recording audio encoder could not be created
 *  -6 the file could not be created or truncated
 *  -7 the path is null, not convertible (an unpaired surrogate) or 1023 bytes or more as UTF-8
 *  -8 a recording runs already; it goes on untouched */
#define VELMORA_RECORD_OK 0
#define VELMORA_RECORD_NO_COMPOSITOR (-1)
#define VELMORA_RECORD_NO_MIXER (-2)
#define VELMORA_RECORD_NO_RECORDER (-3)
#define VELMORA_RECORD_NO_VIDEO_ENCODER (-4)
#define VELMORA_RECORD_NO_AUDIO_ENCODER (-5)
#define VELMORA_RECORD_FILE_NOT_OPENED (-6)
#define VELMORA_RECORD_BAD_PATH (-7)
#define VELMORA_RECORD_ALREADY_RUNNING (-8)

/* Records the output to the FLV file |path| (UTF-16; created or truncated): H.264 at the encode
 * size in constant quality (CRF 20) and AAC at the global audio format, 32 kbit/s. Creates and
 * starts, as needed, the compositor and the mixer (an existing one is reused and started), then a
 * recording video encoder, audio encoder and recorder of its own. The file starts with the FLV
 * header, the onMetaData script and the two sequence headers (all at time 0); video and audio
 * tags follow in timestamp order, each stream's times starting at 0 with its first packet. Every
 * tag is flushed as written, so a process that dies leaves a file readable up to its last tag.
 * One recording at a time: while one runs, another StartRecord returns
 * VELMORA_RECORD_ALREADY_RUNNING and changes nothing (the running file is not touched).
 * -7 is answered before anything is created; on -6 nothing of the recording is left behind (no
 * recorder, no encoders, no file), while a compositor or mixer the call created stays. Sets the
 * recording status (GetStatus) on success. */
VELMORA_EXPORT int32_t StartRecord(const char16_t* path);

/* Ends the recording, if one runs: stops and deletes its encoders, then the recorder, which
 * closes the file (packets still queued are not written). Clears the recording status. The
 * compositor and the mixer keep running. Nothing when no recording runs. */
VELMORA_EXPORT void StopRecord(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_OUTPUT_H_ */
