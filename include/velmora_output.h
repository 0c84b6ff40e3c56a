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

/* Result codes of the setters below (SetVideoBitRateKbps, SetAudioBitRateKbps, SetRecordQuality,
 * SetTlsCaFile). A refused value changes nothing. */
#define VELMORA_SETTING_OK 0
#define VELMORA_SETTING_OUT_OF_RANGE (-1) /* the value is outside the documented range */
#define VELMORA_SETTING_BAD_PATH (-2)     /* not convertible, 1023 bytes or more as UTF-8 */
#define VELMORA_SETTING_UNREADABLE (-3)   /* the file is not a readable regular file */

/* Sets the publishing video bit rate to |kbps| kbit/s, 100 to 50000 (the same setting
 * SetVideoBitRateType chooses among five values; 153 at load). Applied as SetVideoBitRateType
 * applies it: to encoders created afterwards, and to a running publishing encoder, which re-opens
 * at the new rate (its next picture is an IDR picture). Host thread. */
VELMORA_EXPORT int32_t SetVideoBitRateKbps(uint32_t kbps);

/* Sets the AAC bit rate of recordings and publishes to |kbps| kbit/s, 16 to 320 (32 at load).
 * Takes effect for encoders created afterwards: the next StartRecord or StartPublish. Host
 * thread. */
VELMORA_EXPORT int32_t SetAudioBitRateKbps(uint32_t kbps);

/* Sets the constant quality of recordings (x264's CRF), 0 (lossless) to 51 (smallest); 20 at
 * load. Lower is better and larger. Takes effect for the next StartRecord. Host thread. */
VELMORA_EXPORT int32_t SetRecordQuality(int32_t crf);

/* Sets the certificate authorities an rtmps:// server's certificate must chain to: |path| names a
 * PEM bundle (UTF-16), read when each connection is made; null goes back to the system's store
 * (the value at load). A publish that runs keeps what it started with. Host thread. */
VELMORA_EXPORT int32_t SetTlsCaFile(const char16_t* path);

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

/* ---- publishing ---- */

/* Result codes of StartPublish. 0 also when nothing was started (the URL list is empty) and when
 * a publish runs already (it goes on untouched):
 *  -1 the compositor could not be created      -2 the mixer could not be created
 *  -3 the publisher could not be created       -4 the publishing video encoder could not be created
 *  -5 the publishing audio encoder could not be created
 *  -6 a URL of the list is malformed (checked before anything is created or connected; the log
 *     names it by its place in the list, never quoting it, and says why): the scheme is not
 *     rtmp, rtmps or srt, the host is missing, an rtmp(s) address names no application or no
 *     stream, a port is not 1 to 65535, an srt address names no port, or its parameters are not
 *     streamid, passphrase (10 to 79 characters), latency (0 to 60000 ms) and mode=caller */
#define VELMORA_PUBLISH_OK 0
#define VELMORA_PUBLISH_NO_COMPOSITOR (-1)
#define VELMORA_PUBLISH_NO_MIXER (-2)
#define VELMORA_PUBLISH_NO_PUBLISHER (-3)
#define VELMORA_PUBLISH_NO_VIDEO_ENCODER (-4)
#define VELMORA_PUBLISH_NO_AUDIO_ENCODER (-5)
#define VELMORA_PUBLISH_BAD_ADDRESS (-6)

/* Values of the open-URL callback. */
#define VELMORA_OPEN_URL_FAILED 0 /* every URL of a round of attempts failed */
#define VELMORA_OPEN_URL_OPENED 1 /* a URL connected (right after the URL-change callback) */
/* The signal callback's value for a failure (otherwise it is the video queue depth, 0 to 30). */
#define VELMORA_SIGNAL_LINK_DOWN (-1)

/* Callbacks of the publisher. All three are called on the publisher's own thread, never on the
 * thread that called an export, and never while the engine holds a lock; a callback that blocks
 * holds up publishing (and StopPublish, which waits for that thread). A callback must not call
 * StopPublish or Terminate (they wait for the thread the callback runs on).
 *
 * URL change: |url| is the publish URL just connected (UTF-16, zero-terminated), valid only
 *   during the call.
 * Signal: the number of encoded pictures waiting to be sent (0 to about 30) whenever it differs
 *   from the last value reported: a rising value means the link cannot keep up. -1
 *   (VELMORA_SIGNAL_LINK_DOWN) when a send failed and before each round of reconnection attempts,
 *   -1 again when that round failed, and -1 when publishing ends.
 * Open URL: 1 (VELMORA_OPEN_URL_OPENED) after each successful connection, right after the
 *   URL-change callback; 0 (VELMORA_OPEN_URL_FAILED) when every URL failed in a round. When no
 *   URL can be reached when publishing starts, 0 comes once and the publisher gives up: nothing
 *   is sent until StopPublish and a new StartPublish. */
typedef void (*VelmoraUrlChangeCallback)(const char16_t* url);
typedef void (*VelmoraSignalCallback)(int32_t value);
typedef void (*VelmoraOpenUrlCallback)(int32_t opened);

/* Sets the publish URLs for the next StartPublish: the list becomes the non-null arguments in
 * order ("rtmp://host[:port]/application/stream", "rtmps://..." or
 * "srt://host:port[?streamid=ID&passphrase=P&latency=MS]", UTF-16; a list may mix them). An
 * argument that is not convertible (an
 * unpaired surrogate) or 1023 bytes or more as UTF-8 is left out; an empty string stays in the list
 * as a URL that never connects. All three null empties the list. A running publish keeps the URLs
 * it started with. Always returns true. */
