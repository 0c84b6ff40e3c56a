// Copyright the Velmora authors.
// The cost of one settings lookup (GetConfigInt, as a chat request makes three of them), which
// opens, checks and parses server_conf.txt each time, for the files a client may leave:
//  - a typical file of a few settings;
//  - a file at the size limit (64 KiB), the most a lookup ever reads and parses;
//  - a file at the size limit refused by the shape scan (nested too deep), and a missing file.
// Prints the median and the 99th percentile of single lookups, in microseconds, over 20,000 runs
// each, with the file in the page cache as it is after the first lookup.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "voicechat/client_config.h"

namespace {

constexpr int kRuns = 20000;

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

void Measure(const char* what) {
  std::vector<double> us(kRuns);
  int32_t sink = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sink += nim_zq::GetConfigInt(nim_zq::kConfVideoQuality);
    us[i] =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  std::sort(us.begin(), us.end());
  std::printf("%-44s median %8.2f us   p99 %8.2f us   (value %d)\n", what, us[kRuns / 2],
              us[kRuns * 99 / 100], sink / kRuns);
}

}  // namespace

int main() {
  char folder[] = "/tmp/config_lookup_benchXXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  nim_zq::SetLibraryFolderForTesting(folder);
  const std::string path = std::string(folder) + "/" + nim_zq::kServerConfFile;

  WriteFile(path,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<conf kNIMSDKLogLevel=\"2\" "
            "video_quality=\"3\" audio_record=\"1\" video_record=\"0\" "
            "app_key=\"5c1e0d2a9b7f4e3186a0c4d2b9e7f153\" db_encrypt_key=\"Qvrmtz\"/>\n");
  Measure("typical file (6 settings, 200 bytes)");

  const std::string head = "<conf video_quality=\"3\" pad=\"";
  WriteFile(path, head + std::string(nim_zq::kMaxConfigFileBytes - head.size() - 3, 'p') + "\"/>");
  Measure("file at the size limit (64 KiB)");

  std::string deep = "<conf video_quality=\"3\">";
  while (deep.size() + 8 < nim_zq::kMaxConfigFileBytes)
    deep += "<a>";
  WriteFile(path, deep);
  Measure("64 KiB refused by the shape scan");

  unlink(path.c_str());
  Measure("no file");

  nim_zq::SetLibraryFolderForTesting("");
  rmdir(folder);
  return 0;
}
