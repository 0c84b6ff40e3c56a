// Copyright the Velmora authors.
// The web login end to end: Quorvel with a real WebKitGTK view on a private Xvfb display,
// pages served on 127.0.0.1, the request and the result going through the login exchange, and
// the window driven with real pointer and key events.
//
// Every wait is bounded and polls a condition; the limits are generous because WebKitGTK starts
// slowly on a loaded machine.

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/utf16.h"
#include "include/login_exchange.h"
#include "tests/weblogin/test_processes.h"
#include "tests/weblogin/x_display.h"

namespace weblogin_test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kWindowLimit(90000);
constexpr uint32_t kResultLimitMs = 150000;
constexpr int kWidth = 560;
constexpr int kHeight = 395;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

struct ExchangeDeleter {
  void operator()(LoginExchange* x) const { LoginExchangeDestroy(x); }
};

struct Outcome {
  int32_t wait = LOGIN_EXCHANGE_INVALID_CALL;
  std::string result;
  std::string cookie;
};

std::string ProgramPath(const char* name) {
  return base::JoinPath(base::ProgramFolder(), name);
}

bool Near(Rgb8 a, Rgb8 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Pixels of |shot| at (x0, y0) that differ from |art|.
int Mismatches(const Picture& shot, int x0, int y0, const Picture& art) {
  int bad = 0;
  for (int y = 0; y < art.height; ++y) {
    for (int x = 0; x < art.width; ++x)
      bad += !Near(shot.At(x0 + x, y0 + y), art.At(x, y), 2);
  }
  return bad;
}

Picture Art(const char* name) {
  Picture art;
  EXPECT_TRUE(Picture::LoadPng(std::string(VELMORA_WEBLOGIN_ARTWORK_DIR "/") + name, &art)) << name;
  return art;
}

std::string SaveArtefact(const Picture& shot, const char* name) {
  mkdir(VELMORA_ARTEFACT_DIR, 0755);
  const std::string path = std::string(VELMORA_ARTEFACT_DIR "/") + name;
  EXPECT_TRUE(shot.SavePng(path)) << path;
  return path;
}

// Sets an environment variable for the scope's lifetime, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Every path under |root| (the root excluded), deepest first.
std::vector<std::string> TreeBelow(const std::string& root) {
  static std::vector<std::string>* found;
  std::vector<std::string> paths;
  found = &paths;
  nftw(
      root.c_str(),
      [](const char* path, const struct stat*, int, struct FTW* where) {
        if (where->level > 0)
          found->push_back(path);
        return 0;
      },
      16, FTW_PHYS | FTW_DEPTH);
  return paths;
}

bool FileContains(const std::string& path, const std::string& needle) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str().find(needle) != std::string::npos;
}

// A port of 127.0.0.1 where nothing listens: bound by the system's choice, then let go.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0)
    close(fd);
  return port;
}

class QuorvelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus on the test display
    setenv("GDK_BACKEND", "x11", 1);
    x_server_ = new XServer;
    page_server_ = new PageServer;
    other_site_ = new PageServer;
    display_ = new XDisplay;
    std::string error;
    if (!x_server_->Start(&error) || !page_server_->Start(&error) || !other_site_->Start(&error))
      setup_error_ = new std::string(error);
    else if (!display_->Open())
      setup_error_ = new std::string("cannot open the test display or it lacks XTEST");
  }

  static void TearDownTestSuite() {
    delete display_;
    delete other_site_;
    delete page_server_;
    delete x_server_;
    delete setup_error_;
    setup_error_ = nullptr;
  }

  void SetUp() override {
    // A machine without Xvfb or python3 fails here loudly rather than skipping.
    ASSERT_EQ(setup_error_, nullptr) << *setup_error_;
    exchange_.reset(LoginExchangeCreate());
    ASSERT_TRUE(exchange_);
  }

  // Posts a request for |path| on the page server (or none) and starts Quorvel.
  void StartQuorvel(const std::string* path) {
    if (path) {
      const std::u16string address = base::UTF8ToUTF16(page_server_->Url(*path));
      ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), nullptr, address.c_str()));
    }
    ASSERT_TRUE(LoginExchangeStartProgram(exchange_.get(), ProgramPath("Quorvel").c_str()));
    pid_ = LoginExchangeProgramId(exchange_.get());
  }

  void StartLogin(const std::string& path) { StartQuorvel(&path); }

  Window WaitForWindow(const std::string& title = "") {
    Window window = 0;
    PollUntil(
        [&] {
          window = display_->FindWindow(pid_, kWidth, kHeight, title);
          return window != 0;
        },
        kWindowLimit);
    return window;
  }

  Outcome WaitOutcome() {
    Outcome outcome;
    outcome.wait = LoginExchangeWaitResult(exchange_.get(), kResultLimitMs);
    if (outcome.wait == LOGIN_EXCHANGE_RESULT_READY) {
      std::u16string result(LOGIN_EXCHANGE_MAX_RESULT_UNITS + 1, u'\0');
      std::u16string cookie(LOGIN_EXCHANGE_MAX_COOKIE_UNITS + 1, u'\0');
      uint32_t result_length = 0, cookie_length = 0;
      EXPECT_TRUE(LoginExchangeGetResult(exchange_.get(), result.data(), result.size(),
                                         &result_length, cookie.data(), cookie.size(),
                                         &cookie_length));
      result.resize(result_length);
      cookie.resize(cookie_length);
      outcome.result = base::UTF16ToUTF8(result);
      outcome.cookie = base::UTF16ToUTF8(cookie);
    }
    return outcome;
  }

  // The program ends by itself, and cleanly, once it has handed back a result or a failure:
  // exit code 0 (a sanitizer build exits otherwise when it finds a fault or a leak on the way
  // out). Stopped by force only when it does not.
  void ExpectProgramEnds() {
    int status = -1;
    EXPECT_TRUE(WaitProcess(pid_, kWindowLimit, &status)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(LoginExchangeStopProgram(exchange_.get()));
  }

  static XServer* x_server_;
  static PageServer* page_server_;
  static PageServer* other_site_;  // another origin: the same server on another port
  static XDisplay* display_;
  static std::string* setup_error_;
  std::unique_ptr<LoginExchange, ExchangeDeleter> exchange_;
  int pid_ = 0;
};

XServer* QuorvelTest::x_server_ = nullptr;
PageServer* QuorvelTest::page_server_ = nullptr;
PageServer* QuorvelTest::other_site_ = nullptr;
XDisplay* QuorvelTest::display_ = nullptr;
std::string* QuorvelTest::setup_error_ = nullptr;

