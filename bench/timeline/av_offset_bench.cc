// Copyright the Velmora authors.
// The A/V offset distribution of the broadcast program: the sync source (VELMORA_VIRTUAL_DEVICES
// =sync) at 1280x720 and 30 pictures a second, recorded and published to a private nginx at
// once for 10 minutes (or the seconds given), then both files decoded. For each file: how many
// white pictures were found, and the median and worst offset from each white picture to the
// onset of its burst (positive: the sound comes after the picture).

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/rtmp/nginx_server.h"
#include "tests/timeline/decoded_media.h"
#include "tests/weblogin/test_processes.h"

namespace {

void Report(const std::string& name, const std::string& path) {
  const timeline_test::DecodedMedia media = timeline_test::Decode(path);
  const std::vector<timeline_test::SyncOffset> found = timeline_test::SyncOffsets(media);
  if (!media.opened || found.empty()) {
    std::printf("%-16s no white picture found in %s\n", name.c_str(), path.c_str());
    return;
  }
  std::vector<double> offsets;
  for (const timeline_test::SyncOffset& o : found) {
    offsets.push_back(o.offset_ms);
    if (std::fabs(o.offset_ms) > 20)
      std::printf("%-16s white picture at %.0f ms: offset %+.1f ms\n", name.c_str(), o.white_ms,
                  o.offset_ms);
  }
  std::sort(offsets.begin(), offsets.end());
  const double median = offsets[offsets.size() / 2];
  double worst = 0;
  for (double offset : offsets)
    worst = std::fabs(offset) > std::fabs(worst) ? offset : worst;
  std::printf("%-16s %5zu white pictures  median %+6.1f ms  worst %+6.1f ms  (%zu decode errors)\n",
              name.c_str(), offsets.size(), median, worst, media.errors.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: av_offset_bench [seconds]\n");
    return 2;
  }
  if (!NginxServer::Available()) {
    std::fprintf(stderr, "nginx with its RTMP module is not installed\n");
    return 1;
  }
  NginxServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "nginx did not start: %s\n", server.error_log().c_str());
    return 1;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "av_offset_XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr)
    return 1;
  const std::string record = folder + "/sync.flv";
  std::printf("sync source at 1280x720@30, recording and publishing for %d s\n", seconds);
  std::fflush(stdout);
  const weblogin_test::Ran ran = weblogin_test::RunToEnd(
      {VELMORA_BROADCAST_PROGRAM, "-s", "1280x720", "-r", "30", "-d", std::to_string(seconds), "-q",
       "--no-logo", "-o", record, "-p", server.Url("sync")},
      std::chrono::milliseconds((seconds + 120) * 1000), [] {
        setenv("VELMORA_VIRTUAL_DEVICES", "sync", 1);
        return 0;
      });
  server.Stop();
  if (!ran.ended || !WIFEXITED(ran.status) || WEXITSTATUS(ran.status) != 0)
    std::fprintf(stderr, "the broadcast program failed: %s\n", ran.err.c_str());
  Report("recording", record);
  Report("nginx's copy", server.RecordPath("sync"));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
