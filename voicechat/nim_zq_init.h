// Copyright the Velmora authors.
// Initialisation and teardown of the library: lm_init and lm_uninit.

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

// lm_init: 1 on success, 100 when the SDK cannot be loaded or its client init fails, 101 when its
// chat init fails.
int32_t Init();
// lm_uninit.
void Uninit();

// The configuration handed to nim_client_init, as compact JSON.
std::string BuildSdkConfigJson();

}  // namespace nim_zq

#endif  // VOICECHAT_NIM_ZQ_INIT_H_
