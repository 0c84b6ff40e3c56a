// Copyright the Velmora authors.
// The broadcast program as a person runs it: the real program with the virtual devices, its
// command line and messages, a terminal (a pseudo-terminal), Ctrl-C, a real RTMP server (nginx)
// and a real X server (Xvfb) for the preview window. What is checked is what the person gets:
// exit codes and messages, the status line, files that ffprobe and ffmpeg decode, what the server
// received, and the window's picture.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/rtmp/nginx_server.h"
#include "tests/rtmp/test_certificates.h"
#include "tests/weblogin/test_processes.h"
#include "tests/weblogin/x_display.h"

namespace {

using std::chrono::milliseconds;
using weblogin_test::ExitCode;
using weblogin_test::Picture;
using weblogin_test::Ran;
using weblogin_test::RunToEnd;

constexpr char kProgram[] = VELMORA_BROADCAST_PROGRAM;
constexpr milliseconds kRunLimit(30000);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Command(std::vector<std::string> args) {
  args.insert(args.begin(), kProgram);
  return args;
}

// Video pictures ffprobe decodes in |path|; -1 when it cannot read the file or reports an error.
// (Decoding only: re-timing the file is the file's frame-rate promise, tested with the recorder.)
int DecodedPictures(const std::string& path) {
  const Ran ran =
      RunToEnd({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-count_frames",
                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
               kRunLimit);
  if (ExitCode(ran) != 0 || ran.out.empty() || !ran.err.empty()) {
    ADD_FAILURE() << path << ": " << ran.err;
    return -1;
  }
  return std::atoi(ran.out.c_str());
}

class BroadcastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
    ASSERT_FALSE(folder_.path().empty());
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

  // A still picture of one colour, for the picture in picture.
  std::string SolidPicture(const std::string& name, weblogin_test::Rgb8 colour) {
    Picture picture;
    picture.width = 160;
    picture.height = 120;
    picture.pixels.assign(160 * 120, colour);
    EXPECT_TRUE(picture.SavePng(Path(name)));
    return Path(name);
  }

  weblogin_test::TempFolder folder_{"velmora_broadcast"};
};

TEST_F(BroadcastTest, BadCommandLinesExitWithCode2AndSayWhy) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{}, "nothing to do"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x", "-o", "a.flv"}, "unknown option '-x'"},
      {{"--record"}, "option '--record' needs a value"},
      {{"-o", "a.flv", "extra"}, "unexpected argument 'extra'"},
      {{"-o", "a.flv", "--duration", "abc"}, "option '--duration' takes seconds"},
      {{"-o", "a.flv", "-d", "0"}, "option '-d' takes seconds"},
      {{"-o", "a.flv", "-d", "-5"}, "option '-d' takes seconds"},
      {{"-o", "a.flv", "-d", "1e3"}, "option '-d' takes seconds"},
      {{"-o", "a.flv", "--fps", "61"}, "from 1 to 60"},
      {{"-o", "a.flv", "--fps", "15x"}, "from 1 to 60"},
      {{"-o", "a.flv", "--size", "641x480"}, "even numbers"},
      {{"-o", "a.flv", "--size", "640"}, "even numbers"},
      {{"-o", "a.flv", "--size", "99999999999x480"}, "even numbers"},
      {{"-o", "a.flv", "--bitrate", "99"}, "kbit/s from 100 to 50000, not '99'"},
      {{"-o", "a.flv", "--bitrate", "50001"}, "kbit/s from 100 to 50000"},
      {{"-o", "a.flv", "--audio-bitrate", "15"}, "kbit/s from 16 to 320"},
      {{"-o", "a.flv", "--audio-bitrate", "321"}, "kbit/s from 16 to 320"},
      {{"-o", "a.flv", "--record-quality", "52"}, "from 0 (best, largest) to 51"},
      {{"-o", "a.flv", "--record-quality", "-1"}, "from 0 (best, largest) to 51"},
      {{"-o", "a.flv", "--channels", "3"}, "1 or 2"},
      {{"-o", "a.flv", "--sample-rate", "4000"}, "from 8000 to 96000"},
      {{"-p", "http://host/live/x"}, "an address rtmp://"},
      {{"-p", "rtmp://a/l/1", "-p", "rtmp://b/l/2", "-p", "rtmp://c/l/3", "-p", "rtmp://d/l/4"},
       "at most three publish URLs"},
      {{"-o", "a.flv", "--pip-image", "a.png", "--pip-camera", "cam"},
       "one picture-in-picture source only"},
      {{"-o", "a.flv", "--pip-screen", "0,0,0,10"}, "X,Y,WIDTH,HEIGHT"},
      {{"-o", "a.flv", "--pip-size", "800x600"}, "must not be larger than the output"},
      {{"-o", "a.flv", "--size", "160x120", "--pip-image", "a.png"},
       "size 240x180 (the default) must not be larger than the output size 160x120"},
      {{"-o", "a.flv", "--no-audio", "-m", "mic"}, "exclude each other"},
      // A single-valued option given twice would silently keep the last.
      {{"-o", "a.flv", "-o", "b.flv"}, "option '-o' is given more than once"},
      {{"--record", "a.flv", "--record", "b.flv"}, "option '--record' is given more than once"},
      {{"-o", "a.flv", "--effect", "a.gif", "--effect", "b.gif"}, "'--effect' is given more"},
      {{"-o", "a.flv", "--lyrics", "a.lrc", "--lyrics", "b.lrc"}, "'--lyrics' is given more"},
      {{"-o", "a.flv", "--size", "640x480", "-s", "320x240"}, "'-s' is given more"},
      {{"-o", "a.flv", "--subtitle", "a", "--subtitle", "b"}, "'--subtitle' is given more"},
      {{"-o", "a.flv", "--fps", "15", "--fps", "25"}, "'--fps' is given more"},
      // An output on another output, or on an input.
      {{"-o", "a.flv", "--snapshot", "./a.flv"}, "are the same file"},
      {{"-o", "a.lrc", "--lyrics", "a.lrc"}, "writing it would destroy the input"},
      {{"-o", "ca.pem", "--ca-file", "./ca.pem", "-p", "rtmps://127.0.0.1/live/x"},
       "--record 'ca.pem' is the file of --ca-file './ca.pem'"},
  };
  for (const auto& test : kCases) {
    const Ran ran = RunToEnd(Command(test.args), kRunLimit);
    std::string shown;
    for (const std::string& arg : test.args)
      shown += arg + " ";
    EXPECT_EQ(ExitCode(ran), 2) << shown;
    EXPECT_NE(ran.err.find(test.message), std::string::npos) << shown << "\n" << ran.err;
    EXPECT_NE(ran.err.find("Try 'velmora_broadcast --help'"), std::string::npos) << shown;
    EXPECT_TRUE(ran.out.empty()) << shown;
  }
  for (const char* word : {"--help", "-h"}) {
    const Ran help = RunToEnd(Command({word}), kRunLimit);
    EXPECT_EQ(ExitCode(help), 0);
    EXPECT_NE(help.out.find("Lyrics file"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_NE(help.out.find("--no-adaptive-bitrate"), std::string::npos);
  }
  const Ran list = RunToEnd(Command({"--list-devices"}), kRunLimit);
  EXPECT_EQ(ExitCode(list), 0);
  EXPECT_NE(list.out.find("  Velmora Virtual Camera (test pattern)\n    320x240 "),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  Velmora Virtual Microphone (test tone)  (default)"), std::string::npos)
      << list.out;
  const Ran version = RunToEnd(Command({"--version"}), kRunLimit);
  EXPECT_EQ(ExitCode(version), 0);
  EXPECT_EQ(version.out.rfind("velmora_broadcast ", 0), 0u);
}

TEST_F(BroadcastTest, EachFailureGivesOneClearMessageAndANonZeroExit) {
  std::ofstream(Path("bad.lrc")) << "no time here\n";
  const std::string refused = "rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/live/x";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } kCases[] = {
      {{"--camera", "No Such Camera", "-o", Path("a.flv")},
       1,
       "reason (engine): no camera named \"No Such Camera\"; devices: \"Velmora Virtual Camera "
       "(test pattern)\""},
      {{"--microphone", "No Such Mic", "-o", Path("a.flv")},
       1,
       "cannot add microphone 'No Such Mic': no device of that name"},
      {{"-o", Path("missing/a.flv")},
       1,
       "(code -6): " + Path("missing") + ": No such file or directory"},
      {{"-o", folder_.path()}, 1, "is a folder"},
      {{"-p", refused, "-d", "20"}, 3, "cannot publish: no URL could be connected"},
      {{"--pip-image", Path("none.png"), "-o", Path("a.flv")},
       1,
       "cannot read '" + Path("none.png") + "': No such file or directory"},
      {{"--lyrics", Path("bad.lrc"), "-o", Path("a.flv")}, 1, "line 1: a lyric line starts"},
      {{"--pip-camera", "Velmora Virtual Camera (test pattern)", "-o", Path("a.flv")},
       1,
       "the picture-in-picture camera must be another camera"},
  };
  for (const auto& test : kCases) {
    const Ran ran = RunToEnd(Command(test.args), kRunLimit);
    EXPECT_EQ(ExitCode(ran), test.code) << test.message << "\n" << ran.err;
    EXPECT_NE(ran.err.find(test.message), std::string::npos) << ran.err;
  }
  // The stream key is not shown, whatever is wrong with the address.
  const struct {
    std::string url;
    int code;
    const char* message;
  } kKeyCases[] = {
      {refused + "secret", 3, "cannot publish: no URL could be connected"},
      {"http://127.0.0.1/live/secret", 2, "option '-p' takes an address rtmp://"},
      {"rtmp://127.0.0.1/live/secret" + std::string(1100, 'a'), 2, "shorter than 1023 bytes"},
      {"rtmp://127.0.0.1/live/secret\xff", 1, "publish URL 1 is not valid UTF-8"},
      {"rtmp://127.0.0.1:99999/live/secret", 1, "publish URL 1 is refused: "},
  };
  for (const auto& test : kKeyCases) {
    const Ran publish = RunToEnd(Command({"-p", test.url, "-d", "20"}), kRunLimit);
    EXPECT_EQ(ExitCode(publish), test.code) << test.message << "\n" << publish.err;
    EXPECT_NE(publish.err.find(test.message), std::string::npos) << publish.err;
    EXPECT_EQ(publish.err.find("secret"), std::string::npos) << publish.err;
  }

  // No display for the preview.
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  const Ran preview = RunToEnd(Command({"--preview"}), kRunLimit);
  if (!saved.empty())
    setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(ExitCode(preview), 1);
  EXPECT_NE(preview.err.find("cannot open the preview window: no display"), std::string::npos);

  // A missing plug-in: the program and the engine alone in a folder, so neither folder the
  // engine searches holds the capture plug-ins.
  const std::string alone = Path("alone");
  std::filesystem::create_directory(alone);
  const std::string engine =
      std::filesystem::path(kProgram).parent_path().string() + "/libVelmora.so.1";
  std::filesystem::copy_file(kProgram, alone + "/velmora_broadcast");
  std::filesystem::copy_file(engine, alone + "/libVelmora.so.1");
  setenv("LD_LIBRARY_PATH", alone.c_str(), 1);
  const Ran missing = RunToEnd({alone + "/velmora_broadcast", "-o", Path("a.flv")}, kRunLimit);
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(ExitCode(missing), 1);
  EXPECT_NE(missing.err.find("no camera found: the plug-in Kadrio.so is not installed (not in " +
                             alone + ")"),
            std::string::npos)
      << missing.err;
}

// No output lands on an input or on another output, however the path is written: refused before
// anything starts, nothing created or changed.
TEST_F(BroadcastTest, OutputsNeverLandOnInputsOrEachOther) {
  const std::string media = Path("v.mp4");
  ASSERT_EQ(ExitCode(RunToEnd({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                               "testsrc2=s=160x120:r=10:d=1", media},
                              kRunLimit)),
            0);
  const std::string before = ReadAll(media);
  ASSERT_FALSE(before.empty());
  std::filesystem::create_hard_link(media, Path("hard.mp4"));
  std::filesystem::create_symlink(media, Path("soft.mp4"));
  const std::string recording = Path("o.flv");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"--record", recording, "--snapshot", recording}, "are the same file"},
      {{"--record", recording, "--snapshot", folder_.path() + "/./o.flv"}, "are the same file"},
      {{"--record", media, "--pip-media", media}, "writing it would destroy the input"},
      {{"--record", Path("hard.mp4"), "--pip-media", media}, "would destroy the input"},
      {{"--snapshot", Path("soft.mp4"), "--pip-media", media}, "would destroy the input"},
  };
  for (const auto& test : kCases) {
    const Ran ran = RunToEnd(Command(test.args), kRunLimit);
    EXPECT_EQ(ExitCode(ran), 2) << ran.err;
    EXPECT_NE(ran.err.find(test.message), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(recording));
    EXPECT_EQ(ReadAll(media), before) << "the input was changed";
  }
  // A device is no file to write: said before the broadcast starts.
  for (const char* option : {"--record", "--snapshot"}) {
    const Ran ran = RunToEnd(Command({option, "/dev/full", "-d", "1"}), kRunLimit);
    EXPECT_EQ(ExitCode(ran), 1) << ran.err;
    EXPECT_NE(ran.err.find("/dev/full: not a regular file (a device)"), std::string::npos)
        << ran.err;
  }
}