VELMORA_EXPORT bool SetRtmpPublishUrl(const char16_t* first,
                                      const char16_t* second,
                                      const char16_t* third);

/* Publishes the output to the first reachable URL of the list: H.264 at the encode size in
 * average-bit-rate mode at the rate SetVideoBitRateType chose (153 kbit/s until it is called) and
 * AAC at the global audio format, 32 kbit/s. Creates and starts, as needed, the compositor and the
 * mixer, then a publisher (or the one a callback registration created) and a publishing video and
 * audio encoder of its own, independent of a recording, which may run at the same time.
 * On the publisher's thread it connects to the URLs in order; on success it sends the onMetaData
 * script, then (once the first picture is encoded) the AVC and AAC sequence headers, then video
 * and audio interleaved by timestamp. When a send fails it connects again through the URLs in
 * order, first URL first, and resends the script and both headers (the message whose send failed is
 * lost; queued pictures are sent from the next key frame on, queued sound as it is); rounds that
 * fail are spaced (250 ms, then 500 ms, then 750 ms at most) until one succeeds or StopPublish. A
 * server that vanishes or stops reading never ends or freezes the host: no SIGPIPE reaches the
 * process (the host's own SIGPIPE handling is left as it is), and a send that cannot proceed fails
 * after 5 s. Each connection attempt (TCP connect, TLS handshake, RTMP handshake and the answers
 * to connect, createStream and publish) gives up after 3 s ("no answer within 3 s" in the log)
 * and the next URL is tried. A connected link is also found dead by its evidence, with the same
 * reconnection: 5 s without an RTMP acknowledgement the server owes (it is asked to acknowledge
 * about every 250 ms of the stream), or 4 s during which its TCP acknowledges nothing while bytes
 * wait; the socket's send buffer holds about 500 ms of the stream. Returns VELMORA_PUBLISH_OK (0)
 * on success, and also when the URL list is empty (nothing is started, the publishing status stays
 * 0) or a publish runs already; a negative code of the list above when an object could not be
 * created (objects created before it stay). Sets the publishing status (GetStatus) when it started.
 * An srt:// URL is published to in SRT caller mode (live, latency 120 ms unless the URL says
 * otherwise; encrypted when it names a passphrase) as an MPEG-TS stream of the same H.264 and AAC
 * (no script: the stream description is in the TS header); failover, reconnection, the callbacks
 * and the bounds above hold for it too. A refused passphrase or stream id, or no answer within
 * 3 s, fails that URL with the reason in the log and the next URL is tried. A listener that stops
 * reading is given up after libsrt's peer-idle time (5 s). Stream ids and passphrases never
 * appear in the log. */
VELMORA_EXPORT int32_t StartPublish(void);

/* Ends publishing, if a publisher exists: stops the publisher (breaking its link, so this returns
 * within moments even when the server stopped answering), stops and deletes the publishing
 * encoders, then deletes the publisher. Packets still queued are not sent. While the link is down
 * (between rounds of connection attempts) the publisher is stopped first and takes and drops what
 * the encoders still hand over, so this returns at once. Clears the publishing
 * status. The compositor, the mixer and a recording keep running.
 * The publisher is deleted with the callbacks registered on it: a client that wants callbacks for
 * the next publish registers them again (RegUrlChangeFunc, RegSignalFunc, OpenUrlFunc) before the
 * next StartPublish. Nothing when no publisher exists. */
VELMORA_EXPORT void StopPublish(void);

/* Mute: while set, audio is left out of the published stream entirely (no audio messages are
 * sent, not silence); video goes on. StopRtmpMute resumes audio with the next encoded block. The
 * mute status (GetStatus) is kept for later publishes; a recording is never muted. */
VELMORA_EXPORT void SetRtmpMute(void);
VELMORA_EXPORT void StopRtmpMute(void);

/* Adaptive bit rate of publishes (on at load; recordings never adapt): while a publish's link
 * drains less than the stream needs (more than about 200 ms of it waits), the video bit rate is
 * lowered to what the link carries, less the audio, within about a second, never below a tenth of
 * the set rate, and raised again in steps once the link carries more, back to the set rate (x264
 * is reconfigured, not re-opened: no extra key frame). Every change is logged (component "rtmp").
 * SetVideoBitRateType and SetVideoBitRateKbps still set the rate adapting starts from and returns
 * to. Whether on or off, a publish keeps at most about a second of pictures waiting: past that
 * the pictures before a key frame are dropped and the encoder is asked for a key frame; sound is
 * not dropped while the link carries it. |enabled| false turns adapting off. Takes effect at the
 * next StartPublish; a running publish keeps what it started with. Host thread. */
VELMORA_EXPORT void SetAdaptiveBitRate(bool enabled);

/* Register the publisher's callbacks (see above). A null callback is ignored and changes nothing.
 * Otherwise the publisher is created if none exists (without starting it; StartPublish then uses
 * it) and the callback replaces the one registered before; a running publisher uses it from its
 * next call on. Callbacks last until the publisher is deleted: by StopPublish, by Terminate, and by
 * SetGlobalVideoFormat while a compositor exists (it ends running outputs). */
VELMORA_EXPORT void RegUrlChangeFunc(VelmoraUrlChangeCallback callback);
VELMORA_EXPORT void RegSignalFunc(VelmoraSignalCallback callback);
VELMORA_EXPORT void OpenUrlFunc(VelmoraOpenUrlCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_OUTPUT_H_ */
