// Copyright the Velmora authors.
// Hostile files through every input: damaged, oversized and odd files (make_hostile_files.py
// writes them at test time, with good ones as controls) given to every input of the broadcast
// program (--pip-image, --effect, --pip-media, --lyrics) and to every file-taking export of the
// picture and media plug-ins (plugin_file_runner). Each run is a process of its own under a time
// bound and, in plain builds, a 3 GiB address space (setrlimit), so that a fault shows as a
// refusal or a figure rather than a machine out of memory; its peak resident memory is measured.
//
// What is checked is what a person gets: every run returns within its bound, is not killed and
// stays under 300 MB resident; it refuses, naming the file and the problem, or it plays; and the
// recording of every run decodes. Sanitizer builds need a large address space and run several
// times slower: there the address space is not limited, and the bounds on time and on peak
// memory (which then holds the sanitizer's shadow and quarantine) are scaled.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/hostile/bounded_run.h"

namespace {

using hostile_test::BoundedRun;
using hostile_test::ReadWholeFile;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Each file-taking call gets the bound: a plug-in run makes up to three (CreateInstance, then
// AddSourceFile and SetPlayingFile on an instance made from a good file).
constexpr auto kBound = std::chrono::milliseconds(kSanitized ? 40000 : 10000);
// A run that plays goes on this long; sanitizer builds compose their first pictures later.
constexpr const char* kPlaySeconds = kSanitized ? "3" : "1";
constexpr const char* kPlaySecondsOnALoadedMachine = kSanitized ? "10" : "5";
constexpr long kPeakLimitKb = kSanitized ? 1200 * 1000 : 300 * 1000;
constexpr uint64_t kAddressSpace = kSanitized ? 0 : uint64_t{3} << 30;

// The corpus, made once per version of the script and shared by every test process (ctest may
// run them at once: one maker at a time, under a lock).
const std::string& Corpus() {
  static const std::string folder = [] {
    const std::string root = VELMORA_HOSTILE_CORPUS;
    const std::string script = ReadWholeFile(VELMORA_HOSTILE_SCRIPT);
    const int lock = open((root + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    flock(lock, LOCK_EX);
    if (ReadWholeFile(root + "/made-by") != script) {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
      std::filesystem::create_directories(root);
      const std::string command =
          "python3 '" + std::string(VELMORA_HOSTILE_SCRIPT) + "' '" + root + "'";
      if (std::system(command.c_str()) == 0)
        std::ofstream(root + "/made-by", std::ios::binary) << script;
    }
    flock(lock, LOCK_UN);
    close(lock);
    return root;
  }();
  return folder;
}

std::string CorpusFile(const std::string& name) {
  return Corpus() + "/" + name;
}

// What a consumer of a file does with it: plays it (perhaps saying something about it), or
// refuses it with |words| in the reason.
struct Expect {
  bool plays = true;
  const char* words = "";
};
constexpr Expect Plays(const char* words = "") {
  return {true, words};
}
constexpr Expect Refused(const char* words) {
  return {false, words};
}

constexpr char kFifo[] = "not a regular file (a FIFO)";
constexpr char kFolder[] = "not a regular file (a folder)";
constexpr char kDevice[] = "not a regular file (a device)";

// Pictures: as a still picture (--pip-image, Quilla.so) and as an effect (--effect, Mervex.so).
struct PictureRow {
  const char* file;
  Expect still;
  Expect effect;
};
const PictureRow kPictures[] = {
    {"good.png", Plays(), Plays()},
    {"good.jpg", Plays(), Plays()},
    {"good.gif", Plays(), Plays()},
    {"anim.apng", Plays(), Plays()},
    {"frames300.apng", Plays(), Plays()},
    {"sequence/spark_000.png", Plays(), Plays()},
    {"uhd.apng", Plays(), Refused("over the 128 MiB a source may hold")},
    {"frames100.gif", Plays(), Plays()},
    {"frames40.webp", Refused("40 frames of 1280x720 (all decoded at once) would hold"),
     Refused("40 frames of 1280x720 (all decoded at once) would hold")},
    {"damaged.apng", Plays(), Plays()},
    {"huge_header.png", Refused("65535x65535"), Refused("65535x65535")},
    {"big_8192.png", Refused("8192x8192"), Refused("8192x8192")},
    {"huge_header.gif", Refused("65535x65535"), Refused("65535x65535")},
    {"huge_header.bmp", Refused("30000x30000"), Refused("30000x30000")},
    {"cut30.png", Refused("does not decode whole"), Refused("does not decode whole")},
    {"crc.png", Refused("does not decode whole"), Refused("does not decode whole")},
    {"cut30.jpg", Refused("cut short"), Refused("cut short")},
    {"cut30.bmp", Refused("rows decode"), Refused("rows decode")},
    // The first image is whole: a still shows it, an effect plays the frames that are whole.
    {"cut50.gif", Plays(), Plays()},
    {"empty.png", Refused("format"), Refused("format")},
    {"text.png", Refused("format"), Refused("format")},
    {"fifo.png", Refused(kFifo), Refused(kFifo)},
    {"fifo.gif", Refused(kFifo), Refused(kFifo)},
    {"folder.png", Refused(kFolder), Refused(kFolder)},
    {"zero.png", Refused(kDevice), Refused(kDevice)},
};

// Media: as the picture in picture (--pip-media), and through Tavlin.so (media), Dorvine.so
// (music) and Ysolde.so (sound effects).
struct MediaRow {
  const char* file;
  Expect pip;
  Expect media;
  Expect music;
  Expect sound_effect;
};
const MediaRow kMedia[] = {
    {"good.webm", Plays(), Plays(), Plays(), Plays()},
    {"good.wav", Refused("it has no picture"), Plays(), Plays(), Plays()},
    {"cut50.mp4", Plays(), Plays(), Plays(), Plays()},
    // GStreamer's decoder reports this one's failure, or lets the opening time run out.
    {"cut1.webm", Refused("cannot open"), Refused("cannot open"), Refused(""), Refused("")},
    {"cut1.wav", Refused("it has no picture"), Plays(), Plays(), Plays()},
    {"damaged.webm", Refused("type"), Refused("type"), Refused("type"), Refused("type")},
    {"text.webm", Refused("text file"), Refused("text file"), Refused("text file"),
     Refused("text file")},
    {"fifo.webm", Refused(kFifo), Refused(kFifo), Refused(kFifo), Refused(kFifo)},
    {"fifo.wav", Refused(kFifo), Refused(kFifo), Refused(kFifo), Refused(kFifo)},
    {"folder.webm", Refused(kFolder), Refused(kFolder), Refused(kFolder), Refused(kFolder)},
    {"zero.webm", Refused(kDevice), Refused(kDevice), Refused(kDevice), Refused(kDevice)},
};

struct LyricsRow {
  const char* file;
  Expect lyrics;
};
const LyricsRow kLyrics[] = {
    {"good.lrc", Plays()},          {"nul.lrc", Refused("line 2: a NUL byte at column 14")},
    {"junk.lrc", Refused("line ")}, {"big.lrc", Refused("larger than 4 MiB (50.0 MB)")},
    {"fifo.lrc", Refused(kFifo)},   {"folder.lrc", Refused(kFolder)},
    {"zero.lrc", Refused(kDevice)},
};

// One run: a file through one consumer.
struct Case {
  std::string consumer;  // a program option ("--effect") or a plug-in file ("Mervex.so")
  std::string file;
  std::string control;  // plug-ins: a good file of the same kind, for the file-list exports
  Expect expect;
};

std::vector<Case> ProgramCases() {
  std::vector<Case> cases;
  for (const PictureRow& row : kPictures) {
    cases.push_back({"--pip-image", row.file, "", row.still});
    cases.push_back({"--effect", row.file, "", row.effect});
  }
  for (const MediaRow& row : kMedia)
    cases.push_back({"--pip-media", row.file, "", row.pip});
  for (const LyricsRow& row : kLyrics)
    cases.push_back({"--lyrics", row.file, "", row.lyrics});
  return cases;
}

std::vector<Case> PluginCases() {
  std::vector<Case> cases;
  for (const PictureRow& row : kPictures) {
    cases.push_back({"Quilla.so", row.file, "good.png", row.still});
    cases.push_back({"Mervex.so", row.file, "good.gif", row.effect});
  }
  for (const MediaRow& row : kMedia) {
    cases.push_back({"Tavlin.so", row.file, "", row.media});
    cases.push_back({"Dorvine.so", row.file, "good.wav", row.music});
    cases.push_back({"Ysolde.so", row.file, "good.wav", row.sound_effect});
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.consumer << " " << c.file;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.consumer + "_" + info.param.file;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  }
  return name;
}

class HostileInputTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    setenv("VELMORA_VIRTUAL_DEVICES", "1", 1);
    unsetenv("VELMORA_LOG");
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora_hostile_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    ASSERT_FALSE(ReadWholeFile(Corpus() + "/made-by").empty()) << "the corpus was not made";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // Runs |argv|, which makes |calls| file-taking calls, bounded, and checks the bounds; prints the
  // figures.
  BoundedRun Run(const std::vector<std::string>& argv, int calls = 1) {
    const auto bound = kBound * calls;
    const BoundedRun run = hostile_test::RunBounded(argv, scratch_, bound, kAddressSpace);
    std::printf("[ figures  ] %s %s: %.2f s, peak %ld MB, exit %d\n", GetParam().consumer.c_str(),
                GetParam().file.c_str(), run.seconds, run.peak_kb / 1000, run.exit_code);
    EXPECT_TRUE(run.in_time) << "still running after " << bound.count() << " ms\n" << run.err;
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal << "\n" << run.err;
    EXPECT_LE(run.peak_kb, kPeakLimitKb) << run.err;
    // A sanitizer's report ends a run with exit code 1, which a refusal shares: read it instead.
    for (const char* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(run.err.find(report), std::string::npos) << run.err;
    return run;
  }

  std::string scratch_;
};

// Video pictures ffprobe decodes in |path|; -1 when it reports an error, which goes to |why|.
int DecodedPictures(const std::string& path, const std::string& scratch, std::string* why) {
  const BoundedRun probe = hostile_test::RunBounded(
      {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
       "stream=nb_read_frames", "-of", "csv=p=0", path},
      scratch, std::chrono::seconds(60), 0);
  if (probe.exit_code != 0 || !probe.err.empty()) {
    *why = "ffprobe exit " + std::to_string(probe.exit_code) + ": " + probe.err;
    return -1;
  }
  return std::atoi(probe.out.c_str());
}

using ProgramInputTest = HostileInputTest;

TEST_P(ProgramInputTest, RefusesWithTheFileAndTheProblemOrPlays) {
  const Case& c = GetParam();
  const std::string file = CorpusFile(c.file);
  const std::string recording = scratch_ + "/show.flv";
  BoundedRun run =
      Run({VELMORA_BROADCAST_PROGRAM, "-o", recording, "-d", kPlaySeconds, "-q", c.consumer, file});
  // The duration counts from the start, not from the first picture: a machine too loaded to
  // compose and encode one within the short run (the summary says the recording holds none) gets
  // one longer run before the recording is judged.
  if (c.expect.plays && run.exit_code == 0 && run.out.find(", 0 pictures\n") != std::string::npos) {
    run = Run({VELMORA_BROADCAST_PROGRAM, "-o", recording, "-d", kPlaySecondsOnALoadedMachine, "-q",
               c.consumer, file});
  }
  if (c.expect.plays) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string why;
    EXPECT_GT(DecodedPictures(recording, scratch_, &why), 0)
        << "the recording does not decode: " << why << "\n"
        << run.out;
  } else {
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(file), std::string::npos) << "the refusal does not name the file\n"
                                                     << run.err;
    if (std::filesystem::exists(recording)) {
      std::string why;
      EXPECT_GE(DecodedPictures(recording, scratch_, &why), 0)
          << "the recording does not decode: " << why;
    }
  }
  EXPECT_NE(run.err.find(c.expect.words), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Files, ProgramInputTest, ::testing::ValuesIn(ProgramCases()), CaseName);

using PluginExportTest = HostileInputTest;

TEST_P(PluginExportTest, RefusesWithTheFileAndTheProblemOrPlays) {
  const Case& c = GetParam();
  const std::string file = CorpusFile(c.file);
  const std::string control = c.control.empty() ? file : CorpusFile(c.control);
  const BoundedRun run =
      Run({VELMORA_PLUGIN_RUNNER, c.consumer, file, control}, c.control.empty() ? 1 : 3);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  int created = -1;
  int delivered = -1;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "create %d delivered %d", &created, &delivered), 2)
      << run.out << run.err;
  if (c.expect.plays) {
    EXPECT_EQ(created, 1) << run.err;
    EXPECT_GT(delivered, 0) << run.err;
  } else {
    EXPECT_EQ(created, 0) << run.err;
    EXPECT_NE(run.err.find(file), std::string::npos) << "the refusal does not name the file\n"
                                                     << run.err;
    // A still picture refused by the file-list exports is never shown in place of the good one.
    if (c.consumer == "Quilla.so") {
      EXPECT_NE(run.out.find("add playing " + control + " delivered"), std::string::npos)
          << run.out;
    }
  }
  EXPECT_NE(run.err.find(c.expect.words), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Files, PluginExportTest, ::testing::ValuesIn(PluginCases()), CaseName);

}  // namespace