// A run whose standard output reader has gone (a closed pipe) goes on and ends as it would, its
// recording whole; an output size below the default picture-in-picture size runs when there is
// no picture in picture.
TEST_F(BroadcastTest, AClosedStandardOutputEndsNothing) {
  const std::string record = Path("piped.flv");
  const Ran ran = RunToEnd({"/bin/bash", "-c",
                            "set -o pipefail; '" + std::string(kProgram) +
                                "' -d 2 -s 160x120 -o '" + record + "' | true"},
                           kRunLimit);
  EXPECT_EQ(ExitCode(ran), 0) << ran.err;
  EXPECT_GT(DecodedPictures(record), 0);
}

// A stop before the first composed picture is a stop as asked: exit 0, and the snapshot that
// could not be made is said.
TEST_F(BroadcastTest, StopBeforeTheFirstPictureExitsZeroWithoutASnapshot) {
  const std::string snapshot = Path("s.png");
  const std::string said = Path("said.txt");
  const std::vector<std::string> args = Command({"--snapshot", snapshot, "-q"});
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err);
  ASSERT_GT(pid, 0);
  // As soon as the program takes SIGTERM (its handler is in place), which is before its sources
  // have started.
  EXPECT_TRUE(weblogin_test::PollUntil(
      [&] {
        const std::string status = ReadAll("/proc/" + std::to_string(pid) + "/status");
        const size_t caught = status.find("SigCgt:\t");
        return caught != std::string::npos &&
               (std::stoull(status.substr(caught + 8, 16), nullptr, 16) & (1ull << (SIGTERM - 1)));
      },
      milliseconds(10000), milliseconds(1)));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(weblogin_test::WaitProcess(pid, milliseconds(15000), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(said);
  // Where the camera was quicker than the signal, the snapshot was made instead.
  if (!std::filesystem::exists(snapshot)) {
    EXPECT_NE(ReadAll(said).find("velmora_broadcast: no snapshot: nothing was composed"),
              std::string::npos)
        << ReadAll(said);
  }
}

// Runs |args| on a pseudo-terminal to its end; everything it wrote there.
std::string RunOnTerminal(const std::vector<std::string>& args, int* exit_code) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  struct winsize size = {};
  size.ws_row = 40;
  size.ws_col = 200;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
    struct pollfd wait_for = {terminal, POLLIN, 0};
    if (poll(&wait_for, 1, 200) <= 0)
      continue;
    char buffer[4096];
    const ssize_t n = read(terminal, buffer, sizeof(buffer));
    if (n <= 0)
      break;  // EIO: the program ended and closed the terminal
    seen.append(buffer, static_cast<size_t>(n));
  }
  if (terminal >= 0)
    close(terminal);
  int status = weblogin_test::StopProcess(pid);
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return seen;
}