// The whole login as a client runs it, through the command-line client: the login page sets a
// cookie in its response and one from script, then moves on to the result address.
TEST_F(QuorvelTest, LoginPageHandsBackItsTextAndCookieThroughTheClient) {
  int out_fd = -1;
  const pid_t client =
      SpawnWithOutput({ProgramPath("weblogin_client"), "--timeout-ms",
                       std::to_string(kResultLimitMs), page_server_->Url("/login")},
                      &out_fd);
  ASSERT_GT(client, 0);
  std::string result_line, cookie_line;
  EXPECT_TRUE(ReadLine(out_fd, milliseconds(kResultLimitMs + 30000), &result_line));
  EXPECT_TRUE(ReadLine(out_fd, milliseconds(30000), &cookie_line));
  close(out_fd);
  int status = -1;
  EXPECT_TRUE(WaitProcess(client, milliseconds(60000), &status));
  StopProcess(client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(result_line, "result: Welcome back, 登录成功 code 42");
  EXPECT_EQ(cookie_line, "cookie: session=s3cr3t; theme=dark");
  EXPECT_TRUE(page_server_->WaitForRequest("/user/loginByParvexResult?code=42", milliseconds(1)));
}

// A page that keeps a token in local and session storage, IndexedDB and a lasting cookie: the
// login works (the page reads the token back), the cookie comes back through the exchange, and
// nothing of the page reaches the user's folders. Nor does a login page that is a file to
// download: the download is cancelled, and the login fails at once.
TEST_F(QuorvelTest, PageDataNeverReachesTheDisk) {
  constexpr char kToken[] = "tok-7f3a9c1e5b2d4086";
  char home[] = "/tmp/quorvel_home_XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  const std::string root = home;
  {
    ScopedEnv home_env("HOME", root);
    ScopedEnv data_env("XDG_DATA_HOME", root + "/.local/share");
    ScopedEnv cache_env("XDG_CACHE_HOME", root + "/.cache");
    ScopedEnv config_env("XDG_CONFIG_HOME", root + "/.config");
    ScopedEnv state_env("XDG_STATE_HOME", root + "/.local/state");
    StartLogin("/storage.html");
    const Outcome outcome = WaitOutcome();
    ASSERT_EQ(outcome.wait, LOGIN_EXCHANGE_RESULT_READY);
    const std::string token = kToken;
    EXPECT_EQ(outcome.result, "stored " + token + " " + token + " " + token + " true");
    EXPECT_NE(outcome.cookie.find("token=" + token), std::string::npos) << outcome.cookie;
    ExpectProgramEnds();

    exchange_.reset(LoginExchangeCreate());
    ASSERT_TRUE(exchange_);
    StartLogin("/login.txt?type=download&text=" + token);
    EXPECT_EQ(WaitOutcome().wait, LOGIN_EXCHANGE_LOGIN_FAILED);
    ExpectProgramEnds();
  }
  // What the toolkit and its libraries cache for themselves (fonts, GStreamer's registry) may
  // be there; nothing of the program's or the page's may.
  std::string leaks;
  for (const std::string& path : TreeBelow(root)) {
    std::string lower = path.substr(root.size());
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    struct stat info;
    const bool has_token =
        lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && FileContains(path, kToken);
    if (has_token || lower.find("quorvel") != std::string::npos ||
        lower.find("webkit") != std::string::npos) {
      leaks += path + (has_token ? " (holds the token)\n" : "\n");
    }
  }
  EXPECT_EQ(leaks, "");
  for (const std::string& path : TreeBelow(root))
    remove(path.c_str());
  rmdir(home);
}

// A page that cannot be loaded ends the login at once, through the client, with the reason:
// the login page itself, a page the login moves on to, and an address the view will not contact
// (it shows a blank page instead, reporting no failure). A frame that fails inside a page does
// not end the login.
TEST_F(QuorvelTest, PageThatCannotLoadEndsTheLoginAtOnce) {
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  const std::string dead = "http://127.0.0.1:" + std::to_string(port) + "/";
  struct Case {
    const char* what;
    std::string address;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {"the login page", dead + "login", 4, dead + "login: "},
      {"a blocked port", "http://127.0.0.1:1/login", 4,
       "http://127.0.0.1:1/login: the browser would not load this address"},
      {"a later page",
       page_server_->Url("/portal?text=moving%20on&next=" + dead.substr(0, dead.size() - 1) +
                         "%2Fnext"),
       4, dead + "next: "},
      {"a frame", page_server_->Url("/dead_frame.html?port=" + std::to_string(port)), 0,
       "result: the frame failed, the login went on"},
      {"a local file", "file:///etc/passwd#loginByParvex/result/json?", 4,
       "file:///etc/passwd#loginByParvex/result/json?: only http and https login pages are "
       "opened"},
      {"a script", "javascript:'x'//loginByParvex/result/json?", 4,
       "only http and https login pages are opened"},
  };
  for (const Case& c : cases) {
    // A time-out would exit with 1, after the whole limit.
    const Ran ran = RunToEnd(
        {ProgramPath("weblogin_client"), "--timeout-ms", std::to_string(kResultLimitMs), c.address},
        milliseconds(kResultLimitMs + 30000));
    ASSERT_TRUE(ran.ended) << c.what;
    EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == c.exit_code)
        << c.what << ": " << ran.status << " " << ran.err;
    const std::string& shown = c.exit_code == 0 ? ran.out : ran.err;
    EXPECT_NE(shown.find(c.says), std::string::npos) << c.what << ": " << shown;
    if (c.exit_code != 0) {
      EXPECT_NE(ran.err.find("the login page could not be loaded: "), std::string::npos);
    }
  }
}

