// Copyright the Velmora authors.

#include "voicechat/login_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "include/nim_zq.h"
#include "voicechat/callback.h"
#include "voicechat/client_config.h"
#include "voicechat/crash_report.h"
#include "voicechat/json_util.h"
#include "voicechat/library_log.h"
#include "voicechat/nim_sdk.h"
#include "voicechat/private_folder.h"
#include "voicechat/sdk_instance.h"
#include "voicechat/text_util.h"

namespace nim_zq {

namespace {

constexpr int32_t kResSuccess = 200;
constexpr int32_t kResTimeout = 408;
constexpr int32_t kResUidPassError = 302;
constexpr int32_t kResExist = 417;
constexpr int32_t kResConnectionError = 415;
constexpr int32_t kLoginStepDone = 3;

std::atomic<LoginManager*> g_manager{nullptr};
std::atomic<LoginResultHook> g_login_result_hook{nullptr};

void CallLoginResultHook(int32_t code) {
  if (LoginResultHook hook = g_login_result_hook.load())
    hook(code);
}

}  // namespace

LoginManager& LoginManager::GetInstance() {
  LoginManager* manager = g_manager.load();
  if (manager == nullptr) {
    auto* created = new LoginManager(ReadLogLevel());
    if (g_manager.compare_exchange_strong(manager, created))
      manager = created;
    else
      delete created;  // another thread was first
  }
  return *manager;
}

void LoginManager::ResetForTesting() {
  LoginManager& manager = GetInstance();
  const int32_t log_level = ReadLogLevel();
  base::AutoLock hold(manager.lock_);
  manager.log_level_ = log_level;
  manager.account_.clear();
  manager.token_.clear();
  manager.state_ = kLoginStateNone;
}

LoginManager::LoginManager(int32_t log_level) : log_level_(log_level) {}

void LoginManager::Login(const std::string& account, const std::string& token) {
  const std::shared_ptr<nim::SDKInstance> sdk = nim::UsedSdk();
  if (sdk == nullptr || !sdk->IsLoaded())
    return;
  const std::string lower_account = AsciiLower(account);
  {
    base::AutoLock hold(lock_);
    state_ = kLoginStateLogging;
    account_ = lower_account;
    token_ = token;
  }
  // The log and the media folders live in the account's user data folder, created owner-only. A
  // folder that other users could change is refused (they could swap the log for a link to any
  // file of this user's), and so is an empty answer (it would mean the current directory): the
  // log then stays off for this account.
  const std::string user_folder = nim::ToolGetUserAppdataDir(lower_account);
  std::string log_path;
  std::string refusal = "the SDK named no user data folder";
  if (!user_folder.empty() && CheckPrivateFolder(user_folder, MissingFolders::kCreate, &refusal)) {
    // Inside a folder only this user can change, its own subfolders need no walk from the root.
    mkdir((user_folder + "image").c_str(), 0700);
    mkdir((user_folder + "audio").c_str(), 0700);
    log_path = user_folder + "log.txt";
  }
  LibraryLog::GetInstance().SetLevel(log_level());
  LibraryLog::GetInstance().SetPath(log_path);
  if (log_path.empty())
    NZQ_LOG_APP_OR_KEEP("User data folder refused: {0}") << refusal;

  NZQ_LOG_APP("App Version {0}") << ReadAppVersion();
  NZQ_LOG_APP("Account {0}") << lower_account;
  NZQ_LOG_APP("UI ThreadId {0}") << static_cast<int64_t>(gettid());
  NZQ_LOG_APP("-----login begin-----");

  const std::string app_key = AppKey();
  if (app_key.empty() || lower_account.empty() || token.empty())
    return;
  nim::ClientLogin(app_key, lower_account, token, "", &LoginManager::OnLoginCallback, nullptr);
}

void LoginManager::DoLogout(bool over, int32_t type) {
  NZQ_LOG_APP("DoLogout: {0} {1}") << (over ? 1 : 0) << type;
  base::AutoLock hold(lock_);
  if (state_ == kLoginStateLogout)
    return;
  const int32_t previous = state_;
  state_ = kLoginStateLogout;
  if (previous == kLoginStateNone || over) {
    state_ = kLoginStateNone;
    return;
  }
  // The path that also logs out at the SDK is taken by no caller: lm_logout passes |over| true,
  // and the re-login failure runs this with the state already at none. The state is put back.
  state_ = previous;
}

int32_t LoginManager::log_level() const {
  base::AutoLock hold(lock_);
  return log_level_;
}

int32_t LoginManager::state() const {
  base::AutoLock hold(lock_);
  return state_;
}

std::string LoginManager::account() const {
  base::AutoLock hold(lock_);
  return account_;
}

void LoginManager::OnLoginCallback(const char* json, const void* /*user_data*/) {
  EnsureCrashReportStack();  // an SDK thread: see crash_report.h
  try {
    GetInstance().OnLoginResult(json, false);
  } catch (...) {
  }
}

void LoginManager::OnReLoginCallback(const char* json, const void* /*user_data*/) {
  EnsureCrashReportStack();  // an SDK thread: see crash_report.h
  try {
    GetInstance().OnLoginResult(json, true);
  } catch (...) {
  }
}

void LoginManager::OnDisconnectCallback(const char* /*json*/, const void* /*user_data*/) {
  EnsureCrashReportStack();  // an SDK thread: see crash_report.h
  try {
    Report(LM_KIND_CONNECTION, LM_CONNECTION_LOST);
    NZQ_LOG_APP("OnDisconnectCallback");
  } catch (...) {
  }
}

void LoginManager::OnLoginResult(const char* json, bool relogin) {
  Json::Value result;
  // A report that is not an object with an integer err_code says nothing about the login: it is
  // dropped. A missing login_step counts as step 0 (not the completed login).
  if (!ParseJson(json, &result) || !result.isObject())
    return;
  const std::optional<int32_t> code = IntMember(result, "err_code");
  if (!code)
    return;
  const int32_t step = IntMember(result, "login_step").value_or(0);
  if (relogin)
    NZQ_LOG_APP("OnReLoginCallback: {0} - {1}") << step << *code;
  else
    NZQ_LOG_APP("OnLoginCallback: {0} - {1}") << step << *code;
  if (*code != kResSuccess || step == kLoginStepDone)
    OnOutcome(*code, relogin);
}

void LoginManager::OnOutcome(int32_t code, bool relogin) {
  if (relogin) {
    NZQ_LOG_APP("-----relogin end {0}-----") << code;
    {
      base::AutoLock hold(lock_);
      state_ = code == kResSuccess ? kLoginStateLogin : kLoginStateNone;
    }
    if (code != kResSuccess && code != kResTimeout && code != kResConnectionError)
      DoLogout(false, kLogoutTypeRelogin);
  } else {
    std::string account;
    {
      base::AutoLock hold(lock_);
      state_ = code == kResSuccess ? kLoginStateLogin : kLoginStateNone;
      account = account_;
    }
    if (code == kResSuccess)
      NZQ_LOG_APP("-----{0} account login-----") << account;
    NZQ_LOG_APP("-----login end {0}-----") << code;
  }
  CallLoginResultHook(code);
}

int32_t MapLoginResultCode(int32_t code) {
  switch (code) {
    case kResUidPassError:
      return LM_LOGIN_WRONG_CREDENTIALS;
    case kResConnectionError:
      return LM_LOGIN_CONNECTION_ERROR;
    case kResExist:
      return LM_LOGIN_DUPLICATE;
    default:
      return code;
  }
}

void SetLoginResultHook(LoginResultHook hook) {
  g_login_result_hook.store(hook);
}

void ReportLoginResult(int32_t code) {
  Report(LM_KIND_LOGIN, MapLoginResultCode(code));
}

}  // namespace nim_zq
