// Copyright the Velmora authors.
// What the pipeline benchmarks share: running a program as a whole process and timing it (CPU
// of the process and its children, peak memory), the x264 settings of the engine's encoder for
// the yardstick's ffmpeg command line and for the x264 program, and the machine's load.

#ifndef BENCH_PIPELINE_WHOLE_PROCESS_H_
#define BENCH_PIPELINE_WHOLE_PROCESS_H_

#include <string>
#include <vector>

namespace bench {

struct Timed {
  bool ok = false;   // it ran and exited with 0
  double cpu_s = 0;  // user + system seconds of the process and its children
  long peak_kb = 0;  // peak resident memory
  std::string out;   // what it printed on its standard output
};

// Runs |args| (a program and its arguments) as a whole process.
Timed RunProcess(const std::vector<std::string>& args);
// Runs |command| with /bin/sh.
Timed Shell(const std::string& command);

// The x264 settings of the engine's encoder as ffmpeg's -x264-params: ABR at |abr_kbps|
// (publishing), or CRF 20 when it is 0 (recording).
std::string XParams(int abr_kbps);
// The same settings for the x264 program.
std::string X264Options(int abr_kbps);

// The machine's load (1, 5 and 15 minutes): the machines are shared, so it is printed with the
// figures.
std::string LoadAverage();

}  // namespace bench

#endif  // BENCH_PIPELINE_WHOLE_PROCESS_H_