struct ResultCase {
  const char* name;
  const char* path;
  const char* result;
};

void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.path;
}

class QuorvelResultTest : public QuorvelTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(QuorvelResultTest, ReportsTheRightDocument) {
  StartLogin(GetParam().path);
  const Outcome outcome = WaitOutcome();
  ASSERT_EQ(outcome.wait, LOGIN_EXCHANGE_RESULT_READY);
  EXPECT_EQ(outcome.result, GetParam().result);
  ExpectProgramEnds();
}

INSTANTIATE_TEST_SUITE_P(
    Pages,
    QuorvelResultTest,
    ::testing::Values(
        // The first pattern in mixed case, inside the query of a page that is no result itself.
        ResultCase{"FirstPatternInMixedCaseInTheQuery",
                   "/portal?next=LoGiNbYpArVeX/ReSuLt/JsOn?a=1&text=mixed%20case%20query",
                   "mixed case query"},
        // Four characters are ignored (the page stays and moves on by itself); five count.
        ResultCase{"FourCharactersIgnoredFiveReported",
                   "/user/loginByParvexResult?text=abcd&next=%2Fuser%2FloginByParvexResult%3F"
                   "text%3Dabcde",
                   "abcde"},
        // The top page does not match; its frame does, and the frame's text is reported.
        ResultCase{"MatchingFrameReportsItsOwnText", "/frame_host.html", "Text of the frame"},
        ResultCase{"WindowOpenShowsInPlace", "/popup_open.html", "opened by window.open"},
        ResultCase{"BlankTargetLinkShowsInPlace", "/popup_link.html", "opened by a blank link"},
        // Only the program's own script, in a world the page cannot reach, reports documents.
        ResultCase{"PageScriptsCannotForgeAResult", "/forge.html", "the real result"}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// Enter typed into a form field never reaches the page: the page only ever sees the 'x' typed
// after it, and says so.
TEST_F(QuorvelTest, EnterInAFormFieldDoesNothing) {
  StartLogin("/enter.html");
  const Window window = WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(page_server_->WaitForRequest("/beacon/focused", kWindowLimit));
  int x = 0, y = 0;
  ASSERT_TRUE(display_->Origin(window, &x, &y));
  display_->MovePointer(x + 280, y + 250);
  display_->Focus(window);
  display_->Key(XK_Return);
  display_->Key(XK_KP_Enter);
  display_->Key(XK_x);
  const Outcome outcome = WaitOutcome();
  ASSERT_EQ(outcome.wait, LOGIN_EXCHANGE_RESULT_READY);
  EXPECT_EQ(outcome.result, "only x reached the page");
  ExpectProgramEnds();
}

// The window as the user sees it with the login page loaded: saved as a PNG artefact and checked
// against the layout; then dragged by its banner and ended with the switch-login button.
TEST_F(QuorvelTest, WindowLayoutDraggingAndSwitchLogin) {
  StartLogin("/window.html");
  const Window window = WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(page_server_->WaitForRequest("/beacon/shown", kWindowLimit));
  int wx = 0, wy = 0;
  ASSERT_TRUE(display_->Origin(window, &wx, &wy));
  EXPECT_EQ(wx, (kScreenWidth - kWidth) / 2);
  EXPECT_EQ(wy, (kScreenHeight - kHeight) / 2);
  EXPECT_TRUE(display_->WantsAbove(window));

  // WebKit paints in pieces: wait until the page's blue shows in both far corners of the view
  // and two screenshots in a row agree.
  const Rgb8 page_blue = {0x22, 0x66, 0xCC};
  Picture shot;
  Picture previous;
  EXPECT_TRUE(PollUntil(
      [&] {
        previous = std::move(shot);
        shot = display_->Screenshot();
        return shot.width == kScreenWidth && Near(shot.At(wx + 5, wy + 72), page_blue, 3) &&
               Near(shot.At(wx + 554, wy + 387), page_blue, 3) && previous.pixels == shot.pixels;
      },
      kWindowLimit, milliseconds(300)));
  ASSERT_EQ(shot.width, kScreenWidth);
  SaveArtefact(shot, "quorvel_window.png");

  // Buttons: exactly their pictures, where the layout puts them.
  // The close button's top-right pixel is the window's corner, cut away by the outline.
  EXPECT_EQ(Mismatches(shot, wx + 530, wy + 0, Art("close_normal.png")), 1);
  EXPECT_EQ(Mismatches(shot, wx + 500, wy + 0, Art("min_normal.png")), 0);
  EXPECT_EQ(Mismatches(shot, wx + 491, wy + 35, Art("switch_login.png")), 0);
  // Banner: the picture stretched over 560 by 70 wherever nothing lies on top of it.
  const Picture banner = Art("title_banner.png");
  ASSERT_EQ(banner.width, 560);
  int banner_bad = 0, banner_seen = 0;
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 560; ++x) {
      const bool covered = (x >= 250 && x < 330 && y >= 29 && y < 50) ||
                           (x >= 491 && y >= 35 && y < 62) || (x >= 500 && y < 30) ||
                           ((x == 0 || x == 559) && y == 0);
      if (covered)
        continue;
      const int sx = std::min(558, static_cast<int>((x + 0.5) * 559 / 560));
      const int sy = std::min(68, static_cast<int>((y + 0.5) * 69 / 70));
      ++banner_seen;
      banner_bad += !Near(shot.At(wx + x, wy + y), banner.At(sx, sy), 8);
    }
  }
  EXPECT_LT(banner_bad, banner_seen / 50) << banner_bad << " of " << banner_seen;
  // Rounded corners: the corner pixels are cut away and show the black screen behind.
  EXPECT_EQ(shot.At(wx, wy), (Rgb8{0, 0, 0}));
  EXPECT_EQ(shot.At(wx + 559, wy + 394), (Rgb8{0, 0, 0}));
  EXPECT_NE(shot.At(wx + 1, wy), (Rgb8{0, 0, 0}));
  // Version label: its background at the edges, orange text inside.
  const Rgb8 label_back = {153, 51, 0};
  const Rgb8 label_text = {255, 153, 0};
  EXPECT_EQ(shot.At(wx + 250, wy + 29), label_back);
  EXPECT_EQ(shot.At(wx + 329, wy + 49), label_back);
  EXPECT_EQ(shot.At(wx + 251, wy + 48), label_back);
  int text_pixels = 0;
  for (int y = 29; y < 50; ++y) {
    for (int x = 250; x < 330; ++x)
      text_pixels += Near(shot.At(wx + x, wy + y), label_text, 40);
  }
  EXPECT_GT(text_pixels, 40);
  // Bottom bar: the last five rows, orange from edge to edge.
  int bar_bad = 0;
  for (int y = 390; y < 395; ++y) {
    for (int x = 1; x < 559; ++x)
      bar_bad += shot.At(wx + x, wy + y) != label_text;
  }
  EXPECT_EQ(bar_bad, 0);
  // The page fills the rest, from just under the banner to just above the bar.
  EXPECT_TRUE(Near(shot.At(wx + 5, wy + 72), page_blue, 3));
  EXPECT_TRUE(Near(shot.At(wx + 554, wy + 387), page_blue, 3));

  // Dragging the banner (not a control) moves the window with the pointer.
  display_->MovePointer(wx + 120, wy + 20);
  display_->Button(true);
  for (int step = 1; step <= 10; ++step)
    display_->MovePointer(wx + 120 + step * 4, wy + 20 + step * 3);
  int nx = 0, ny = 0;
  EXPECT_TRUE(PollUntil(
      [&] { return display_->Origin(window, &nx, &ny) && nx == wx + 40 && ny == wy + 30; },
      milliseconds(30000)))
      << nx << "," << ny;
  display_->Button(false);
  // The move ends when the program has seen the release and let go of the pointer.
  EXPECT_TRUE(PollUntil([&] { return display_->PointerFree(); }, milliseconds(30000)));

  display_->Click(nx + 491 + 34, ny + 35 + 13);
  const Outcome outcome = WaitOutcome();
  if (outcome.wait != LOGIN_EXCHANGE_RESULT_READY)
    SaveArtefact(display_->Screenshot(), "quorvel_switch_login_failed.png");
  ASSERT_EQ(outcome.wait, LOGIN_EXCHANGE_RESULT_READY);
  EXPECT_EQ(outcome.result, "QW_ACCOUNT_LOGIN");
  EXPECT_EQ(outcome.cookie, "");
  ExpectProgramEnds();
}

