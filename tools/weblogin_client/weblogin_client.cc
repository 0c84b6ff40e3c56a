// Copyright the Velmora authors.
// weblogin_client: does what a desktop client does for a web login. It posts the login page
// address through the login exchange, starts the login program, waits for its result and prints
// the result text and cookie.
//
//   weblogin_client [--program PATH] [--timeout-ms N] ADDRESS
//
// PATH defaults to Quorvel beside this tool. Output on success, in UTF-8:
//   result: <text, its line breaks kept>
//   cookie: <cookie string>
// Exit codes: 0 result printed, 1 time-out, 2 the program ended without a result, 3 bad
// arguments or the exchange failed.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/paths.h"
#include "base/utf16.h"
#include "include/login_exchange.h"

namespace {

constexpr uint32_t kDefaultTimeoutMs = 300000;

// What an interrupt must undo: the started program and the exchange object's name. Set before
// the handlers are installed, read only by them.
volatile pid_t g_program = 0;
char g_object_path[128] = "";

void OnInterrupt(int signal_number) {
  if (g_program > 0)
    kill(g_program, SIGTERM);
  if (g_object_path[0])
    unlink(g_object_path);
  _exit(128 + signal_number);
}

void InstallInterruptHandlers(LoginExchange* exchange) {
  g_program = LoginExchangeProgramId(exchange);
  std::snprintf(g_object_path, sizeof(g_object_path), "/dev/shm%s", LoginExchangeName(exchange));
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

int Usage() {
  std::fprintf(stderr, "usage: weblogin_client [--program PATH] [--timeout-ms N] ADDRESS\n");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = base::JoinPath(base::ProgramFolder(), "Quorvel");
  uint32_t timeout_ms = kDefaultTimeoutMs;
  std::string address;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--timeout-ms" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(argv[++i], &end, 10);
      if (!end || *end || value > UINT32_MAX)
        return Usage();
      timeout_ms = static_cast<uint32_t>(value);
    } else if (address.empty() && arg.rfind("--", 0) != 0) {
      address = arg;
    } else {
      return Usage();
    }
  }
  std::u16string address16;
  if (address.empty() || !base::UTF8ToUTF16(address, &address16) ||
      address16.size() > LOGIN_EXCHANGE_MAX_ADDRESS_UNITS) {
    std::fprintf(stderr, "weblogin_client: the address must be 1 to %d UTF-16 units of UTF-8\n",
                 LOGIN_EXCHANGE_MAX_ADDRESS_UNITS);
    return 3;
  }

  LoginExchange* exchange = LoginExchangeCreate();
  if (!exchange) {
    std::fprintf(stderr, "weblogin_client: cannot create the exchange\n");
    return 3;
  }
  int code = 3;
  if (!LoginExchangePostRequest(exchange, nullptr, address16.c_str())) {
    std::fprintf(stderr, "weblogin_client: the request was refused\n");
  } else if (!LoginExchangeStartProgram(exchange, program.c_str())) {
    std::fprintf(stderr, "weblogin_client: cannot start %s\n", program.c_str());
  } else {
    // Interrupted while waiting, the login window goes too instead of staying behind.
    InstallInterruptHandlers(exchange);
    switch (LoginExchangeWaitResult(exchange, timeout_ms)) {
      case LOGIN_EXCHANGE_RESULT_READY: {
        std::u16string result(LOGIN_EXCHANGE_MAX_RESULT_UNITS + 1, u'\0');
        std::u16string cookie(LOGIN_EXCHANGE_MAX_COOKIE_UNITS + 1, u'\0');
        uint32_t result_length = 0;
        uint32_t cookie_length = 0;
        if (LoginExchangeGetResult(exchange, result.data(), result.size(), &result_length,
                                   cookie.data(), cookie.size(), &cookie_length)) {
          result.resize(result_length);
          cookie.resize(cookie_length);
          std::printf("result: %s\ncookie: %s\n", base::UTF16ToUTF8(result).c_str(),
                      base::UTF16ToUTF8(cookie).c_str());
          code = 0;
        }
        break;
      }
      case LOGIN_EXCHANGE_TIMED_OUT:
        std::fprintf(stderr, "weblogin_client: no result in time\n");
        code = 1;
        break;
      case LOGIN_EXCHANGE_PROGRAM_ENDED:
        std::fprintf(stderr, "weblogin_client: the login ended without a result\n");
        code = 2;
        break;
      default:
        break;
    }
  }
  std::fflush(stdout);
  LoginExchangeDestroy(exchange);
  return code;
}
