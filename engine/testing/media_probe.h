// Copyright the Velmora authors.
// Test helper: runs ffprobe / ffmpeg on a file the engine wrote and returns what they print.

#ifndef ENGINE_TESTING_MEDIA_PROBE_H_
#define ENGINE_TESTING_MEDIA_PROBE_H_

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace media_probe {

// Runs |command| through the shell; returns its standard output, and its exit status in |status|.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
    out.append(chunk, n);
  int rc = pclose(pipe);
  if (status)
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// "key=value" lines of ffprobe for the streams of |path|.
inline std::string Streams(const std::string& path) {
  return Run(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,profile,width,height,"
      "sample_rate,channels -of default=noprint_wrappers=1 '" +
      path + "' 2>&1");
}

// What ffmpeg reports while decoding the whole file (empty when it decoded cleanly). The null
// muxer stamps video in the frame-rate time base of the metadata (1/15 s by default), so two
// pictures that came less than a frame interval apart (a camera faster than the output frame
// rate, or a sanitizer's slowdown) collide there and it complains about their order; that says
// nothing about the file, whose own times the tests check, so those lines are left out.
inline std::string DecodeErrors(const std::string& path) {
  int status = 0;
  std::string out = Run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &status);
  std::string errors;
  bool dropped_last = false;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(start, end - start);
    const bool grid = line.find("[null @") != std::string::npos &&
                      line.find("non monotonically increasing dts to muxer") != std::string::npos;
    // ffmpeg folds repeats of the line before into "Last message repeated N times".
    const bool repeat = line.find("Last message repeated") != std::string::npos;
    if (!grid && !(repeat && dropped_last))
      errors += line + "\n";
    dropped_last = grid || (repeat && dropped_last);
    start = end + 1;
  }
  if (status != 0 && errors.empty())
    errors = "ffmpeg exit status " + std::to_string(status);
  return errors;
}

}  // namespace media_probe

#endif  // ENGINE_TESTING_MEDIA_PROBE_H_
