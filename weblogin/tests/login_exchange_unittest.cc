// Copyright the Velmora authors.
// The login exchange across two processes: the test is the client, a forked child plays the
// login program.

#include "include/login_exchange.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Lets a unique_ptr destroy the exchange, so each test's exchange, and with it its shared-memory
// object, goes when the pointer is reset or leaves scope.
struct ExchangeDeleter {
  void operator()(LoginExchange* x) const { LoginExchangeDestroy(x); }
};
using ExchangePtr = std::unique_ptr<LoginExchange, ExchangeDeleter>;

// Runs |body| as the program side in a child process that sees the exchange |name| in its
// environment; the child's exit code is |body|'s result.
pid_t RunProgramSide(const std::string& name, const std::function<int()>& body) {
  // The parent gets the child's id, or -1 when fork fails.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(LOGIN_EXCHANGE_ENV_NAME, name.c_str(), 1);
    // _exit ends the child without running atexit handlers or flushing the stdio buffers it copied
    // from the parent, so only the parent reports test results.
    _exit(body());
  }
  return pid;
}

// Returns -1 for a child that could not be waited for or was ended by a signal, which no body in
// this file returns, so a crash never passes for a success code.
int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Program side of one login: takes the request, checks it, writes |result| and |cookie|.
int TakeAndAnswer(const std::u16string& want_address,
                  const char16_t* result,
                  const char16_t* cookie) {
  // Codes 10 to 15 each name the step that went wrong, so a failed EXPECT_EQ(ExitCode(...), 0)
  // shows where the child stopped.
  uint8_t header[LOGIN_EXCHANGE_HEADER_BYTES] = {};
  char16_t address[LOGIN_EXCHANGE_ADDRESS_BYTES / 2] = {};
  if (!ReadRequest(header, address))
    return 10;
  // Besides the address, the child checks the two marker bytes SetUp put in the header, so the
  // header crosses the process boundary intact.
  if (address != want_address || header[0] != 0xA5 || header[15] != 0x5A)
    return 11;
  // The request can be taken only once; a second read on the same exchange must fail.
  if (ReadRequest(header, address))
    return 12;  // one request only
  if (!WriteResult(result, cookie))
    return 13;
  // After one accepted result, neither a second result nor a failure report may be written.
  if (WriteResult(u"second result", u""))
    return 14;  // one result only
  if (WriteFailure(u"a failure after the result"))
    return 15;
  return 0;
}

std::u16string Result(LoginExchange* x, std::u16string* cookie) {
  // Both buffers hold one unit more than the largest text; SmallBuffersGetTheNeededLengths shows a
  // buffer exactly as long as the text is refused. The reported lengths then trim the padding.
  std::u16string result(LOGIN_EXCHANGE_MAX_RESULT_UNITS + 1, u'\0');
  cookie->assign(LOGIN_EXCHANGE_MAX_COOKIE_UNITS + 1, u'\0');
  uint32_t result_length = 0, cookie_length = 0;
  if (!LoginExchangeGetResult(x, result.data(), result.size(), &result_length, cookie->data(),
                              cookie->size(), &cookie_length)) {
    // A sentinel that no test result equals, so a refused read can be told apart from an empty
    // result.
    return u"<no result>";
  }
  result.resize(result_length);
  cookie->resize(cookie_length);
  return result;
}

class LoginExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test process itself must not see an exchange name, or ProgramSideWithoutARequest's
    // ReadRequest calls would find one.
    unsetenv(LOGIN_EXCHANGE_ENV_NAME);
    exchange_.reset(LoginExchangeCreate());
    ASSERT_TRUE(exchange_);
    name_ = LoginExchangeName(exchange_.get());
    header_[0] = 0xA5;
    header_[15] = 0x5A;
  }

  ExchangePtr exchange_;
  std::string name_;
  uint8_t header_[LOGIN_EXCHANGE_HEADER_BYTES] = {};
};

