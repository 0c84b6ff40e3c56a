/* Copyright the Velmora authors.
 * Engine-wide exports (formats, status, result image, terminate) and source management.
 * See velmora.h for the conventions every export follows.
 *
 * Defined answers where the engine's contract leaves room:
 *  - Formats: every setter stores its values unchecked, zero and negative ones included. Nothing
 *    derived from them crashes: a scratch buffer whose first size would come out non-positive
 *    (or above 64 MiB) starts empty and grows to what the first pull reports; a compositor or
 *    mixer that cannot be built from such formats is a creation failure of the export that needed
 *    it (the layout exports' -2).
 *  - Null pointers: a null name is never found (the export's "not found" result), an adder given
 *    a null name or file returns -1, a null out-pointer that the export must write gives its
 *    failure result (listed per export) and calls no plug-in; a null host buffer in a pull counts
 *    as a buffer of 0 bytes (-3 with the needed length in *size).
 *  - Results the contract leaves without meaning are 0 when the source was found and -1 when not
 *    (StartSource: false for an unknown name).
 *  - GetVideoDeviceName / GetAudioDeviceName for an index the plug-in does not fill: null, and
 *    nothing is stored (the engine's id and name buffers start zeroed and an empty id means the
 *    plug-in wrote nothing).
 *  - A source an adder does not keep (its type lacks the wanted bit) is destroyed and unloaded at
 *    once. A source DeleteScreenSource forgets stays loaded with its instance alive, held by the
 *    engine for the life of the process.
 *
 * Text out-parameters (device and format names, the playing file) must hold 512 char16_t.
 * Returned device name pointers point into the engine's tables: valid until the same device id
 * (for GetDefaultAudioDeviceName: until its next call) is stored again.
 */

#ifndef VELMORA_ENGINE_H_
#define VELMORA_ENGINE_H_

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

/* ===== Result codes =====
 * Every export family's codes by name (the values are the ones each export lists below). */

/* GetResultImage and the single-source pulls (GetVideoSourceImage, GetAudioBuffer). A
 * non-negative result is the length of the frame, picture or block. */
#define VELMORA_PULL_NOT_FOUND (-1)        /* no compositor / no such source, or a null pointer */
#define VELMORA_PULL_NO_NEW_DATA (-2)      /* nothing newer (or the engine's buffer grew: again) */
#define VELMORA_PULL_BUFFER_TOO_SMALL (-3) /* *size holds the length needed */

/* Adders. 0 is success for all of them. */
#define VELMORA_ADD_OK 0
/* AddVideoCaptureSource, AddSorrin */
#define VELMORA_ADD_CAPTURE_NO_DEVICE (-1)
#define VELMORA_ADD_CAPTURE_OUT_OF_MEMORY (-2)
#define VELMORA_ADD_CAPTURE_PLUGIN_NOT_LOADED (-3)
/* AddVideoScreenSource */
#define VELMORA_ADD_SCREEN_OUT_OF_MEMORY (-1)
#define VELMORA_ADD_SCREEN_PLUGIN_NOT_LOADED (-2)
/* AddVideoTavlin, AddVideoNetSource, AddVideoImageSource, AddMervex */
#define VELMORA_ADD_VIDEO_NULL_ARGUMENT (-1)
#define VELMORA_ADD_VIDEO_OUT_OF_MEMORY (-2)
#define VELMORA_ADD_VIDEO_PLUGIN_NOT_LOADED (-3)
#define VELMORA_ADD_VIDEO_NO_SOURCE_TYPE (-4)
/* AddAudioTavlin, AddYsolde, AddAudioNetSource */
#define VELMORA_ADD_AUDIO_OUT_OF_MEMORY (-1)
#define VELMORA_ADD_AUDIO_PLUGIN_NOT_LOADED (-2)
#define VELMORA_ADD_AUDIO_NO_SOURCE_TYPE (-3) /* AddAudioNetSource only */

/* Exports that act on a source by name (deleting, formats, playing files, start and stop,
 * callbacks, timestamp marking). The playing-file exports answer 1 for success. */
#define VELMORA_SOURCE_NOT_FOUND (-1)
#define VELMORA_SOURCE_NULL_ENTRY (-2) /* the name is in a table without a loaded source */

