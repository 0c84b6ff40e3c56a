// Copyright the Velmora authors.

#include "bench/pipeline/whole_process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace bench {

// Spawns args[0] with args as its argv, collects all it writes to standard output, then waits for
// it; CPU time and peak memory come from wait4's rusage for that child, which also counts
// descendants it waited for, so the commands run by Shell's /bin/sh are included.
Timed RunProcess(const std::vector<std::string>& args) {
  Timed result;
  int pipe_fds[2];
  // On a failed pipe, spawn or wait, the default Timed comes back with ok false and cpu_s 0, which
  // Median in the benchmark counts as a failed run.
  if (pipe(pipe_fds) != 0)
    return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, so args[0] must be a path, such as /bin/sh or the
  // benchmark's own /proc/self/exe target; the environment is passed on unchanged.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see end of file
  // while the parent itself still held a writer.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return result;
  }
  char buffer[4096];
  ssize_t got;
  // Reading to end of file before waiting keeps a child that prints a lot from blocking on a full
  // pipe.
  while ((got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0)
    result.out.append(buffer, static_cast<size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid)
    return result;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // User plus system time, e.g. 1 s 500000 us of user and 0 s 250000 us of system time give 1.75
  // s.
  result.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
  result.peak_kb = usage.ru_maxrss;
  return result;
}

Timed Shell(const std::string& command) {
  return RunProcess({"/bin/sh", "-c", command});
}

// The common part ends with a colon so the mode's keys append directly; any abr_kbps of 0 or below
// gives crf=20, and e.g. 2500 sets bitrate, vbv-maxrate and vbv-bufsize all to 2500, one second of
// buffer.
std::string XParams(int abr_kbps) {
  std::string common =
      "ref=4:keyint=100:min-keyint=25:scenecut=40:bframes=0:cabac=1:me=dia:merange=16:"
      "subme=4:trellis=1:nr=0:threads=0:sliced-threads=0:repeat-headers=0:";
  if (abr_kbps <= 0)
    return common + "crf=20";
  const std::string b = std::to_string(abr_kbps);
  return common + "bitrate=" + b + ":vbv-maxrate=" + b + ":vbv-bufsize=" + b +
         ":vbv-init=0.75:qcomp=0.6:qblur=0.5:qpmin=15:qpmax=51:qpstep=4";
}

std::string X264Options(int abr_kbps) {
  std::string common =
      "--preset veryfast --tune zerolatency --profile main --ref 4 --keyint 100 --min-keyint 25 "
      "--scenecut 40 --bframes 0 --me dia --merange 16 --subme 4 --trellis 1 --nr 0 --threads 0 ";
  if (abr_kbps <= 0)
    return common + "--crf 20";
  const std::string b = std::to_string(abr_kbps);
  return common + "--bitrate " + b + " --vbv-maxrate " + b + " --vbv-bufsize " + b +
         " --vbv-init 0.75 --qcomp 0.6 --qblur 0.5 --qpmin 15 --qpmax 51 --qpstep 4";
}

std::string LoadAverage() {
  char text[128] = {};
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(text, sizeof(text), file))
      text[0] = '\0';
    std::fclose(file);
  }
  std::string load(text);
  // The end of the third field, e.g. "0.52 0.48 0.41 1/523 12345" has spaces at 4, 9 and 14 and
  // keeps "0.52 0.48 0.41"; an empty text finds no space and comes back empty.
  const size_t third = load.find(' ', load.find(' ', load.find(' ') + 1) + 1);
  return third == std::string::npos ? load : load.substr(0, third);
}

}  // namespace bench