TEST_F(BroadcastTest, TerminalShowsAStatusLineEverySecondAndASummary) {
  int code = -1;
  const std::string seen = RunOnTerminal(
      Command({"-d", "3.5", "-o", Path("t.flv"), "--subtitle", "on a terminal"}), &code);
  EXPECT_EQ(code, 0) << seen;
  // Each status line rewrites the one before in place: "\r", clear to the end of the line, the
  // line.
  std::set<int> seconds;
  double composed_sum = 0;
  double encoded_sum = 0;
  const std::string start = "\r\x1b[K00:00:";
  for (size_t at = seen.find(start); at != std::string::npos; at = seen.find(start, at + 1)) {
    int second = -1;
    double composed = -1;
    double encoded = -1;
    char size_unit[4] = {};
    double size = -1;
    const std::string line = seen.substr(at + start.size(), seen.find('\r', at + 1) - at);
    ASSERT_EQ(std::sscanf(line.c_str(), "%2d  composed %lf/s  encoded %lf/s  rec %lf %3s", &second,
                          &composed, &encoded, &size, size_unit),
              5)
        << line;
    seconds.insert(second);
    composed_sum += composed;
    encoded_sum += encoded;
    EXPECT_GT(size, 0) << line;
  }
  EXPECT_EQ(seconds, (std::set<int>{1, 2, 3})) << seen;
  EXPECT_GT(composed_sum, 0) << seen;
  EXPECT_GT(encoded_sum, 0) << seen;
  // The summary starts on a cleared line and counts what was recorded.
  const size_t summary = seen.find("\r\x1b[Ksummary: 3.5 s,");
  EXPECT_NE(summary, std::string::npos) << seen;
  const size_t recorded = seen.find("recorded " + Path("t.flv") + ": ", summary);
  ASSERT_NE(recorded, std::string::npos) << seen;
  long long pictures = 0;
  EXPECT_EQ(std::sscanf(seen.c_str() + seen.find(", ", recorded), ", %lld pictures", &pictures), 1);
  EXPECT_GT(pictures, 0);
}

