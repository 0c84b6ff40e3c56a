// Copyright the Velmora authors.

#include "tests/weblogin/test_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace weblogin_test {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One minute for a started helper to report its display number or its port on its first output
// line.
constexpr milliseconds kStartLimit(60000);

// Writes |value| as two bytes, high byte first: 0x1234 gives 0x12 then 0x34, the byte order the X
// authority entry below is written in.
void PutShort(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value >> 8));
  out->push_back(static_cast<char>(value & 0xFF));
}

// A 16-bit length in front of the bytes: "abc" gives 00 03 'a' 'b' 'c'; an empty string gives only
// 00 00.
void PutCounted(std::string* out, const std::string& bytes) {
  PutShort(out, static_cast<uint16_t>(bytes.size()));
  out->append(bytes);
}

}  // namespace

// Gives -1 both when the run timed out and when the program ended by a signal, since WIFEXITED is
// false for the latter.
int ExitCode(const Ran& ran) {
  return ran.ended && WIFEXITED(ran.status) ? WEXITSTATUS(ran.status) : -1;
}

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp replaces the six X's in the buffer in place, which is why the pattern is a writable
  // string; on failure path_ stays empty.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr)
    path_ = pattern;
}

TempFolder::~TempFolder() {
  // Errors while removing are dropped, since a destructor has no way to report them.
  std::error_code ignored;
  if (!path_.empty())
    std::filesystem::remove_all(path_, ignored);
}

// The condition is tried before the deadline is checked, so a condition already true succeeds even
// with a zero limit. After the last sleep it gets one more try: with limit 100 ms and interval 100
// ms it is tried at 0 and at about 100 ms.
bool PollUntil(const std::function<bool()>& condition, milliseconds limit, milliseconds interval) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (condition())
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(interval);
  }
}

static pid_t Spawn(const std::vector<std::string>& argv,
                   int stdout_fd,
                   int stderr_fd,
                   const std::function<int()>& in_child = nullptr) {
  // The pointers point into |argv|'s strings, which outlive the exec below, and the list ends with
  // the null execv needs.
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Taken before fork so the child can tell whether its parent died before the death signal was
  // set up.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // The parent returns here with the child's PID, or with -1 when fork failed.
  if (pid != 0)
    return pid;
  // The helper ends with the test even when the test process dies without cleaning up.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that ended between fork and prctl has already passed its chance to send the signal,
  // so the child gives up at once.
  if (getppid() != parent)
    _exit(127);
  // dup2 clears close-on-exec on the copy, so standard output and error survive exec while the
  // original pipe ends, opened with O_CLOEXEC, close.
  if (stdout_fd >= 0)
    dup2(stdout_fd, 1);
  if (stderr_fd >= 0)
    dup2(stderr_fd, 2);
  if (in_child) {
    // A non-zero answer ends the child with that code before the program is ever run.
    if (const int code = in_child())
      _exit(code);
  }
  // argv[0] is the program path, with no PATH search; 127 reports a failed exec.
  execv(args[0], args.data());
  _exit(127);
}

pid_t SpawnWithOutput(const std::vector<std::string>& argv, int* out_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return -1;
  const pid_t pid = Spawn(argv, fds[1], -1);
  // The parent drops its write end so the reader sees end of file once the child and its
  // descendants close theirs.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *out_fd = fds[0];
  return pid;
}

Ran RunToEnd(const std::vector<std::string>& argv,
             milliseconds limit,
             const std::function<int()>& in_child) {
  Ran ran;
  int out[2], err[2];
  // Each early return leaves ended false and status -1.
  if (pipe2(out, O_CLOEXEC) != 0)
    return ran;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return ran;
  }
  const pid_t pid = Spawn(argv, out[1], err[1], in_child);
  close(out[1]);
  close(err[1]);
  const auto deadline = Clock::now() + limit;
  // Both outputs are read in the same loop, so a child that fills one pipe never blocks while the
  // other is being waited on.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&ran.out, &ran.err};
  // With no child there is nothing to read, and the loop is skipped.
  int open_count = pid > 0 ? 2 : 0;
  while (open_count > 0) {
    // Time left is recomputed on each round, so the whole read, not each poll, is bounded by
    // |limit|.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(fds, 2, static_cast<int>(left)) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (const struct pollfd& p : fds) {
    if (p.fd >= 0)
      close(p.fd);
  }
  if (pid > 0) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // The wait gets only what is left of the same deadline; a child still running is stopped, and
    // ended stays false.
    ran.ended = WaitProcess(pid, std::max(left, milliseconds(0)), &ran.status);
    if (!ran.ended)
      ran.status = StopProcess(pid);
  }
  return ran;
}

bool WaitProcess(pid_t pid, milliseconds limit, int* status) {
  // waitpid with WNOHANG both tests and reaps, every 20 ms, until |limit|.
  return PollUntil([&] { return waitpid(pid, status, WNOHANG) == pid; }, limit, milliseconds(20));
}

