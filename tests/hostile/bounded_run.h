// Copyright the Velmora authors.
// Running a program as a process of its own under a time bound and, when asked, an address-space
// limit, with its peak resident memory: what the hostile-input test and its figures benchmark
// share. The process is stopped (SIGKILL, by its own PID) when the bound passes.

#ifndef TESTS_HOSTILE_BOUNDED_RUN_H_
#define TESTS_HOSTILE_BOUNDED_RUN_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile_test {

struct BoundedRun {
  bool in_time = false;  // ended by itself within the bound
  int exit_code = -1;    // -1 when it did not exit (a signal ended it)
  int signal = 0;        // the signal that ended it, 0 when it exited
  double seconds = 0;    // wall time
  long peak_kb = 0;      // peak resident memory (wait4)
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs |argv| (a program path and its arguments) with standard input from /dev/null and its
// outputs collected through files in |scratch|. |address_space| bytes of address space at most
// (setrlimit, 0: no limit); stopped after |bound|.
BoundedRun RunBounded(const std::vector<std::string>& argv,
                      const std::string& scratch,
                      std::chrono::milliseconds bound,
                      uint64_t address_space);

// The whole content of |path| (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace hostile_test

#endif  // TESTS_HOSTILE_BOUNDED_RUN_H_
