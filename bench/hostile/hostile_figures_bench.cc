// Copyright the Velmora authors.
// Figures of the broadcast program against hostile files, each the median of five whole-process
// runs (wall time from start to exit, peak resident memory):
//  - the 68-byte PNG declaring 65535 x 65535 as --pip-image and as --effect;
//  - a FIFO as each file input (--pip-image, --effect, --pip-media, --lyrics), and /dev/zero as
//    --lyrics;
//  - the 300-frame 1280x720 animated PNG as --effect, beside the same run without the effect.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hostile/bounded_run.h"

namespace {

constexpr int kRuns = 5;

struct Figure {
  double seconds = 0;
  long peak_mb = 0;
  int exit_code = -1;
};

std::string ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

Figure Median(const std::vector<std::string>& args, const std::string& scratch) {
  std::vector<double> seconds;
  std::vector<long> peaks;
  Figure figure;
  for (int i = 0; i < kRuns; ++i) {
    const hostile_test::BoundedRun run =
        hostile_test::RunBounded(args, scratch, std::chrono::seconds(60), 0);
    seconds.push_back(run.seconds);
    peaks.push_back(run.peak_kb / 1000);
    figure.exit_code = run.exit_code;
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(peaks.begin(), peaks.end());
  figure.seconds = seconds[kRuns / 2];
  figure.peak_mb = peaks[kRuns / 2];
  return figure;
}

void Print(const std::string& what, const Figure& figure) {
  std::printf("%-44s %6.2f s  peak %4ld MB  exit %d\n", what.c_str(), figure.seconds,
              figure.peak_mb, figure.exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = argc > 1 ? argv[1] : "/tmp/velmora_hostile_bench";
  const std::string corpus = work + "/corpus";
  std::filesystem::remove_all(corpus);
  std::filesystem::create_directories(corpus);
  if (std::system(("python3 '" VELMORA_HOSTILE_SCRIPT "' '" + corpus + "'").c_str()) != 0) {
    std::fprintf(stderr, "cannot make the corpus\n");
    return 1;
  }
  setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
  const std::string program = ProgramFolder() + "/velmora_broadcast";
  const std::string recording = work + "/show.flv";
  auto run = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {program, "-o", recording, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    return Median(args, work);
  };
  std::ifstream load("/proc/loadavg");
  std::string load_average;
  std::getline(load, load_average);
  std::printf("medians of %d runs; load average %s\n", kRuns, load_average.c_str());

  for (const char* input : {"--pip-image", "--effect"})
    Print(std::string(input) + " huge_header.png",
          run({"-d", "1", input, corpus + "/huge_header.png"}));
  for (const auto& [input, file] :
       std::vector<std::pair<std::string, std::string>>{{"--pip-image", "fifo.png"},
                                                        {"--effect", "fifo.gif"},
                                                        {"--pip-media", "fifo.webm"},
                                                        {"--lyrics", "fifo.lrc"},
                                                        {"--lyrics", "zero.lrc"}})
    Print(input + " " + file, run({"-d", "1", input, corpus + "/" + file}));
  const Figure without = run({"-d", "5"});
  const Figure with = run({"-d", "5", "--effect", corpus + "/frames300.apng"});
  Print("5 s without an effect", without);
  Print("5 s with frames300.apng as --effect", with);
  std::printf("the effect adds %ld MB to the peak\n", with.peak_mb - without.peak_mb);
  return 0;
}
