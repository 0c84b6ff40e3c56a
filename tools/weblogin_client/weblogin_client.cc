// Copyright the Velmora authors.
// weblogin_client: does what a desktop client does for a web login. It posts the login page
// address through the login exchange, starts the login program, waits for its result and prints
// the result text and cookie. Its --help text (kHelp below) is the manual: options, how a result
// page is recognised, the output and the exit codes.

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/paths.h"
#include "base/utf16.h"
#include "include/login_exchange.h"
#include "weblogin/result_detector.h"

namespace {

constexpr uint32_t kDefaultTimeoutMs = 300000;

// Exit codes; the help text lists them.
constexpr int kExitResult = 0;
constexpr int kExitTimedOut = 1;
constexpr int kExitUsage = 2;
constexpr int kExitClosed = 3;
constexpr int kExitLoginFailed = 4;
constexpr int kExitSetUp = 5;

constexpr char kUsage[] = "usage: weblogin_client [--program PATH] [--timeout-ms N] ADDRESS\n";

// %1$s and %2$s: the two result patterns; %3$zu: the shortest result text; %4$s: the
// switch-login result; %5$u: the default time-out; %6$d: the longest address; %7$zu: the
// largest result in bytes.
constexpr char kHelp[] =
    "usage: weblogin_client [--program PATH] [--timeout-ms N] ADDRESS\n"
    "\n"
    "Runs one web login as a desktop client does: hands the login page address to the login\n"
    "window (Quorvel) through the login exchange, waits for the login's result page and prints\n"
    "its text and cookies.\n"
    "\n"
    "  ADDRESS          the login page, 1 to %6$d UTF-16 units (given in UTF-8)\n"
    "  --program PATH   the login program to start (default: Quorvel beside this tool)\n"
    "  --timeout-ms N   give up after N milliseconds, 1 to 4294967295 (default: %5$u)\n"
    "  -h, --help       show this help and exit\n"
    "\n"
    "The result page is the first page, or frame inside a page, that finishes loading with\n"
    "  - an address containing \"%2$s\" or \"%1$s\",\n"
    "    letter case ignored, anywhere in it (path, query or fragment), and\n"
    "  - a text of at least %3$zu characters (UTF-16 units).\n"
    "The result is the text of its whole document, and the cookie string its scripts see\n"
    "(cookies marked HttpOnly are not in it). Matching pages with a shorter text are passed\n"
    "over and the login goes on. The window's switch-login button ends the login with the\n"
    "result \"%4$s\" and no cookie.\n"
    "\n"
    "Only http and https pages count: the login page must be one, a pop-up opens in place only\n"
    "when it is one (others are refused, and the window says so on standard error), and a page\n"
    "or frame at any other address (file:, data:, blob:...) is never the result.\n"
    "\n"
    "A page of the login that cannot be loaded (the connection is refused, the host unknown, its\n"
    "certificate not trusted...) ends the login at once, and the reason is printed. A frame\n"
    "inside a page that fails does not. A result page larger than the login exchange holds\n"
    "(%7$zu bytes of text) ends the login the same way, with that reason.\n"
    "\n"
    "Output on success, in UTF-8:\n"
    "  result: <the result page's text, its line breaks kept>\n"
    "  cookie: <its cookie string>\n"
    "\n"
    "Exit status:\n"
    "  0  the result was printed\n"
    "  1  no result within the time-out\n"
    "  2  bad command line\n"
    "  3  the login window was closed without a result\n"
    "  4  the login failed: a page of the login could not be loaded, or its result was too\n"
    "     large; the reason is printed\n"
    "  5  the login exchange or the login program could not be started\n";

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

int PrintHelp() {
  std::printf(kHelp, base::UTF16ToUTF8(weblogin::kFirstResultPattern).c_str(),
              base::UTF16ToUTF8(weblogin::kSecondResultPattern).c_str(),
              weblogin::CResultDetector::kMinResultUnits,
              base::UTF16ToUTF8(weblogin::kSwitchLoginResult).c_str(), kDefaultTimeoutMs,
              LOGIN_EXCHANGE_MAX_ADDRESS_UNITS,
              static_cast<size_t>(LOGIN_EXCHANGE_MAX_RESULT_UNITS) * sizeof(char16_t));
  return kExitResult;
}

// Prints |message| (when given) and the short usage to standard error.
int UsageError(const std::string& message) {
  if (!message.empty())
    std::fprintf(stderr, "weblogin_client: %s\n", message.c_str());
  std::fprintf(stderr, "%sTry 'weblogin_client --help' for more information.\n", kUsage);
  return kExitUsage;
}

// A whole decimal number from 1 to UINT32_MAX, nothing else.
bool ParseTimeout(const char* text, uint32_t* timeout_ms) {
  if (!text || *text < '0' || *text > '9')
    return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || !end || *end || value == 0 || value > UINT32_MAX)
    return false;
  *timeout_ms = static_cast<uint32_t>(value);
  return true;
}

