/* Copyright the Velmora authors.
 * nim_zq: one-to-one voice chat over the IM SDK (libnim_zq.so).
 *
 * The library loads the IM SDK (libnim.so, libnim_tools_http.so) at run time by bare name: the
 * host program's folder, then this library's folder, then the normal library search. Every
 * exported function uses the C calling convention, never throws and accepts null pointers
 * (they get the failure result). Texts are zero-terminated UTF-8.
 *
 * Outcomes are reported through one client callback, lm_cb_func(kind, code), called directly on
 * the thread that observed the event (often an SDK thread). The kinds are the LM_KIND_ constants
 * below and the codes the constants listed under each kind; only a login report (LM_KIND_LOGIN)
 * may also carry another code, an SDK login result passed on unchanged.
 *
 * Settings come from "server_conf.txt" (attributes of its root element) in this library's
 * folder, read afresh whenever one is used, so an edit counts from the next request on:
 * kNIMSDKLogLevel (log threshold, default 2; read once per process, when the login is first
 * used), video_quality, audio_record, video_record (sent with every chat start and acceptance;
 * default 0), app_key and db_encrypt_key (the application key and the SDK database key;
 * built-in defaults apply when absent). "app_ver.dll" beside it gives the version logged at each
 * login. Both are read as UTF-8 whatever their XML declaration says. A file that is not a
 * regular file, is larger than 64 KiB, nests elements deeper than 16 levels or holds more than
 * 256, is not well-formed XML, or gives one of the settings above a value that is not well-formed
 * UTF-8 counts as missing (every setting of it takes its default), and the reason is written to
 * the log. The log is "log.txt" in the account's user data folder,
 * which the login creates readable by the user only; a folder that other users could change is
 * refused and the log then stays off. The log is bounded: log.txt holds at most 8 MiB
 * (8,388,608 bytes); when a line would take it past that, it becomes "log.1.txt" (replacing the
 * one before) and a new log.txt begins, so the two never hold more than 16 MiB. Texts a caller
 * hands over (accounts, device names) are logged with their control characters escaped ("\r",
 * "\n", "\xNN").
 *
 * Threads: every export may be called from any thread, also while lm_init or lm_uninit runs on
 * another; lm_init and lm_uninit run one at a time.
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

/* Callback kinds: the first argument of lm_cb_func. */
enum {
  LM_KIND_UNINIT = 1,    /* lm_uninit was called */
  LM_KIND_LOGIN = 2,     /* a login or an automatic re-login ended */
  LM_KIND_DEVICE = 3,    /* an audio device was opened for a chat */
  LM_KIND_VCHAT = 4,     /* an audio chat event */
  LM_KIND_CONNECTION = 5 /* the connection to the IM service */
};

/* Callback codes: the second argument of lm_cb_func, grouped by the kind they come with. */

/* Kind LM_KIND_UNINIT. */
enum {
  LM_UNINIT_CALLED = 102 /* sent before the SDK is cleaned up */
};

/* Kind LM_KIND_LOGIN: one of these, or any other login result code of the SDK passed on unchanged
 * (for example 408, the login timed out). */
enum {
  LM_LOGIN_OK = 200,                 /* the login or re-login succeeded */
  LM_LOGIN_CONNECTION_ERROR = -200,  /* SDK result 415: the service could not be reached */
  LM_LOGIN_WRONG_CREDENTIALS = -201, /* SDK result 302: the account or the token was refused */
  LM_LOGIN_DUPLICATE = -202          /* SDK result 417: the login repeats one already made */
};

/* Kind LM_KIND_DEVICE: one report for each device opened when a chat connects. */
enum {
  LM_DEVICE_OPENED = 300,
  LM_DEVICE_OPEN_FAILED = -301 /* the chat goes on without it */
};

/* Kind LM_KIND_VCHAT. */
enum {
  LM_VCHAT_STARTED = 400,         /* the SDK accepted the start of a chat with the peer */
  LM_VCHAT_START_FAILED = 401,    /* the SDK refused the start; an accepted chat is ended */
  LM_VCHAT_INVITE_ACCEPTED = 402, /* an invitation from another account was accepted */
  LM_VCHAT_CONNECTED = 403,       /* the chat connected and the devices were started */
  LM_VCHAT_HUNG_UP = 404,         /* the peer hung up */
  LM_VCHAT_ACCEPT_FAILED = -402,  /* the acceptance of an invitation failed at the SDK */
  LM_VCHAT_PEER_DECLINED = -403,  /* the peer did not accept the chat */
  LM_VCHAT_CONNECT_FAILED = -404, /* the chat could not connect */
  LM_VCHAT_PEER_LEFT = -405       /* the peer left the chat */
};

/* Kind LM_KIND_CONNECTION. */
enum {
  LM_CONNECTION_LOST = -501 /* the SDK reported that the connection to the service was lost */
};

/* lm_init results. */
enum {
  LM_INIT_OK = 1,
  LM_INIT_CLIENT_FAILED = 100, /* the SDK could not be loaded or its client init failed */
  LM_INIT_VCHAT_FAILED = 101   /* the SDK's chat init failed; the SDK client stays initialised */
};

/* Installs the crash report writer, loads and initialises the SDK and registers the handlers.
 * Returns LM_INIT_OK, LM_INIT_CLIENT_FAILED or LM_INIT_VCHAT_FAILED. May be called again after
 * lm_uninit. */
NIM_ZQ_EXPORT int32_t lm_init(void);

/* Reports kind 1, code 102, then cleans the SDK up and unloads it. Calls that started on other
 * threads before it finish first; calls that start after it find no SDK. */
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