/* ===== Engine state, status, result image, terminate ===== */

/* Output size (also the encode size) and frame rate. If a compositor exists it is replaced by a
 * new, stopped one with empty layers; the host then sets the output layout again. A running
 * recording or publish reads the old compositor, so it is stopped first (GetStatus then reports
 * it as not running) and the host starts it again. */
VELMORA_EXPORT void SetGlobalVideoFormat(int32_t width, int32_t height, int32_t frameRate);
/* Sample rate, bits per sample and channels for mixers and audio capture sources made later. */
VELMORA_EXPORT void SetGlobalAudioFormat(int32_t sampleRate,
                                         int32_t bitsPerSample,
                                         int32_t channels);
/* Stores height always and width only when width > 0 and height > 0 (compositors made later). */
VELMORA_EXPORT void SetPipVideoFormat(int32_t width, int32_t height);
/* Frame-rate adjustment handed to camera sources added later. */
VELMORA_EXPORT void SetFlagAdjustCamFPS(bool adjust, int32_t frameRate);
/* Copies the publishing, recording and muted words (1 or 0); a null pointer is skipped. The
 * recording word drops to 0 as soon as a recording ended by itself because its file could not be
 * written (GetRecordError tells why). */
VELMORA_EXPORT void GetStatus(int32_t* publishing, int32_t* recording, int32_t* muted);

/* Why the current or last recording stopped writing: the errno of the failed write (ENOSPC for a
 * full disk, EIO, EFBIG...), or 0 while nothing failed. The file then ends at its last whole tag
 * and nothing more is written to it, even when space comes back; StopRecord (or Terminate) still
 * ends the recording and clears this. */
VELMORA_EXPORT int32_t GetRecordError(void);

/* The oldest composed frame newer than *timestamp (pass 0 at first, then the value it last left
 * there) and, with maxAgeMs not 0, at most maxAgeMs old. 24-bit bottom-up rows of width * 3.
 * Returns the frame length (copied into buffer, *size = length, *timestamp and *format = its
 * timestamp and 24);
 *  -1 no compositor, or a null timestamp, format or size;
 *  -2 no newer frame (or a newer one larger than the engine's buffer, which grows: ask again);
 *  -3 *size (0 for a null buffer) is below the length: *size = needed length, and *timestamp
 *     already names that frame (ask again with the old timestamp to get the same frame). */
VELMORA_EXPORT int32_t GetResultImage(uint32_t* timestamp,
                                      int32_t* format,
                                      void* buffer,
                                      int32_t* size,
                                      uint32_t maxAgeMs);

/* Stops publishing and recording, ends the compositor and the mixer and deletes the device query
 * sources. Every source is taken off the output and stopped but stays loaded and in its table.
 * Harmless when repeated. */
VELMORA_EXPORT void Terminate(void);

/* ===== Diagnostics =====
 * Why something failed, in words: a plug-in that did not load, a device that is not there, a
 * missing GStreamer element, an encoder that did not open, a write error, a refused connection.
 * Without a callback, messages go to standard error when the environment variable VELMORA_LOG
 * is error, warning, info or debug (the most detailed level written), and nowhere otherwise.
 * A callback receives every message of every level, from the engine and from the plug-ins it
 * loaded, on the thread that logged: it must be quick and must not call back into the engine.
 * Addresses are logged with their stream keys, passwords and query values masked. */
#define VELMORA_LOG_ERROR 0
#define VELMORA_LOG_WARNING 1
#define VELMORA_LOG_INFO 2
#define VELMORA_LOG_DEBUG 3
typedef void (*VelmoraLogCallback)(int32_t level,
                                   const char* component,
                                   const char* message,
                                   void* user);
/* A null callback goes back to standard error as VELMORA_LOG says. */
VELMORA_EXPORT void VelmoraSetLogCallback(VelmoraLogCallback callback, void* user);