TEST_F(BroadcastTest, CtrlCEndsCleanlyWithADecodableRecording) {
  int out = -1;
  const std::string record = Path("interrupted.flv");
  const pid_t pid = weblogin_test::SpawnWithOutput(Command({"-o", record, "-q"}), &out);
  ASSERT_GT(pid, 0);
  // Interrupted mid-run: once a good part of the file is written.
  EXPECT_TRUE(weblogin_test::PollUntil(
      [&] {
        struct stat info = {};
        return stat(record.c_str(), &info) == 0 && info.st_size > 100000;
      },
      milliseconds(15000)));
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_TRUE(weblogin_test::WaitProcess(pid, milliseconds(10000), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string summary, line;
  while (weblogin_test::ReadLine(out, milliseconds(1000), &line))
    summary += line + "\n";
  close(out);
  EXPECT_NE(summary.find("stopped by a signal"), std::string::npos) << summary;
  EXPECT_GT(DecodedPictures(record), 0);
}

// The file holds the rate it declares: the camera is asked for the output rate and its pictures
// carry the times they were taken, so re-timing at the declared rate drops or repeats nothing
// and ffmpeg has nothing to warn about, even when the machine is busy.
TEST_F(BroadcastTest, RecordingHoldsTheFrameRateItDeclares) {
  const std::string record = Path("rate.flv");
  const Ran cast = RunToEnd(Command({"-r", "25", "-d", "3", "-o", record, "-q"}), kRunLimit);
  ASSERT_EQ(ExitCode(cast), 0) << cast.err;
  const Ran rate = RunToEnd({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v",
                             "-show_entries", "stream=r_frame_rate", "-of", "csv=p=0", record},
                            kRunLimit);
  EXPECT_EQ(rate.out, "25/1\n");
  const Ran retimed = RunToEnd({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "warning", "-i",
                                record, "-r", "25", "-f", "null", "-"},
                               kRunLimit);
  EXPECT_EQ(ExitCode(retimed), 0);
  EXPECT_EQ(retimed.err, "");
}

TEST_F(BroadcastTest, PublishesAndRecordsAtOnceWithPictureInPicture) {
  if (!NginxServer::Available())
    GTEST_SKIP() << "nginx with its RTMP module is not installed";
  NginxServer server;
  ASSERT_TRUE(server.Start()) << server.error_log();
  // The first URL refuses: the second takes over.
  const std::string refused =
      "rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/live/first";
  const std::string pip = SolidPicture("pip.png", {30, 200, 90});
  const std::string record = Path("both.flv");
  const std::string snapshot = Path("both.png");
  const Ran ran =
      RunToEnd(Command({"-d", "3", "-q", "-p", refused, "-p", server.Url("cast"), "-o", record,
                        "--pip-image", pip, "--no-logo", "--snapshot", snapshot}),
               kRunLimit);
  server.Stop();
  ASSERT_EQ(ExitCode(ran), 0) << ran.err;
  EXPECT_NE(ran.out.find("published to rtmp://127.0.0.1:" + std::to_string(server.port()) +
                         "/live/****: "),
            std::string::npos)
      << ran.out;
  EXPECT_GT(DecodedPictures(server.RecordPath("cast")), 0);
  EXPECT_GT(DecodedPictures(record), 0);

  // The snapshot is the composed picture: the test pattern, with the picture in picture in the
  // bottom-right corner.
  Picture composed;
  ASSERT_TRUE(Picture::LoadPng(snapshot, &composed));
  ASSERT_EQ(composed.width, 640);
  ASSERT_EQ(composed.height, 480);
  const weblogin_test::Rgb8 middle = composed.At(640 - 120, 480 - 90);
  EXPECT_NEAR(middle.r, 30, 12);
  EXPECT_NEAR(middle.g, 200, 12);
  EXPECT_NEAR(middle.b, 90, 12);
  const weblogin_test::Rgb8 top_left = composed.At(20, 100);
  EXPECT_FALSE(std::abs(top_left.g - 200) < 12 && std::abs(top_left.r - 30) < 12);
}

// rtmps from the command line: with --ca-file naming the test authority the program publishes
// through a TLS front and the server's recording decodes; without it the system's store does not
// trust the certificate, the program says so and ends with "cannot publish", the key unshown.
TEST_F(BroadcastTest, PublishesOverRtmpsWithTheCaFileItIsGiven) {
  if (!NginxServer::TlsFrontAvailable() || !TestCertificates::Available())
    GTEST_SKIP() << "nginx's stream module or certtool is not installed";
  TestCertificates certificates;
  ASSERT_TRUE(certificates.Make()) << certificates.failure;
  NginxServer server;
  ASSERT_TRUE(server.Start()) << server.error_log();
  NginxServer front;
  const int port = FreeLoopbackPort();
  front.ServeTlsFront(server.port(),
                      {{port, certificates.Certificate("right"), certificates.Key("right")}});
  ASSERT_TRUE(front.Start()) << front.error_log();
  const std::string url = "rtmps://127.0.0.1:" + std::to_string(port) + "/live/tlskey";

  const Ran trusted =
      RunToEnd(Command({"-d", "3", "-q", "-p", url, "--ca-file", certificates.ca}), kRunLimit);
  const Ran untrusted = RunToEnd(Command({"-d", "20", "-p", url}), kRunLimit);
  front.Stop();
  server.Stop();
  certificates.Remove();
  ASSERT_EQ(ExitCode(trusted), 0) << trusted.err;
  EXPECT_NE(
      trusted.out.find("published to rtmps://127.0.0.1:" + std::to_string(port) + "/live/****: "),
      std::string::npos)
      << trusted.out;
  EXPECT_GT(DecodedPictures(server.RecordPath("tlskey")), 0);
  EXPECT_EQ(ExitCode(untrusted), 3) << untrusted.err;
  EXPECT_NE(untrusted.err.find("the server's certificate is not trusted"), std::string::npos)
      << untrusted.err;
  EXPECT_EQ(untrusted.err.find("tlskey"), std::string::npos) << untrusted.err;
}

TEST_F(BroadcastTest, PreviewWindowShowsTheComposedPictureWithTheStatusUnderIt) {
  weblogin_test::XServer x_server;
  std::string error;
  ASSERT_TRUE(x_server.Start(&error)) << error;
  weblogin_test::XDisplay display;
  ASSERT_TRUE(display.Open());
  int out = -1;
  const pid_t pid = weblogin_test::SpawnWithOutput(
      Command({"--preview", "-d", "4", "-q", "--subtitle", "preview"}), &out);
  ASSERT_GT(pid, 0);
  Window window = 0;
  EXPECT_TRUE(weblogin_test::PollUntil(
      [&] { return (window = display.FindWindow(pid, 0, 0, "velmora_broadcast preview")) != 0; },
      milliseconds(15000)));
  ASSERT_NE(window, 0u);
  // Two status lines' time: pictures are flowing and the label holds a status line.
  std::this_thread::sleep_for(milliseconds(2500));
  XWindowAttributes attributes = {};
  ASSERT_TRUE(XGetWindowAttributes(display.get(), window, &attributes));
  int left = 0, top = 0;
  ASSERT_TRUE(display.Origin(window, &left, &top));
  const Picture screen = display.Screenshot();
  Picture shot;
  shot.width = attributes.width;
  shot.height = attributes.height;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x)
      shot.pixels.push_back(screen.At(left + x, top + y));
  }
  const std::string artefacts = VELMORA_ARTEFACT_DIR;
  std::filesystem::create_directories(artefacts);
  EXPECT_TRUE(shot.SavePng(artefacts + "/broadcast_preview.png"));

  int status = 0;
  EXPECT_TRUE(weblogin_test::WaitProcess(pid, milliseconds(15000), &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(out);

  // The picture: 640 x 480 of the test pattern's colour bars across the top.
  ASSERT_GE(shot.width, 640);
  ASSERT_GE(shot.height, 480 + 10);
  std::set<std::tuple<int, int, int>> colours;
  for (int x = 0; x < 640; x += 8) {
    const weblogin_test::Rgb8 pixel = shot.At(x, 100);
    colours.insert({pixel.r / 32, pixel.g / 32, pixel.b / 32});
  }
  EXPECT_GE(colours.size(), 5u);
  // The status line under it: text, so pixels unlike the label's background.
  const int label_top = shot.height - 20;
  const weblogin_test::Rgb8 background = shot.At(shot.width - 2, shot.height - 2);
  int text_pixels = 0;
  for (int y = label_top; y < shot.height; ++y) {
    for (int x = 0; x < shot.width / 2; ++x)
      text_pixels += shot.At(x, y) == background ? 0 : 1;
  }
  EXPECT_GT(text_pixels, 50);
}

}  // namespace