TEST_F(LoginExchangeTest, DeliversOneRequestAndOneResult) {
  // The address mixes CJK text with a character outside the BMP, so surrogate pairs must survive
  // the request.
  const std::u16string address = u"http://127.0.0.1:8080/登录?next=\U0001F511";
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, address.c_str()));
  // One request per exchange: the second post is refused.
  EXPECT_FALSE(LoginExchangePostRequest(exchange_.get(), header_, u"http://second"));
  const std::u16string text = u"{\"result\":\"好\"} \U0001F600";
  const pid_t child = RunProgramSide(
      name_, [&] { return TakeAndAnswer(address, text.c_str(), u"sid=1; lang=zh"); });
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 60000), LOGIN_EXCHANGE_RESULT_READY);
  EXPECT_EQ(ExitCode(child), 0);
  // Taken and answered, the object's name is gone already; the result is still readable.
  struct stat info;
  // The name begins with '/', so prefixing "/dev/shm" gives the object's path where Linux keeps
  // POSIX shared memory.
  EXPECT_NE(stat(("/dev/shm" + name_).c_str(), &info), 0);
  std::u16string cookie;
  EXPECT_EQ(Result(exchange_.get(), &cookie), text);
  EXPECT_EQ(cookie, u"sid=1; lang=zh");
}

TEST_F(LoginExchangeTest, EmptyTextsAreAResult) {
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"x"));
  const pid_t child = RunProgramSide(name_, [&] { return TakeAndAnswer(u"x", u"", u""); });
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 60000), LOGIN_EXCHANGE_RESULT_READY);
  EXPECT_EQ(ExitCode(child), 0);
  // Starts the cookie as "?" so the test proves it is overwritten with the empty text, not just
  // left as it was.
  std::u16string cookie = u"?";
  EXPECT_EQ(Result(exchange_.get(), &cookie), u"");
  EXPECT_EQ(cookie, u"");
}

TEST_F(LoginExchangeTest, SmallBuffersGetTheNeededLengths) {
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"x"));
  ExitCode(RunProgramSide(name_, [&] { return TakeAndAnswer(u"x", u"hello", u"c=1"); }));
  ASSERT_EQ(LoginExchangeWaitResult(exchange_.get(), 60000), LOGIN_EXCHANGE_RESULT_READY);
  char16_t result[5], cookie[8];
  uint32_t result_length = 0, cookie_length = 0;
  // Both buffers are checked before anything is copied. A 5-unit buffer for the 5-unit "hello"
  // fails the whole call, even though the 8-unit cookie buffer would do, and both needed lengths
  // are still reported.
  EXPECT_FALSE(LoginExchangeGetResult(exchange_.get(), result, 5, &result_length, cookie, 8,
                                      &cookie_length));
  EXPECT_EQ(result_length, 5u);
  EXPECT_EQ(cookie_length, 3u);
  char16_t big[6];
  // With 6 units the call succeeds, and the texts read as terminated strings. The result is read a
  // second time here, so reading does not consume it.
  ASSERT_TRUE(
      LoginExchangeGetResult(exchange_.get(), big, 6, &result_length, cookie, 8, &cookie_length));
  EXPECT_EQ(std::u16string(big), u"hello");
  EXPECT_EQ(std::u16string(cookie), u"c=1");
}

// The program's failure report, instead of a result: invalid reasons are refused without using
// the slot, the first valid one ends the client's wait, and nothing is written after it.
TEST_F(LoginExchangeTest, FailureReportEndsTheWaitWithItsReason) {
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"http://127.0.0.1:1/login"));
  const std::u16string reason = u"http://127.0.0.1:1/login: Connection refused 拒绝";
  const pid_t child = RunProgramSide(name_, [&] {
    uint8_t header[16] = {};
    char16_t address[256] = {};
    if (!ReadRequest(header, address))
      return 10;
    const std::u16string too_long(LOGIN_EXCHANGE_MAX_REASON_UNITS + 1, u'r');
    // A null pointer, a reason one unit over the maximum and a lone low surrogate are each
    // refused. Because none of them uses the slot, the valid reason after them is still accepted.
    if (WriteFailure(nullptr) || WriteFailure(too_long.c_str()) ||
        WriteFailure(std::u16string(1, 0xDC00).c_str())) {
      return 11;
    }
    if (!WriteFailure(reason.c_str()))
      return 12;
    if (WriteFailure(u"second reason") || WriteResult(u"a result after all", u""))
      return 13;
    return 0;
  });
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 60000), LOGIN_EXCHANGE_LOGIN_FAILED);
  EXPECT_EQ(ExitCode(child), 0);
  // A zero time-out returns the status already reached at once, and it stays "failed".
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 0), LOGIN_EXCHANGE_LOGIN_FAILED);
  std::u16string cookie;
  EXPECT_EQ(Result(exchange_.get(), &cookie), u"<no result>");
  char16_t small[4];
  uint32_t length = 0;
  // A 4-unit buffer is too small, but the needed length still comes back, here the reason's UTF-16
  // length.
  EXPECT_FALSE(LoginExchangeGetFailure(exchange_.get(), small, 4, &length));
  EXPECT_EQ(length, reason.size());
  std::u16string got(LOGIN_EXCHANGE_MAX_REASON_UNITS + 1, u'\0');
  ASSERT_TRUE(LoginExchangeGetFailure(exchange_.get(), got.data(), got.size(), &length));
  got.resize(length);
  EXPECT_EQ(got, reason);
}

