// Copyright the Velmora authors.
// Login of the client's account through the SDK, and the handlers for later connection events.
//
// lm_login runs on a client thread; the completion, re-login and disconnection handlers run on SDK
// threads and call the client callback from there. Account, token and state are guarded by one
// lock, which is never held while calling the SDK, the log or the client callback.

#ifndef VOICECHAT_LOGIN_MANAGER_H_
#define VOICECHAT_LOGIN_MANAGER_H_

#include <cstdint>
#include <string>

#include "base/lock.h"

namespace nim_zq {

enum LoginState : int32_t {
  kLoginStateNone = 0,
  kLoginStateLogging = 1,
  kLoginStateLogin = 3,
  kLoginStateLogout = 4,  // only while the logout routine runs
};

// Logout types passed to the logout routine.
constexpr int32_t kLogoutTypeRelogin = 1;
constexpr int32_t kLogoutTypeClient = 3;

class LoginManager {
 public:
  // The process-wide manager, created on first use; its log level is read from the configuration
  // then.
  static LoginManager& GetInstance();
  // Returns the process-wide manager to its state at creation, reading the log level again.
  static void ResetForTesting();

  explicit LoginManager(int32_t log_level);
  LoginManager(const LoginManager&) = delete;
  LoginManager& operator=(const LoginManager&) = delete;

  // lm_login. Does nothing while no SDK library is loaded.
  void Login(const std::string& account, const std::string& token);
  // The logout routine; lm_logout runs it with |over| true and kLogoutTypeClient.
  void DoLogout(bool over, int32_t type);

  int32_t state() const;
  std::string account() const;
  int32_t log_level() const;

  // SDK handlers (C calling convention through the SDK's function pointers).
  static void OnLoginCallback(const char* json, const void* user_data);
  static void OnReLoginCallback(const char* json, const void* user_data);
  static void OnDisconnectCallback(const char* json, const void* user_data);

 private:
  void OnLoginResult(const char* json, bool relogin);
  void OnOutcome(int32_t code, bool relogin);

  mutable base::Lock lock_;  // guards everything below
  int32_t log_level_;
  std::string account_;
  std::string token_;
  int32_t state_ = kLoginStateNone;
};

// The code reported with LM_KIND_LOGIN for an SDK login result code: 302 ->
// LM_LOGIN_WRONG_CREDENTIALS, 415 -> LM_LOGIN_CONNECTION_ERROR, 417 -> LM_LOGIN_DUPLICATE, any
// other unchanged.
int32_t MapLoginResultCode(int32_t code);

// The login-result hook: one process-wide function, installed by lm_init, that the outcome step
// calls; ReportLoginResult reports LM_KIND_LOGIN with the mapped code.
using LoginResultHook = void (*)(int32_t code);
void SetLoginResultHook(LoginResultHook hook);
void ReportLoginResult(int32_t code);

}  // namespace nim_zq

#endif  // VOICECHAT_LOGIN_MANAGER_H_
