// Copyright the Velmora authors.

#include "voicechat/nim_zq_init.h"

#include <memory>
#include <mutex>

#include "base/dynamic_library.h"
#include "base/lock.h"
#include "include/nim_zq.h"
#include "voicechat/callback.h"
#include "voicechat/client_config.h"
#include "voicechat/crash_report.h"
#include "voicechat/json_util.h"
#include "voicechat/login_manager.h"
#include "voicechat/nim_sdk.h"
#include "voicechat/sdk_instance.h"
#include "voicechat/vchat_manager.h"

namespace nim_zq {

namespace {

// The HTTP tools library stays loaded once loaded: only its init is used and it is never cleaned
// up.
void InitHttpTools() {
  static base::Lock mutex;
  static std::unique_ptr<base::DynamicLibrary>* library =
      new std::unique_ptr<base::DynamicLibrary>();
  nim::HttpInitFn init = nullptr;
  {
    base::AutoLock hold(mutex);
    if (*library == nullptr) {
      *library = base::DynamicLibrary::Open(kSdkHttpLibrary,
                                            base::DynamicLibrary::Search::kOwnFoldersThenSystem);
    }
    if (*library != nullptr)
      init = (*library)->Function<nim::HttpInitFn>("nim_http_init");
  }
  if (init != nullptr)
    init();
}

// lm_init and lm_uninit run one at a time.
base::Lock& SetupLock() {
  static base::Lock* lock = new base::Lock();
  return *lock;
}

}  // namespace

std::string BuildSdkConfigJson() {
  Json::Value config;
  Json::Value& global = config["global_config"];
  global["db_encrypt_key"] = DbEncryptKey();
  global["preload_attach"] = true;
  global["preload_image_quality"] = -1;
  global["preload_image_resize"] = "";
  global["sdk_log_level"] = 5;
  return ToCompactJson(config);
}

int32_t Init() {
  base::AutoLock setup(SetupLock());
  InstallCrashReportWriter();
  const std::string config = BuildSdkConfigJson();

  const nim::SdkCall call(nim::CreateSdkIfNone());
  if (!call.sdk()->LoadSdkLibrary(kSdkLibrary))
    return LM_INIT_CLIENT_FAILED;
  if (!nim::ClientInit(kAppDataFolderName, "", config))
    return LM_INIT_CLIENT_FAILED;
  // The crash handler cannot ask the SDK while the process is failing: ask now.
  const std::string local_folder = nim::ToolGetLocalAppdataDir();
  SetCrashReportFolder(local_folder.empty() ? std::string() : local_folder + "Netease/NIM/");

  nim::ClientRegAutoReloginCb("", &LoginManager::OnReLoginCallback, nullptr);
  nim::ClientRegDisconnectCb("", &LoginManager::OnDisconnectCallback, nullptr);

  if (!nim::VChatInit(""))
    return LM_INIT_VCHAT_FAILED;

  InitHttpTools();
  SetLoginResultHook(&ReportLoginResult);
  nim::VChatSetCbFunc(&VChatManager::OnChatEventCallback, nullptr);
  return LM_INIT_OK;
}

void Uninit() {
  Report(LM_KIND_UNINIT, LM_UNINIT_CALLED);
  base::AutoLock setup(SetupLock());
  // Calls starting from here find no SDK; those that started before finish first. Only then is
  // the SDK cleaned up, and it unloads when |sdk| goes, the last reference.
  std::shared_ptr<nim::SDKInstance> sdk = nim::TakeSdk();
  if (sdk == nullptr)
    return;
  nim::SdkCall::WaitForOtherCalls(*sdk);
  const nim::SdkCall call(sdk);
  if (sdk->IsLoaded())
    nim::ClientCleanup("");
}

}  // namespace nim_zq
