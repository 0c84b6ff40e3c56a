// Copyright the Velmora authors.
// The IM SDK stand-in: libnim.so and libnim_tools_http.so.
//
// The real IM SDK does not exist for this platform. This stand-in implements every SDK call the
// voice chat library makes, with the behaviour the library relies on:
//  - texts the SDK returns are allocated by the SDK and released with nim_global_free_buf;
//  - handlers (login reports, re-login, disconnection, chat events, device start) run on the
//    stand-in's own threads, never on the caller's, as a real SDK does; the device enumeration
//    handler also runs on a stand-in thread, but before nim_vchat_enum_device_devpath returns;
//  - nim_client_cleanup drains and stops those threads and forgets every registered handler.
//
// Tests script the answers and read back every call through the control API (nim_standin_*).
// Every SDK call is recorded, in call order, as one text "name(arg, arg, ...)": texts in double
// quotes as they came (null as null), bools as true/false, handler pointers as cb or null; user
// data pointers are not recorded.
//
// Built with NIM_STANDIN_PARTIAL defined, the library lacks nim_vchat_init and
// nim_vchat_set_audio_mute, so that callers' handling of a missing function can be tested.

#ifndef STANDINS_NIM_NIM_STANDIN_H_
#define STANDINS_NIM_NIM_STANDIN_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define NIM_STANDIN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---- SDK handler types ----
typedef void (*nim_json_transport_cb_func)(const char* json_params, const void* user_data);
typedef void (*nim_vchat_cb_func)(int32_t type,
                                  int64_t channel_id,
                                  int32_t code,
                                  const char* json_extension,
                                  const void* user_data);
typedef void (*nim_vchat_device_enum_cb_func)(bool ret,
                                              int32_t type,
                                              const char* json_extension,
                                              const void* user_data);
typedef void (*nim_vchat_start_device_cb_func)(int32_t type,
                                               bool ret,
                                               int32_t code,
                                               const char* json_extension,
                                               const void* user_data);

// ---- SDK calls (libnim.so) ----
NIM_STANDIN_EXPORT bool nim_client_init(const char* app_data_dir,
                                        const char* app_install_dir,
                                        const char* json_extension);
NIM_STANDIN_EXPORT void nim_client_cleanup(const char* json_extension);
NIM_STANDIN_EXPORT void nim_client_login(const char* app_key,
                                         const char* account,
                                         const char* token,
                                         const char* json_extension,
                                         nim_json_transport_cb_func cb,
                                         const void* user_data);
NIM_STANDIN_EXPORT void nim_client_reg_auto_relogin_cb(const char* json_extension,
                                                       nim_json_transport_cb_func cb,
                                                       const void* user_data);
NIM_STANDIN_EXPORT void nim_client_reg_disconnect_cb(const char* json_extension,
                                                     nim_json_transport_cb_func cb,
                                                     const void* user_data);
// The account's data folder, "<root>/<account>/", ending in '/'. Released with
// nim_global_free_buf.
NIM_STANDIN_EXPORT char* nim_tool_get_user_appdata_dir(const char* account);
// "<local root>/", ending in '/'. Released with nim_global_free_buf.
NIM_STANDIN_EXPORT char* nim_tool_get_local_appdata_dir(void);
NIM_STANDIN_EXPORT void nim_global_free_buf(void* data);
#ifndef NIM_STANDIN_PARTIAL
NIM_STANDIN_EXPORT bool nim_vchat_init(const char* json_extension);
#endif
NIM_STANDIN_EXPORT void nim_vchat_set_cb_func(nim_vchat_cb_func cb, const void* user_data);
NIM_STANDIN_EXPORT void nim_vchat_enum_device_devpath(int32_t type,
                                                      const char* json_extension,
                                                      nim_vchat_device_enum_cb_func cb,
                                                      const void* user_data);
NIM_STANDIN_EXPORT bool nim_vchat_start_device(int32_t type,
                                               const char* device_path,
                                               uint32_t fps,
                                               const char* json_extension,
                                               nim_vchat_start_device_cb_func cb,
                                               const void* user_data);
