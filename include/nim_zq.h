/* Copyright the Velmora authors.
 * nim_zq: one-to-one voice chat over the IM SDK (libnim_zq.so).
 *
 * The library loads the IM SDK (libnim.so, libnim_tools_http.so) at run time by bare name: the
 * host program's folder, then this library's folder, then the normal library search. Every
 * exported function uses the C calling convention, never throws and accepts null pointers
 * (they get the failure result). Texts are zero-terminated UTF-8.
 *
 * Outcomes are reported through one client callback, lm_cb_func(kind, code), called directly on
 * the thread that observed the event (often an SDK thread). Kinds and codes:
 *   kind 1:  102  lm_uninit was called (sent before the SDK is cleaned up)
 *   kind 2:  200  login or automatic re-login succeeded
 *           -201  login result 302 from the SDK
 *           -200  login result 415
 *           -202  login result 417
 *           other login result codes unchanged (for example 408)
 *   kind 3:  300  an audio device opened;  -301 an audio device failed to open
 *   kind 4:  400  chat started (chat event 1 with code 200);  401 chat event 1 with another code
 *            402  an invitation was accepted;  -402 the acceptance failed at the SDK
 *           -403  the peer did not accept;  403 chat connected, devices started
 *           -404  chat connection failed;  -405 chat event 8 with code 1;  404 chat event 11
 *   kind 5: -501  the connection to the IM service was lost
 *
 * Settings are read from "server_conf.txt" (attributes of its root element) in this library's
 * folder: kNIMSDKLogLevel (log threshold, default 2), video_quality, audio_record, video_record,
 * app_key and db_encrypt_key (the application key and the SDK database key; built-in defaults
 * apply when absent). The log is "log.txt" in the account's user data folder.
 */

#ifndef INCLUDE_NIM_ZQ_H_
#define INCLUDE_NIM_ZQ_H_

#include <stdbool.h>
#include <stdint.h>

#define NIM_ZQ_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The client callback: (kind, code), see the table above. */
typedef void (*lm_cb_func)(int32_t kind, int32_t code);

/* The record handed to lm_cb_set; the library copies |func| and keeps nothing else. */
typedef struct lm_cb_record {
  lm_cb_func func;
} lm_cb_record;

/* lm_init results. */
enum {
  LM_INIT_OK = 1,
  LM_INIT_CLIENT_FAILED = 100, /* the SDK could not be loaded or its client init failed */
  LM_INIT_VCHAT_FAILED = 101   /* the SDK's chat init failed; the SDK client stays initialised */
};

/* Loads and initialises the SDK, registers the handlers; installs the crash report writer.
 * Returns LM_INIT_OK, LM_INIT_CLIENT_FAILED or LM_INIT_VCHAT_FAILED. May be called again after
 * lm_uninit. */
NIM_ZQ_EXPORT int32_t lm_init(void);

/* Reports kind 1, code 102, then cleans the SDK up and unloads it. */
NIM_ZQ_EXPORT void lm_uninit(void);

/* Replaces the client callback with record->func; a null func switches reporting off. A null
 * record changes nothing. May be called before lm_init. */
NIM_ZQ_EXPORT void lm_cb_set(const lm_cb_record* record);

/* Starts a login; the outcome arrives as kind 2. The account is used with A-Z in lower case.
 * Null texts count as empty; an empty account or token sends nothing and reports nothing. Does
 * nothing before lm_init. */
NIM_ZQ_EXPORT void lm_login(const char* account, const char* token);

/* Ends the library's login state. Reports nothing. */
NIM_ZQ_EXPORT void lm_logout(void);

/* Enumerate the capture (in) or playback (out) devices; return how many there are. */
NIM_ZQ_EXPORT int32_t lm_get_audio_in_nums(void);
NIM_ZQ_EXPORT int32_t lm_get_audio_out_nums(void);

/* Copy the path and the display name of device |index| of the last enumeration into |path| and
 * |name|, each a caller buffer of 256 bytes. Texts longer than 255 bytes are cut at a UTF-8
 * character boundary; both are always terminated. Returns false and writes nothing when the
 * index is not below the device count or a buffer is null. */
NIM_ZQ_EXPORT bool lm_get_audio_in_device(uint32_t index, char* path, char* name);
NIM_ZQ_EXPORT bool lm_get_audio_out_device(uint32_t index, char* path, char* name);

/* Select device |index|; an index not below the device count keeps the previous selection. */
NIM_ZQ_EXPORT void lm_set_audio_in_device(uint32_t index);
NIM_ZQ_EXPORT void lm_set_audio_out_device(uint32_t index);

/* Volume in percent of the microphone (capture true) or the playback; set clamps to 0..100. */
NIM_ZQ_EXPORT void lm_set_audio_volume(int32_t percent, bool capture);
NIM_ZQ_EXPORT int32_t lm_get_audio_volume(bool capture);

/* Mutes or unmutes the microphone. */
NIM_ZQ_EXPORT void lm_set_audio_mute(bool mute);

/* Asks the SDK to start an audio chat with |account|; the outcome arrives as kind 4. Returns
 * true (false only for a null account, when nothing is sent). */
NIM_ZQ_EXPORT bool lm_vchat_start(const char* account);

/* Stops the started devices and ends an accepted chat. */
NIM_ZQ_EXPORT void lm_vchat_end(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* INCLUDE_NIM_ZQ_H_ */