// Without a request: the error box, then an empty window at the top-left corner without the
// switch-login button, which the close button ends; no result is ever written.
TEST_F(QuorvelTest, NoRequestShowsTheErrorBoxAndWritesNothing) {
  // The client posts its request only after starting the program, too late for it.
  StartQuorvel(nullptr);
  Window box = 0;
  ASSERT_TRUE(PollUntil(
      [&] {
        box = display_->FindWindow(pid_, 0, 0, "Error");
        return box != 0;
      },
      kWindowLimit));
  SaveArtefact(display_->Screenshot(), "quorvel_error_box.png");
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), nullptr,
                                       base::UTF8ToUTF16(page_server_->Url("/login")).c_str()));
  display_->Focus(box);
  display_->Key(XK_Return);  // the box's OK

  const Window window = WaitForWindow();
  ASSERT_NE(window, 0u);
  int wx = -1, wy = -1;
  ASSERT_TRUE(display_->Origin(window, &wx, &wy));
  EXPECT_EQ(wx, 0);
  EXPECT_EQ(wy, 0);
  // Where the switch-login button would be, the banner shows.
  Picture shot;
  const Picture banner = Art("title_banner.png");
  EXPECT_TRUE(PollUntil(
      [&] {
        shot = display_->Screenshot();
        return Near(shot.At(10, 10), banner.At(10, 10), 8);
      },
      kWindowLimit, milliseconds(250)));
  SaveArtefact(shot, "quorvel_no_request.png");
  EXPECT_GT(Mismatches(shot, 491, 35, Art("switch_login.png")), 69 * 27 / 2);
  EXPECT_TRUE(Near(shot.At(491 + 34, 35 + 13), banner.At(491 + 34, 35 + 13), 8));

  display_->Click(530 + 15, 15);
  const Outcome outcome = WaitOutcome();
  EXPECT_EQ(outcome.wait, LOGIN_EXCHANGE_PROGRAM_ENDED);
  EXPECT_EQ(LoginExchangeProgramId(exchange_.get()), 0);
}