std::string FailureReason(LoginExchange* exchange) {
  std::u16string reason(LOGIN_EXCHANGE_MAX_REASON_UNITS + 1, u'\0');
  uint32_t length = 0;
  if (!LoginExchangeGetFailure(exchange, reason.data(), reason.size(), &length))
    return "no reason given";
  reason.resize(length);
  return base::UTF16ToUTF8(reason);
}

// Runs the login and prints its outcome; returns the exit code.
int RunLogin(const std::string& program, const std::u16string& address, uint32_t timeout_ms) {
  LoginExchange* exchange = LoginExchangeCreate();
  if (!exchange) {
    std::fprintf(stderr, "weblogin_client: cannot create the login exchange\n");
    return kExitSetUp;
  }
  int code = kExitSetUp;
  if (!LoginExchangePostRequest(exchange, nullptr, address.c_str())) {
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
          code = kExitResult;
        }
        break;
      }
      case LOGIN_EXCHANGE_TIMED_OUT:
        std::fprintf(stderr, "weblogin_client: no result within %u ms\n", timeout_ms);
        code = kExitTimedOut;
        break;
      case LOGIN_EXCHANGE_PROGRAM_ENDED:
        std::fprintf(stderr, "weblogin_client: the login window was closed without a result\n");
        code = kExitClosed;
        break;
      case LOGIN_EXCHANGE_LOGIN_FAILED:
        std::fprintf(stderr, "weblogin_client: the login failed: %s\n",
                     FailureReason(exchange).c_str());
        code = kExitLoginFailed;
        break;
      default:
        break;
    }
  }
  std::fflush(stdout);
  LoginExchangeDestroy(exchange);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return UsageError("");
  std::string program = base::JoinPath(base::ProgramFolder(), "Quorvel");
  uint32_t timeout_ms = kDefaultTimeoutMs;
  enum { kProgramOption = 1000, kTimeoutOption };
  static const struct option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"program", required_argument, nullptr, kProgramOption},
      {"timeout-ms", required_argument, nullptr, kTimeoutOption},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the messages below say it in this tool's words
  for (;;) {
    const int option = getopt_long(argc, argv, ":h", kOptions, nullptr);
    if (option == -1)
      break;
    // The option as given: a short one by its letter, a long one by its whole word.
    const std::string given = option == '?' && optopt != 0
                                  ? std::string("-") + static_cast<char>(optopt)
                                  : std::string(argv[optind - 1]);
    switch (option) {
      case 'h':
        return PrintHelp();
      case kProgramOption:
        if (!*optarg)
          return UsageError("--program needs a path");
        program = optarg;
        break;
      case kTimeoutOption:
        if (!ParseTimeout(optarg, &timeout_ms)) {
          return UsageError(std::string("--timeout-ms takes a whole number of milliseconds from 1 "
                                        "to 4294967295, not '") +
                            optarg + "'");
        }
        break;
      case ':':
        return UsageError("option '" + given + "' needs a value");
      default:
        return UsageError("unknown option '" + given + "'");
    }
  }
  if (optind >= argc)
    return UsageError("no login page address given");
  if (argc - optind > 1)
    return UsageError(std::string("one address only; '") + argv[optind + 1] + "' is extra");
  std::u16string address;
  if (!base::UTF8ToUTF16(argv[optind], &address) || address.empty() ||
      address.size() > LOGIN_EXCHANGE_MAX_ADDRESS_UNITS) {
    return UsageError("the address must be 1 to " +
                      std::to_string(LOGIN_EXCHANGE_MAX_ADDRESS_UNITS) +
                      " UTF-16 units of valid UTF-8");
  }
  return RunLogin(program, address, timeout_ms);
}
