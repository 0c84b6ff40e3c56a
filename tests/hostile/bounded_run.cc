// Copyright the Velmora authors.

#include "tests/hostile/bounded_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace hostile_test {

// A file that cannot be opened gives the stream nothing to insert, so the result is empty.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

BoundedRun RunBounded(const std::vector<std::string>& argv,
                      const std::string& scratch,
                      std::chrono::milliseconds bound,
                      uint64_t address_space) {
  BoundedRun run;
  // Outputs go to files rather than pipes, so a child writing a lot never blocks while the parent
  // only polls.
  const std::string out_path = scratch + "/run.out";
  const std::string err_path = scratch + "/run.err";
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // O_CLOEXEC keeps these descriptors out of the exec'd program except through the dup2 copies,
  // which do not inherit the flag.
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // An empty |argv| or an unopenable file returns the defaults: in_time false, exit_code -1.
  if (out < 0 || err < 0 || in < 0 || args.size() < 2)
    return run;
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (address_space > 0) {
      // Soft and hard limits are equal, so the child cannot raise its own limit.
      const rlimit limit = {address_space, address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(args[0], args.data());
    // Reached only when execv fails; the caller sees exit_code 127.
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  if (pid < 0)
    return run;
  int status = 0;
  rusage usage = {};
  pid_t ended = 0;
  for (;;) {
    // Polls every 5 ms; wait4 also fills |usage| with the child's resource figures once it is
    // reaped.
    ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended < 0 && errno == EINTR)
      continue;
    if (ended != 0 || std::chrono::steady_clock::now() - started >= bound)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.in_time = ended == pid;
  // The blocking wait4 reaps the killed child, so its status reports SIGKILL and its usage is
  // filled.
  if (ended != pid) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // On Linux ru_maxrss is in kilobytes.
  run.peak_kb = usage.ru_maxrss;
  if (WIFEXITED(status))
    run.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.signal = WTERMSIG(status);
  run.out = ReadWholeFile(out_path);
  run.err = ReadWholeFile(err_path);
  return run;
}

}  // namespace hostile_test