int StopProcess(pid_t pid) {
  // Covers the -1 that an unstarted helper's pid_ holds.
  if (pid <= 0)
    return -1;
  int status = 0;
  // A child that already ended is reaped without being signalled.
  if (waitpid(pid, &status, WNOHANG) == pid)
    return status;
  kill(pid, SIGTERM);
  // Ten seconds to end after SIGTERM, then SIGKILL and a blocking wait, which cannot hang for long
  // after SIGKILL.
  if (WaitProcess(pid, milliseconds(10000), &status))
    return status;
  kill(pid, SIGKILL);
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

// Reads one byte at a time so nothing past the newline is taken from |fd|, leaving it for later
// callers. The newline is not stored; on time-out a partial line stays in |*line|.
bool ReadLine(int fd, milliseconds limit, std::string* line) {
  line->clear();
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return false;
    struct pollfd p = {fd, POLLIN, 0};
    // A poll time-out or error only loops again; the time check at the top ends the wait.
    if (poll(&p, 1, static_cast<int>(left)) <= 0)
      continue;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0)
      return false;
    if (c == '\n')
      return true;
    line->push_back(c);
  }
}

XServer::~XServer() {
  // The server is stopped first, and the file is removed before the folder because rmdir only
  // removes an empty folder.
  StopProcess(pid_);
  if (!auth_file_.empty())
    unlink(auth_file_.c_str());
  if (!auth_folder_.empty())
    rmdir(auth_folder_.c_str());
}

bool XServer::Start(std::string* error) {
  // A cookie valid for any display number of this host, so it can be written before the server
  // picks its number: family "wild" with empty address and number.
  char folder[] = "/tmp/quorvel_xauth_XXXXXX";
  if (!mkdtemp(folder)) {
    *error = "mkdtemp failed";
    return false;
  }
  auth_folder_ = folder;
  auth_file_ = auth_folder_ + "/Xauthority";
  // 16 random bytes form the cookie; a short read fails the start.
  std::string cookie(16, '\0');
  if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size())) {
    *error = "no random cookie";
    return false;
  }
  std::string entry;
  // Fields in order: family, address, display number, auth name, auth data.
  PutShort(&entry, 0xFFFF);
  PutCounted(&entry, "");
  PutCounted(&entry, "");
  PutCounted(&entry, "MIT-MAGIC-COOKIE-1");
  PutCounted(&entry, cookie);
  // O_EXCL creates a new file only, readable by its owner alone.
  const int fd = open(auth_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
    if (fd >= 0)
      close(fd);
    *error = "cannot write the auth file";
    return false;
  }
  close(fd);

  int display_fds[2];
  // A plain pipe: the write end must stay open across exec for Xvfb to write to, and only the read
  // end is made close-on-exec.
  if (pipe(display_fds) != 0) {
    *error = "pipe failed";
    return false;
  }
  fcntl(display_fds[0], F_SETFD, FD_CLOEXEC);
  // Xvfb writes the display number it chose, as a line, to the descriptor named after -displayfd.
  const std::string write_fd = std::to_string(display_fds[1]);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", write_fd, "-screen", "0", "1024x768x24", "-nolisten",
                "tcp", "-br", "-auth", auth_file_, "-noreset"},
               null_fd, null_fd);
  if (null_fd >= 0)
    close(null_fd);
  // Closing the parent's copy lets ReadLine see end of file if Xvfb ends without writing a number.
  close(display_fds[1]);
  if (pid_ < 0) {
    close(display_fds[0]);
    *error = "cannot start /usr/bin/Xvfb";
    return false;
  }
  std::string number;
  const bool got = ReadLine(display_fds[0], kStartLimit, &number);
  close(display_fds[0]);
  if (!got || number.empty()) {
    *error = "Xvfb did not report a display number";
    return false;
  }
  // A reported "99" becomes ":99", set for this process and every program it starts.
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("XAUTHORITY", auth_file_.c_str(), 1);
  return true;
}

PageServer::~PageServer() {
  StopProcess(pid_);
  if (out_fd_ >= 0)
    close(out_fd_);
}

bool PageServer::Start(std::string* error) {
  pid_ = SpawnWithOutput({"/usr/bin/python3", VELMORA_WEBLOGIN_TEST_DIR "/page_server.py",
                          VELMORA_WEBLOGIN_TEST_DIR "/pages"},
                         &out_fd_);
  if (pid_ <= 0) {
    *error = "cannot start python3";
    return false;
  }
  std::string line;
  // The first line must be "PORT <n>"; rfind at position 0 tests for the prefix.
  if (!ReadLine(out_fd_, kStartLimit, &line) || line.rfind("PORT ", 0) != 0) {
    *error = "the page server did not report its port";
    return false;
  }
  // "PORT 8123" gives 8123; text that is not a number gives 0, and the start fails.
  port_ = std::atoi(line.c_str() + 5);
  return port_ > 0;
}

std::string PageServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Moves "REQUEST <path>" lines from the server's output into requests_; other lines are dropped.
void PageServer::Drain(milliseconds limit) {
  std::string line;
  // Whole lines only: a line cut by the time limit is lost, so read lines with a short limit
  // only while data is waiting.
  struct pollfd p = {out_fd_, POLLIN, 0};
  // Waits at most |limit| for data; nothing waiting returns without reading.
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0)
    return;
  while (ReadLine(out_fd_, milliseconds(2000), &line)) {
    if (line.rfind("REQUEST ", 0) == 0)
      requests_.push_back(line.substr(8));
    struct pollfd more = {out_fd_, POLLIN, 0};
    if (poll(&more, 1, 0) <= 0)
      break;
  }
}

bool PageServer::WaitForRequest(const std::string& path_prefix, milliseconds limit) {
  return PollUntil(
      [&] {
        // Each try reads for up to 50 ms, then checks every request seen so far.
        Drain(milliseconds(50));
        for (const std::string& r : requests_) {
          if (r.rfind(path_prefix, 0) == 0)
            return true;
        }
        return false;
      },
      limit, milliseconds(1));
}

}  // namespace weblogin_test