NIM_STANDIN_EXPORT void nim_vchat_end_device(int32_t type, const char* json_extension);
NIM_STANDIN_EXPORT void nim_vchat_set_audio_volumn(uint8_t volume, bool capture);
NIM_STANDIN_EXPORT uint8_t nim_vchat_get_audio_volumn(bool capture);
#ifndef NIM_STANDIN_PARTIAL
NIM_STANDIN_EXPORT void nim_vchat_set_audio_mute(bool mute);
#endif
NIM_STANDIN_EXPORT bool nim_vchat_start(int32_t mode,
                                        const char* apns_text,
                                        const char* custom_info,
                                        const char* json_extension,
                                        const void* user_data);
NIM_STANDIN_EXPORT bool nim_vchat_callee_ack(int64_t channel_id,
                                             bool accept,
                                             const char* json_extension,
                                             const void* user_data);
NIM_STANDIN_EXPORT bool nim_vchat_control(int64_t channel_id,
                                          int32_t type,
                                          const char* json_extension,
                                          const void* user_data);
NIM_STANDIN_EXPORT void nim_vchat_end(const char* json_extension);

// ---- Control API for tests (libnim.so) ----
// Forgets every script, record and registered handler and returns to the defaults: client and
// chat initialisation succeed, login answers steps 1, 2 and 3 with code 200, every device list is
// the empty array with success, every device opens, volumes are 0, the folders are below
// $TMPDIR (or /tmp) in "nim_standin_appdata/".
NIM_STANDIN_EXPORT void nim_standin_reset(void);
// Result of nim_client_init or nim_vchat_init (|function| is the name); default true.
NIM_STANDIN_EXPORT void nim_standin_set_result(const char* function, bool result);
// Login script: nim_client_login answers with each report of the script in order, on a stand-in
// thread. clear empties it; add_login_step appends {"err_code":code,"login_step":step,...};
// add_login_report appends a raw text (malformed ones too).
NIM_STANDIN_EXPORT void nim_standin_clear_login_script(void);
NIM_STANDIN_EXPORT void nim_standin_add_login_step(int32_t step, int32_t code);
NIM_STANDIN_EXPORT void nim_standin_add_login_report(const char* text);
// What the enumeration handler of |kind| gets: the success flag and the text (a JSON array of
// objects with "path" and "name", or anything else).
NIM_STANDIN_EXPORT void nim_standin_set_devices(int32_t kind, bool success, const char* text);
// Makes nim_vchat_start_device(|kind|, |path|) report failure to its handler.
NIM_STANDIN_EXPORT void nim_standin_fail_device(int32_t kind, const char* path);
NIM_STANDIN_EXPORT void nim_standin_set_volume(bool capture, uint8_t volume);
// Folders under which the user data folders and the local data folder are reported.
NIM_STANDIN_EXPORT void nim_standin_set_appdata_root(const char* folder);
NIM_STANDIN_EXPORT void nim_standin_set_local_appdata_dir(const char* folder);
// Queue an event for the registered handler on a stand-in thread. Dropped when no handler is
// registered (before initialisation, after cleanup).
NIM_STANDIN_EXPORT void nim_standin_fire_vchat_event(int32_t type,
                                                     int64_t channel_id,
                                                     int32_t code,
                                                     const char* json);
NIM_STANDIN_EXPORT void nim_standin_fire_relogin(const char* json);
NIM_STANDIN_EXPORT void nim_standin_fire_disconnect(const char* json);
// Waits until every queued handler call has run, at most |timeout_ms|; true when idle.
NIM_STANDIN_EXPORT bool nim_standin_wait_idle(int32_t timeout_ms);
// The recorded calls. call_at copies call |index| into |buffer| (cut and terminated) and returns
// its full length, or -1 for an index out of range.
NIM_STANDIN_EXPORT int32_t nim_standin_call_count(void);
NIM_STANDIN_EXPORT int32_t nim_standin_call_at(int32_t index, char* buffer, int32_t capacity);
NIM_STANDIN_EXPORT void nim_standin_clear_calls(void);
// Texts handed out by nim_tool_* and not yet released with nim_global_free_buf.
NIM_STANDIN_EXPORT int32_t nim_standin_unreleased_texts(void);
// True when the calling thread is one of the stand-in's handler threads.
NIM_STANDIN_EXPORT bool nim_standin_on_sdk_thread(void);

// ---- libnim_tools_http.so ----
NIM_STANDIN_EXPORT void nim_http_init(void);
// How often nim_http_init was called since the library was loaded.
NIM_STANDIN_EXPORT int32_t nim_http_standin_init_count(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // STANDINS_NIM_NIM_STANDIN_H_