/* What the export named |function| meant by returning |code|, in English words, for a message
 * to a person (the VELMORA_* names above and in velmora_output.h and velmora_pipeline.h are for
 * code). Result codes are per export family, so the export's name is part of the question:
 * VelmoraResultText("AddVideoCaptureSource", -2) is "out of memory", while
 * VelmoraResultText("GetResultImage", -2) is "no new data yet: ask again later". Covered:
 * every export that returns an int32_t; GetRecordError (its errno values: "No space left on
 * device"); and the values of the publisher's callbacks under the names that register them
 * ("RegSignalFunc", "OpenUrlFunc"). A non-negative length or count is described as such.
 * Never null: an unknown or null name gives "unknown export name: ...", a code the export does
 * not return gives "not a result code of this export". The text is static: do not free it. Any
 * thread. */
VELMORA_EXPORT const char* VelmoraResultText(const char* function, int32_t code);

/* Do nothing; return 0. */
VELMORA_EXPORT int32_t AddOutputBackgroundVideo(void);
VELMORA_EXPORT int32_t SetOutputLyricVideo(void);

/* ===== Adding sources (none starts the source or puts it on the output) =====
 * Adding a name that already exists is not an error: 0 (the file-list adders then add the file).
 */

/* Camera source for the device whose friendly name is name (the last match in device id order).
 * 0; -1 no such device (or null name); -2 out of memory; -3 the camera plug-in does not load. */
VELMORA_EXPORT int32_t AddVideoCaptureSource(const char16_t* name);
/* Screen source; a, b, c, d, e go to the plug-in's SetScreenCoordinate.
 * 0; -1 out of memory (or null name); -2 the screen plug-in does not load, and the one line
 * "failed error is <loader message>\n" is written to standard output. */