// The login page and a frame of another site inside it each open pop-ups to a local file, a page
// of their own making (data:) and a script (javascript:), all carrying the result pattern: each is
// refused and named on the window's standard error, and the result is the real result page's,
// which a pop-up to an http page of the login still opens in place.
TEST_F(QuorvelTest, PopUpsOpenInPlaceOnlyForWebPages) {
  std::string frame = other_site_->Url("/popup_frame.html");
  for (size_t at = frame.find_first_of(":/"); at != std::string::npos;
       at = frame.find_first_of(":/", at + 3))
    frame.replace(at, 1, frame[at] == ':' ? "%3A" : "%2F");
  const Ran ran =
      RunToEnd({ProgramPath("weblogin_client"), "--timeout-ms", std::to_string(kResultLimitMs),
                page_server_->Url("/popup_schemes.html?frame=" + frame)},
               milliseconds(kResultLimitMs + 30000));
  ASSERT_TRUE(ran.ended);
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.status << ran.err;
  EXPECT_EQ(ran.out, "result: the real result\ncookie: \n");
  for (const std::string tag : {"top", "frame"}) {
    for (const std::string& refused :
         {"file:///etc/passwd#" + tag + "/loginByParvex/result/json?",
          "data:text/html," + tag + "-forged-result#loginByParvex/result/json?",
          "javascript:void(" + tag + ")//loginByParvex/result/json?"}) {
      EXPECT_NE(ran.err.find("Quorvel: refused a pop-up to " + refused +
                             ": only http and https pages open\n"),
                std::string::npos)
          << refused << "\n"
          << ran.err;
    }
  }
  EXPECT_TRUE(other_site_->WaitForRequest("/popup_frame.html", milliseconds(1)));
}