TEST_F(LoginExchangeTest, TimeOutGivesUpAndRefusesALateResult) {
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"http://a"));
  int go[2];
  // The pipe holds the child after it has taken the request until the client's 200 ms wait has run
  // out, so the late write surely comes after the give-up.
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = RunProgramSide(name_, [&] {
    uint8_t header[16] = {};
    char16_t address[256] = {};
    if (!ReadRequest(header, address))
      return 10;
    char byte;
    // Each side closes the end it does not use, so the child's read would see end of file instead
    // of hanging if the parent went away.
    close(go[1]);
    if (read(go[0], &byte, 1) != 1)
      return 11;
    return WriteResult(u"too late, the client left", u"") || WriteFailure(u"too late") ? 12 : 0;
  });
  close(go[0]);
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 200), LOGIN_EXCHANGE_TIMED_OUT);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  EXPECT_EQ(ExitCode(child), 0);
  // Having given up, the client stays given up.
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 60000), LOGIN_EXCHANGE_TIMED_OUT);
  std::u16string cookie;
  EXPECT_EQ(Result(exchange_.get(), &cookie), u"<no result>");
}

// A result and a give-up racing each other: exactly one side wins, every time.
TEST_F(LoginExchangeTest, ResultAndGiveUpNeverBothWin) {
  // Each round starts its own exchange because an exchange takes only one request.
  for (int round = 0; round < 40; ++round) {
    ExchangePtr x(LoginExchangeCreate());
    ASSERT_TRUE(x);
    ASSERT_TRUE(LoginExchangePostRequest(x.get(), nullptr, u"http://race"));
    const pid_t child = RunProgramSide(LoginExchangeName(x.get()), [&] {
      uint8_t header[16] = {};
      char16_t address[256] = {};
      if (!ReadRequest(header, address))
        return 0;  // the client gave up before the request was taken
      // The delays run from 0 to 1750 µs in 250 µs steps and the waits from 0 to 3 ms, so over 40
      // rounds the write lands before, near and after the client's give-up.
      usleep(static_cast<useconds_t>((round % 8) * 250));
      return WriteResult(u"raced", u"") ? 1 : 0;
    });
    const int32_t wait = LoginExchangeWaitResult(x.get(), round % 4);
    const int wrote = ExitCode(child);
    ASSERT_TRUE(wrote == 0 || wrote == 1) << wrote;
    // The child exits 1 only when its write was accepted, and the client must report a ready
    // result in exactly those rounds.
    EXPECT_EQ(wait == LOGIN_EXCHANGE_RESULT_READY, wrote == 1) << "round " << round;
  }
}

TEST_F(LoginExchangeTest, ProgramThatEndsWithoutResultEndsTheWait) {
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"http://a"));
  // A path that cannot be started is refused, and that refusal does not stop the next start.
  EXPECT_FALSE(LoginExchangeStartProgram(exchange_.get(), "/nonexistent/Quorvel"));
  ASSERT_TRUE(LoginExchangeStartProgram(exchange_.get(), "/bin/true"));
  // Only one program per exchange: a second start is refused while the first is recorded.
  EXPECT_FALSE(LoginExchangeStartProgram(exchange_.get(), "/bin/true"));
  const auto start = Clock::now();
  // /bin/true exits without writing anything, so the wait must end with "program ended" long
  // before the 600 s limit.
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 600000), LOGIN_EXCHANGE_PROGRAM_ENDED);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(300));  // not the full time-out
  EXPECT_EQ(LoginExchangeProgramId(exchange_.get()), 0);
}