VELMORA_EXPORT int32_t
AddVideoScreenSource(const char16_t* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
/* Media file (AddVideoTavlin) or network address (AddVideoNetSource); name is the path or
 * address. Kept when it delivers pictures; a sound-only source gives 0 and is not added.
 * 0; -1 null name; -2 out of memory; -3 the plug-in does not load; -4 source type 0. */
VELMORA_EXPORT int32_t AddVideoTavlin(const char16_t* name);
VELMORA_EXPORT int32_t AddVideoNetSource(const char16_t* name);
/* Image (AddVideoImageSource) or effect (AddMervex) source named name, created from file on
 * first use; every call appends file to its list.
 * 0; -1 null name or file; -2 out of memory; -3 the plug-in does not load; -4 source type 0. */
VELMORA_EXPORT int32_t AddVideoImageSource(const char16_t* name, const char16_t* file);
VELMORA_EXPORT int32_t AddMervex(const char16_t* name, const char16_t* file);
/* Audio capture source for the device whose friendly name is name. Codes as
 * AddVideoCaptureSource. */
VELMORA_EXPORT int32_t AddSorrin(const char16_t* name);
/* Music (AddAudioTavlin) or audio effect (AddYsolde) source named name, created from file on
 * first use; every call appends file to its list.
 * 0; -1 out of memory (or null name or file); -2 the plug-in does not load. */
VELMORA_EXPORT int32_t AddAudioTavlin(const char16_t* name, const char16_t* file);
VELMORA_EXPORT int32_t AddYsolde(const char16_t* name, const char16_t* file);
/* Sound of a media file or network address (name). Kept when it delivers sound; a picture-only
 * source gives 0 and is not added.
 * 0; -1 out of memory (or null name); -2 the plug-in does not load; -3 source type 0. */
VELMORA_EXPORT int32_t AddAudioNetSource(const char16_t* name);

/* ===== Removing sources ===== */

/* Takes name off the output, stops it and deletes it (unloading its plug-in). Always 0. */
VELMORA_EXPORT int32_t DeleteVideoSource(const char16_t* name);
/* As DeleteVideoSource, but the source is only forgotten: its plug-in stays loaded. Always 0. */
VELMORA_EXPORT int32_t DeleteScreenSource(const char16_t* name);
/* Takes name out of the mix, stops and deletes it. 0; -1 not in the audio table. */
VELMORA_EXPORT int32_t DeleteAudioSource(const char16_t* name);
/* Removes file from the list of video source name. Always 0. */
VELMORA_EXPORT int32_t DeleteVideoImageSource(const char16_t* name, const char16_t* file);
/* Removes file from the list of audio source name. 0; -1 not found (or null file); -2 null
 * entry. */
VELMORA_EXPORT int32_t DeleteAudioFile(const char16_t* name, const char16_t* file);

/* ===== Devices and formats ===== */

/* Reloads the camera (audio capture) plug-in's query instance and returns its device count;
 * 0 when the plug-in does not load. */
VELMORA_EXPORT int32_t GetVideoDeviceNum(void);
VELMORA_EXPORT int32_t GetAudioDeviceNum(void);
/* Friendly name of device index (stored with its id in the engine's device table); null when the
 * plug-in does not load or does not fill that index. */
VELMORA_EXPORT const char16_t* GetVideoDeviceName(int32_t index);
VELMORA_EXPORT const char16_t* GetAudioDeviceName(int32_t index);
/* Friendly name of the default audio capture device; null when there is none or the plug-in does
 * not load. */
VELMORA_EXPORT const char16_t* GetDefaultAudioDeviceName(void);
/* Number of capture formats of the device with friendly name nameOrDevice or, when no device has
 * that name, of video source nameOrDevice; -1 when neither exists. */
VELMORA_EXPORT int32_t GetVideoFormatNum(const char16_t* nameOrDevice);
/* Format index of that device or source: its name (512 units), width and height; *outSixth = 0
 * (outSixth may be null). 0; -1 not found or a null outName, outWidth or outHeight. */
VELMORA_EXPORT int32_t GetVideoFormat(const char16_t* nameOrDevice,
                                      int32_t index,
                                      char16_t* outName,
                                      int32_t* outWidth,
                                      int32_t* outHeight,
                                      int32_t* outSixth);
/* Stops video source name if it runs (it is not restarted) and asks it for that size and rate.
 * 0; -1 not found. */
VELMORA_EXPORT int32_t SetVideoFormat(const char16_t* name,
                                      int32_t width,
                                      int32_t height,
                                      int32_t rate);
/* Audio format of source name (audio table first, then video). 0; -1 not found or a null
 * out-pointer. */
VELMORA_EXPORT int32_t GetAudioFormat(const char16_t* name,
                                      int32_t* sampleRate,
                                      int32_t* bitsPerSample,
                                      int32_t* channels);
VELMORA_EXPORT int32_t SetAudioFormat(const char16_t* name,
                                      int32_t sampleRate,
                                      int32_t bitsPerSample,
                                      int32_t channels);
/* Opens the device's own settings (value passed through). 0; -1 not found. */
VELMORA_EXPORT int32_t GetVideoColorInterface(const char16_t* name, int32_t value);
/* The colour and camera settings record: *buffer points to the host's buffer, *size is its
 * capacity in and the record size out. The plug-in's answer; false when not found or null. */
VELMORA_EXPORT bool GetVideoColorSetting(const char16_t* name, void** buffer, int32_t* size);
/* Applies such a record; the plug-in's answer; false when not found or record is null. */
VELMORA_EXPORT bool SetVideoColorSetting(const char16_t* name, const void* record, int32_t size);
/* Capture area of screen source name (five values passed through). 0; -1 not found. */
VELMORA_EXPORT int32_t
SetScreenCoordinate(const char16_t* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);

/* ===== Playback of file sources =====
 * These act only on a source whose type delivers pictures or sound; the plug-in receives name.
 * bool results: true when the plug-in was asked (and the out-value written), false otherwise.
 * "video, then audio": the audio table is searched only for a name not in the video table. */

VELMORA_EXPORT bool GetDuration(const char16_t* name, int32_t* duration); /* video */
VELMORA_EXPORT int32_t GetAudioFileDuration(const char16_t* name); /* audio, any type; 0 if none */
VELMORA_EXPORT bool IsPausable(const char16_t* name, bool* pausable);      /* video, audio */
VELMORA_EXPORT bool Pause(const char16_t* name);                           /* video, audio */
VELMORA_EXPORT bool IsSeekable(const char16_t* name, bool* seekable);      /* video */
VELMORA_EXPORT bool GetTime(const char16_t* name, int32_t* time);          /* video, audio */
VELMORA_EXPORT bool SetTime(const char16_t* name, int32_t time);           /* video */
VELMORA_EXPORT bool GetAudioVolume(const char16_t* name, int32_t* volume); /* video, audio */
VELMORA_EXPORT bool SetAudioVolume(const char16_t* name, int32_t volume);  /* video, audio */

/* ===== Playing files, start and stop ===== */

/* Video source name plays name. 1; -1 not found; -2 null entry. */
VELMORA_EXPORT int32_t SetVideoPlayingFile(const char16_t* name);
/* Audio source name plays file. 1; -1 not found (or null file); -2 null entry. */
VELMORA_EXPORT int32_t SetAudioPlayingFile(const char16_t* name, const char16_t* file);
/* The file audio source name plays, into out (512 units). 1; -1 not found or null out; -2 null
 * entry. */
VELMORA_EXPORT int32_t GetAudioPlayingFile(const char16_t* name, char16_t* out);
/* Stops audio source name, selects file and starts it again. 1; -1 not found (or null file);
 * -2 null entry. */
VELMORA_EXPORT int32_t PlayAudioEffect(const char16_t* name, const char16_t* file);
/* Playing mode (passed through; audio table first, then video). 0; -1 not found. */
VELMORA_EXPORT int32_t SetPlayingMode(const char16_t* name, int32_t mode);
/* Starts source name (video table first, then audio): the plug-in's answer; false when not found
 * or the plug-in has no Start. */
VELMORA_EXPORT bool StartSource(const char16_t* name);
/* Stops the video source and the audio source named name, each when present and running.
 * 0; -1 in neither table. */
VELMORA_EXPORT int32_t StopSource(const char16_t* name);
/* End-of-stream callback of video source name (passed to the plug-in). 0; -1 not found. */
VELMORA_EXPORT int32_t RegVideoStopFunc(const char16_t* name, void (*callback)(void));
/* Asks video source name to call that callback. */
VELMORA_EXPORT void DispatchVideoStopFunc(const char16_t* name);
/* Timestamp marking of a video (audio) source; path passed through. 0; -1 not found or a null
 * path (the plug-in is not called). */
VELMORA_EXPORT int32_t SetVideoTimestampFlag(const char16_t* name, bool flag, const char16_t* path);
VELMORA_EXPORT int32_t SetAudioTimestampFlag(const char16_t* name, bool flag, const char16_t* path);

/* ===== Pulling from one source ===== */

/* The oldest picture of video source name newer than *timestamp (and at most maxAgeMs old when
 * not 0): bottom-up, rows padded to 4 bytes, *bitsPerPixel 24 or 32. Returns its length (copied,
 * *size = length); -1 not found or a null timestamp, bitsPerPixel or size; -2 no new picture (or
 * one larger than the engine's buffer, which grows: ask again); -3 *size (0 for a null buffer)
 * is below the length: *size = needed length, *timestamp already names that picture. */
VELMORA_EXPORT int32_t GetVideoSourceImage(const char16_t* name,
                                           uint32_t* timestamp,
                                           int32_t* bitsPerPixel,
                                           void* buffer,
                                           int32_t* size,
                                           uint32_t maxAgeMs);
/* The plug-in's preview picture, written straight into buffer (*size its capacity). Returns
 * *size after the call whatever the plug-in answered; -1 not found or a null timestamp,
 * bitsPerPixel or size. A null buffer is offered as 0 bytes. */
VELMORA_EXPORT int32_t GetDisplaySourceImage(const char16_t* name,
                                             uint32_t* timestamp,
                                             int32_t* bitsPerPixel,
                                             void* buffer,
                                             int32_t* size,
                                             uint32_t maxAgeMs);
/* The oldest queued PCM block of source name (audio table first, then video), taken out of its
 * queue; *timestamp = its timestamp. Codes as GetVideoSourceImage (-1 also for a null timestamp
 * or size); a block too large for the engine's buffer is lost (-2, the buffer grows). */
VELMORA_EXPORT int32_t GetAudioBuffer(const char16_t* name,
                                      uint32_t* timestamp,
                                      void* buffer,
                                      int32_t* size,
                                      uint32_t maxAgeMs);
/* True when name is in the video (audio) source table. */
VELMORA_EXPORT bool IsVideoSource(const char16_t* name);
VELMORA_EXPORT bool IsAudioSource(const char16_t* name);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_ENGINE_H_ */
