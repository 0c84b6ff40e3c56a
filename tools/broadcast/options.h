// Copyright the Velmora authors.
// The broadcast program's command line: what a run is asked to do, and the help text that is its
// manual.

#ifndef TOOLS_BROADCAST_OPTIONS_H_
#define TOOLS_BROADCAST_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace broadcast {

// Exit codes; the help text lists them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSetUpFailed = 1;  // a source, overlay or output could not be started
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutputFailed = 3;  // an output failed while the broadcast ran

enum class PipKind { kNone, kCamera, kMedia, kStream, kImage, kScreen };

struct Options {
  bool list_devices = false;
  std::string camera;      // empty: the first camera listed
  std::string microphone;  // empty: the first microphone listed
  bool no_audio = false;

  PipKind pip_kind = PipKind::kNone;
  std::string pip;                        // device name, file or address
  int32_t screen_area[4] = {0, 0, 0, 0};  // x, y, width, height for PipKind::kScreen
  int32_t pip_width = 240;
  int32_t pip_height = 180;
  std::string effect;  // animated effect file

  std::string subtitle;
  bool logo = true;
  std::string lyrics;

  int32_t width = 640;
  int32_t height = 480;
  int32_t fps = 15;
  int32_t sample_rate = 44100;
  int32_t channels = 2;
  int32_t bitrate_kbps = 880;
  bool adaptive_bitrate = true;  // --no-adaptive-bitrate: false
  int32_t audio_bitrate_kbps = 128;
  int32_t record_crf = 20;
  std::string ca_file;  // empty: the system's store

  std::string record;
  std::vector<std::string> publish;  // up to three, tried in order
  double duration_s = 0;             // 0: until interrupted
  double connect_timeout_s = 10;
  std::string snapshot;  // PNG of the last composed frame, written at the end

  bool preview = false;
  bool quiet = false;
  bool verbose = false;
};

enum class ParseResult { kRun, kHelp, kVersion, kUsageError };

// Parses argv. On kUsageError |*error| says what is wrong, in words for the user.
ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error);

void PrintHelp();
void PrintVersion();
// The message and a pointer to --help, on standard error; returns kExitUsage.
int UsageError(const std::string& message);

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_OPTIONS_H_