TEST_F(LoginExchangeTest, StopProgramEndsARunningProgram) {
  char folder[] = "/tmp/login_exchange_testXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string program = std::string(folder) + "/stays";
  {
    FILE* f = fopen(program.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // exec makes sleep take over the script's process, so the recorded id is the process that
    // stays alive.
    fputs("#!/bin/sh\nexec sleep 600\n", f);
    fclose(f);
  }
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"http://a"));
  ASSERT_TRUE(LoginExchangeStartProgram(exchange_.get(), program.c_str()));
  const pid_t pid = LoginExchangeProgramId(exchange_.get());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 100), LOGIN_EXCHANGE_TIMED_OUT);
  EXPECT_TRUE(LoginExchangeStopProgram(exchange_.get()));
  EXPECT_EQ(LoginExchangeProgramId(exchange_.get()), 0);
  // Signal 0 only checks whether a process with that id still exists; here it must not.
  EXPECT_NE(kill(pid, 0), 0);
  unlink(program.c_str());
  rmdir(folder);
}

TEST_F(LoginExchangeTest, RefusesOversizedAndMalformedRequests) {
  struct Case {
    const char* what;
    std::u16string address;
    bool accepted;
  };
  // The labels below treat this maximum as 255 units.
  const std::u16string longest(LOGIN_EXCHANGE_MAX_ADDRESS_UNITS, u'a');
  const Case cases[] = {
      {"empty", u"", false},
      {"256 units", longest + u"b", false},
      {"unpaired high surrogate at the end", u"http://a" + std::u16string(1, 0xD800), false},
      {"unpaired low surrogate", u"http://" + std::u16string(1, 0xDC00) + u"a", false},
      {"pair cut by the limit", longest.substr(1) + std::u16string(1, 0xD83D) + u"\xDE00", false},
      {"255 units", longest, true},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh exchange, so an earlier accepted request cannot make a later one
    // fail.
    ExchangePtr x(LoginExchangeCreate());
    EXPECT_EQ(LoginExchangePostRequest(x.get(), nullptr, c.address.c_str()), c.accepted) << c.what;
  }
}

TEST_F(LoginExchangeTest, RefusesOversizedAndMalformedResultsWithoutUsingTheSlot) {
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"x"));
  const pid_t child = RunProgramSide(name_, [] {
    uint8_t header[16] = {};
    char16_t address[256] = {};
    if (!ReadRequest(header, address))
      return 10;
    const std::u16string too_long(LOGIN_EXCHANGE_MAX_RESULT_UNITS + 1, u'r');
    const std::u16string cookie_too_long(LOGIN_EXCHANGE_MAX_COOKIE_UNITS + 1, u'c');
    // 0xDBFF is a high surrogate with nothing after it, tried both as the whole result and at the
    // end of a cookie.
    const std::u16string lone(1, 0xDBFF);
    if (WriteResult(too_long.c_str(), u"") || WriteResult(u"ok", cookie_too_long.c_str()) ||
        WriteResult(lone.c_str(), u"") || WriteResult(u"ok", (u"a" + lone).c_str()) ||
        WriteResult(nullptr, u"") || WriteResult(u"ok", nullptr)) {
      return 11;
    }
    const std::u16string largest(LOGIN_EXCHANGE_MAX_RESULT_UNITS, u'r');
    // A result of exactly the maximum length must still go through after all the refused writes.
    return WriteResult(largest.c_str(), u"c") ? 0 : 12;
  });
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 60000), LOGIN_EXCHANGE_RESULT_READY);
  EXPECT_EQ(ExitCode(child), 0);
  std::u16string cookie;
  EXPECT_EQ(Result(exchange_.get(), &cookie).size(), size_t{LOGIN_EXCHANGE_MAX_RESULT_UNITS});
  EXPECT_EQ(cookie, u"c");
}

TEST_F(LoginExchangeTest, ObjectIsPrivateToTheUserAndRemovedOnDestroy) {
  struct stat info;
  const std::string path = "/dev/shm" + name_;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Read and write for the owner only, and the owner is the creating process's effective user.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  exchange_.reset();
  EXPECT_NE(stat(path.c_str(), &info), 0);
}

