// Copyright the Velmora authors.
// Initialisation and teardown of the library: lm_init and lm_uninit.
//
// The library's process-wide state, all of it, each created on first use and never destroyed
// (SDK threads may still call in while the process exits):
//  - the client callback holder (callback.h), as the client contract wants one callback;
//  - the SDK binding with its function cache (sdk_instance.h), dropped by lm_uninit;
//  - the login manager and the login-result hook (login_manager.h) and the chat manager
//    (vchat_manager.h): the SDK's handlers are plain functions with no object to reach them by;
//  - the library log (library_log.h), one file for the process;
//  - which refusals of the library folder's files were logged already (client_config.h);
//  - the crash report writer's folder and saved signal dispositions (crash_report.h), which a
//    signal handler can reach only through static storage;
//  - the HTTP tools library, loaded by the first lm_init and kept loaded, since only its init is
//    used and it has no cleanup.
// Tests return the managers to their state at load with their ResetForTesting.

#ifndef VOICECHAT_NIM_ZQ_INIT_H_
#define VOICECHAT_NIM_ZQ_INIT_H_

#include <cstdint>
#include <string>

namespace nim_zq {

// File names of the SDK libraries, loaded by bare name.
inline constexpr char kSdkLibrary[] = "libnim.so";
inline constexpr char kSdkHttpLibrary[] = "libnim_tools_http.so";
// The application data folder name passed to the SDK.
inline constexpr char kAppDataFolderName[] = "TolvaneClient";

// lm_init: LM_INIT_OK, LM_INIT_CLIENT_FAILED when the SDK cannot be loaded or its client init
// fails, LM_INIT_VCHAT_FAILED when its chat init fails.
int32_t Init();
// lm_uninit.
void Uninit();

// The configuration handed to nim_client_init, as compact JSON.
std::string BuildSdkConfigJson();

}  // namespace nim_zq

#endif  // VOICECHAT_NIM_ZQ_INIT_H_