// A result page larger than the exchange holds ends the login with that reason (exit 4), not as
// a window closed without a result.
TEST_F(QuorvelTest, ResultTooLargeForTheExchangeEndsTheLoginWithItsReason) {
  const Ran ran =
      RunToEnd({ProgramPath("weblogin_client"), "--timeout-ms", std::to_string(kResultLimitMs),
                page_server_->Url("/user/loginByParvexResult?text=x&repeat=3000000")},
               milliseconds(kResultLimitMs + 30000));
  ASSERT_TRUE(ran.ended);
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 4) << ran.status << ran.err;
  EXPECT_NE(ran.err.find("weblogin_client: the login failed: result larger than 2097152 bytes\n"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ran.out, "");
}

// Another user plants a FIFO, a folder and a socket under exchange-object names in the shared
// memory folder: the client's sweep of stale objects skips them without waiting, and the login
// completes. Run in a mount namespace of its own with a private /dev/shm, so that the planted
// objects never meet the logins of other programs on this machine.
TEST_F(QuorvelTest, ObjectsPlantedInTheSharedFolderNeitherStallNorBreakALogin) {
  const auto plant = []() -> int {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
      return 77;
    // A pid that cannot run (above the kernel's limit), so every one of them looks stale.
    const char* fifo = "/dev/shm/velmora-login-99999999-fifo";
    const char* folder = "/dev/shm/velmora-login-99999999-folder";
    const char* socket_path = "/dev/shm/velmora-login-99999999-socket";
    if (mkfifo(fifo, 0666) != 0 || mkdir(folder, 0777) != 0)
      return 78;
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ||
        listen(listener, 1) != 0)
      return 79;
    for (const char* planted : {fifo, folder, socket_path}) {
      if (lchown(planted, 65534, 65534) != 0)  // "nobody"
        return 80;
    }
    return 0;
  };
  const auto started = std::chrono::steady_clock::now();
  const Ran ran = RunToEnd({ProgramPath("weblogin_client"), "--timeout-ms",
                            std::to_string(kResultLimitMs), page_server_->Url("/login")},
                           milliseconds(kResultLimitMs + 30000), plant);
  const auto took =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(ran.ended) << "the client hung";
  if (WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 77)
    GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.status << ran.err;
  EXPECT_EQ(ran.out,
            "result: Welcome back, 登录成功 code 42\ncookie: session=s3cr3t; theme=dark\n");
  // A login takes seconds; the hang this guards against never ends.
  EXPECT_LT(took.count(), kResultLimitMs) << took.count() << " ms";
}

}  // namespace
}  // namespace weblogin_test