TEST_F(LoginExchangeTest, ProgramRefusesObjectsOpenToOthersAndForeignNames) {
  ASSERT_TRUE(LoginExchangePostRequest(exchange_.get(), header_, u"http://a"));
  // Makes the object readable by its group; the first name in the list, the test's own, is then
  // refused too.
  ASSERT_EQ(chmod(("/dev/shm" + name_).c_str(), 0640), 0);
  const std::string sibling = "/dev/shm" + name_;
  const std::string names[] = {name_,
                               "",
                               "velmora-login-x",
                               "/velmora-login-a/../b",
                               "/other-object",
                               "/velmora-login-" + std::string(65, 'a')};
  for (const std::string& name : names) {
    EXPECT_EQ(ExitCode(RunProgramSide(name,
                                      [] {
                                        uint8_t header[16] = {};
                                        char16_t address[256] = {};
                                        return ReadRequest(header, address) ? 1 : 0;
                                      })),
              0)
        << "'" << name << "'";
  }
  // Made private again, the same request is taken.
  ASSERT_EQ(chmod(sibling.c_str(), 0600), 0);
  const pid_t child = RunProgramSide(name_, [] {
    uint8_t header[16] = {};
    char16_t address[256] = {};
    return ReadRequest(header, address) ? 0 : 1;
  });
  EXPECT_EQ(ExitCode(child), 0);
}

TEST_F(LoginExchangeTest, ProgramSideWithoutARequest) {
  uint8_t header[16] = {};
  char16_t address[256] = {};
  // SetUp removed the variable, so this process has no exchange to read from, and without a taken
  // request no result may be written.
  EXPECT_FALSE(ReadRequest(header, address));  // no exchange in the environment
  EXPECT_FALSE(WriteResult(u"no request was taken", u""));
  // An exchange with no request posted yet.
  const pid_t child = RunProgramSide(name_, [] {
    uint8_t h[16] = {};
    char16_t a[256] = {};
    // The child finds the exchange, but it has no request yet, so neither the read nor the write
    // may succeed.
    return ReadRequest(h, a) || WriteResult(u"never", u"") ? 1 : 0;
  });
  EXPECT_EQ(ExitCode(child), 0);
  // A wait on an exchange with no posted request is an invalid call, not a time-out.
  EXPECT_EQ(LoginExchangeWaitResult(exchange_.get(), 10), LOGIN_EXCHANGE_INVALID_CALL);
}

// A client process that creates an exchange, posts its request, tells the test the object's name
// on |*name_fd| and waits to be killed.
pid_t StartWaitingClient(int* name_fd) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // The child creates the exchange itself, so the object's creator is this child and not the
    // test.
    LoginExchange* x = LoginExchangeCreate();
    if (!x || !LoginExchangePostRequest(x, nullptr, u"http://a"))
      _exit(1);
    const std::string line = std::string(LoginExchangeName(x)) + "\n";
    if (write(pipe_fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      _exit(1);
    // The child stays blocked until the test kills it, so its object either remains with a live
    // creator or is left behind by a dead one.
    for (;;)
      pause();
  }
  close(pipe_fds[1]);
  *name_fd = pipe_fds[0];
  return pid;
}

std::string ReadName(int fd) {
  std::string name;
  char c;
  // Reads one byte at a time up to the newline, so nothing past the name is taken; a child that
  // failed before writing gives an empty name.
  while (read(fd, &c, 1) == 1 && c != '\n')
    name.push_back(c);
  close(fd);
  return name;
}

bool ObjectExists(const std::string& name) {
  struct stat info;
  return stat(("/dev/shm" + name).c_str(), &info) == 0;
}

// A client killed while its request waits to be taken leaves its object; the next client removes
// it. Only objects whose creator is certainly gone go: a live client's object stays, and so do
// the other objects of the table.
TEST(LoginExchangeStaleTest, NextClientRemovesWhatKilledClientsLeft) {
  int killed_fd = -1, living_fd = -1;
  const pid_t killed = StartWaitingClient(&killed_fd);
  const pid_t living = StartWaitingClient(&living_fd);
  ASSERT_GT(killed, 0);
  ASSERT_GT(living, 0);
  const std::string killed_name = ReadName(killed_fd);
  const std::string living_name = ReadName(living_fd);
  ASSERT_FALSE(killed_name.empty());
  ASSERT_FALSE(living_name.empty());
  kill(killed, SIGKILL);
  ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
  struct stat info;
  ASSERT_EQ(stat(("/dev/shm" + killed_name).c_str(), &info), 0);
  // Checks that the killed client's object is still there and larger than 2 MiB, the case the next
  // client must clean up.
  EXPECT_GT(info.st_size, 2 * 1024 * 1024);  // what a killed client used to leave for good

  struct Case {
    std::string name;
    off_t size;
    int age_s;
    bool foreign_owner;
    bool removed;
  };
  const std::string dead = std::to_string(killed);
  std::vector<Case> cases = {
      {"/velmora-login-" + dead + "-unsized-old", 0, 120, false, true},
      {"/velmora-login-" + dead + "-unsized-new", 0, 0, false, false},
      // Never locked, but its creator (this test) runs.
      {"/velmora-login-" + std::to_string(getpid()) + "-unlocked", 4096, 120, false, false},
      {"/velmora-other-" + dead, 4096, 120, false, false},
      {"/velmora-login-nopid", 4096, 120, false, false},
  };
  // Only root can give an object to another user, so the foreign-owner case runs only as root.
  if (geteuid() == 0)
    cases.push_back({"/velmora-login-" + dead + "-foreign", 4096, 120, true, false});
  for (const Case& c : cases) {
    const int fd = shm_open(c.name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    // Sets the access and modification times age_s seconds back.
    const struct timespec times[2] = {{time(nullptr) - c.age_s, 0}, {time(nullptr) - c.age_s, 0}};
    ASSERT_EQ(futimens(fd, times), 0);
    if (c.foreign_owner) {
      ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    }
    close(fd);
  }

  // Creating the next exchange is what starts the sweep; the test then checks which objects
  // survived it.
  ExchangePtr next(LoginExchangeCreate());
  ASSERT_TRUE(next);
  EXPECT_FALSE(ObjectExists(killed_name));
  EXPECT_TRUE(ObjectExists(living_name));
  EXPECT_TRUE(ObjectExists(LoginExchangeName(next.get())));
  for (const Case& c : cases) {
    EXPECT_EQ(ObjectExists(c.name), !c.removed) << c.name;
    shm_unlink(c.name.c_str());
  }

  kill(living, SIGKILL);
  ASSERT_EQ(waitpid(living, nullptr, 0), living);
  // Once the living client is killed too, the next creation removes its object as well.
  ExchangePtr last(LoginExchangeCreate());
  EXPECT_FALSE(ObjectExists(living_name));
}

TEST_F(LoginExchangeTest, NullArgumentsAreRefused) {
  uint8_t header[16] = {};
  char16_t address[256] = {};
  // Each entry point refuses a null argument with false, null, 0 or "invalid call" instead of
  // crashing; destroying null is allowed.
  EXPECT_FALSE(ReadRequest(nullptr, address));
  EXPECT_FALSE(ReadRequest(header, nullptr));
  EXPECT_EQ(LoginExchangeName(nullptr), nullptr);
  EXPECT_FALSE(LoginExchangePostRequest(nullptr, header, u"x"));
  EXPECT_FALSE(LoginExchangePostRequest(exchange_.get(), header, nullptr));
  EXPECT_FALSE(LoginExchangeStartProgram(nullptr, "/bin/true"));
  EXPECT_FALSE(LoginExchangeStartProgram(exchange_.get(), nullptr));
  EXPECT_EQ(LoginExchangeWaitResult(nullptr, 0), LOGIN_EXCHANGE_INVALID_CALL);
  EXPECT_EQ(LoginExchangeProgramId(nullptr), 0);
  uint32_t n = 0;
  char16_t text[8];
  EXPECT_FALSE(LoginExchangeGetResult(nullptr, text, 8, &n, text, 8, &n));
  EXPECT_FALSE(LoginExchangeGetResult(exchange_.get(), nullptr, 8, &n, text, 8, &n));
  EXPECT_FALSE(LoginExchangeGetResult(exchange_.get(), text, 8, nullptr, text, 8, &n));
  EXPECT_FALSE(LoginExchangeGetFailure(nullptr, text, 8, &n));
  EXPECT_FALSE(LoginExchangeGetFailure(exchange_.get(), nullptr, 8, &n));
  EXPECT_FALSE(LoginExchangeGetFailure(exchange_.get(), text, 8, nullptr));
  EXPECT_FALSE(WriteFailure(nullptr));
  EXPECT_FALSE(LoginExchangeStopProgram(nullptr));
  LoginExchangeDestroy(nullptr);
}

}  // namespace
