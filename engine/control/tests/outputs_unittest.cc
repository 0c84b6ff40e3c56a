// Copyright the Velmora authors.
// The encoding and recording exports, end to end: a recording made through the exports from a
// fixture source plug-in, checked byte by byte at its start and decoded with ffprobe and ffmpeg;
// the argument checks and codes of StartRecord; the bit-rate and encode-size setters.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "base/utf16.h"
#include "engine/control/engine.h"
#include "engine/testing/engine_test_support.h"
#include "engine/testing/flv_file_reader.h"
#include "engine/testing/media_probe.h"
#include "engine/testing/wait_for.h"
#include "standins/fixtures/fixture_control_client.h"
#include "velmora.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The number of video tags in the recording at |path| once it holds |wanted| of them, or after
// 10 s (200 polls of 50 ms), whichever comes first.
size_t WaitForVideoTags(const std::string& path, size_t wanted) {
  size_t video_tags = 0;
  for (int i = 0; i < 200 && video_tags < wanted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    video_tags = 0;
    for (const flv_test::Tag& tag : flv_test::ParseTags(flv_test::ReadFile(path), nullptr))
      video_tags += tag.type == 9;
  }
  return video_tags;
}

// What every recording made through the exports must be: the FLV header, the 91-byte script
// tag, the AVC and AAC-LC sequence headers, then video and audio tags starting at time 0 with
// times increasing within each stream; ffprobe sees H.264 Main at the encode size and AAC, and
// ffmpeg decodes it without error.
void CheckRecording(const std::string& path, int encode_width, int encode_height) {
  std::vector<uint8_t> file = flv_test::ReadFile(path);
  ASSERT_GT(file.size(), 200u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 13),
            (std::vector<uint8_t>{0x46, 0x4C, 0x56, 0x01, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00,
                                  0x00, 0x00}));
  std::string error;
  std::vector<flv_test::Tag> tags = flv_test::ParseTags(file, &error);
  EXPECT_EQ(error, "");
  ASSERT_GE(tags.size(), 4u);
  EXPECT_EQ(tags[0].type, 18);
  EXPECT_EQ(tags[0].body.size(), 91u);
  EXPECT_EQ(tags[1].type, 9);
  EXPECT_EQ(std::vector<uint8_t>(tags[1].body.begin(), tags[1].body.begin() + 2),
            (std::vector<uint8_t>{0x17, 0x00}));
  EXPECT_EQ(tags[2].type, 8);
  EXPECT_EQ(tags[2].body, (std::vector<uint8_t>{0xAF, 0x00, 0x12, 0x10}));
  bool seen[2] = {false, false};
  uint32_t last[2] = {0, 0};
  for (size_t i = 3; i < tags.size(); ++i) {
    ASSERT_TRUE(tags[i].type == 8 || tags[i].type == 9) << "tag " << i;
    int stream = tags[i].type == 9 ? 0 : 1;
    if (!seen[stream]) {
      // One base for both streams: a first picture ahead of the sound is at 0; sound ahead of it
      // starts within a frame interval above 0 (the base goes back by whole frame intervals from
      // the first picture), and the other stream's first follows by what separated them.
      EXPECT_TRUE(i > 3 || tags[i].type == 8 || tags[i].timestamp == 0u) << "first media tag";
      EXPECT_LT(tags[i].timestamp, 1000u) << "first tag of type " << +tags[i].type;
    }
    if (seen[stream]) {
      EXPECT_GT(tags[i].timestamp, last[stream]) << "tag " << i;
    }
    seen[stream] = true;
    last[stream] = tags[i].timestamp;
  }
  EXPECT_TRUE(seen[0]);
  EXPECT_TRUE(seen[1]);

  std::string streams = media_probe::Streams(path);
  EXPECT_NE(
      streams.find("codec_name=h264\nprofile=Main\ncodec_type=video\nwidth=" +
                   std::to_string(encode_width) + "\nheight=" + std::to_string(encode_height)),
      std::string::npos)
      << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
  EXPECT_EQ(media_probe::DecodeErrors(path), "");
}

class OutputExportsTest : public EngineTest {
 protected:
  void SetUp() override {
    base_ = ::testing::TempDir() + "output_exports_" + std::to_string(getpid());
  }
  void TearDown() override {
    engine_.Terminate();
    for (const std::string& path : cleanup_)
      std::remove(path.c_str());
  }
  std::string Path(const std::string& name) {
    cleanup_.push_back(base_ + "_" + name);
    return cleanup_.back();
  }
  int32_t Recording() {
    int32_t publishing = 0, recording = 0, muted = 0;
    engine_.GetStatus(&publishing, &recording, &muted);
    return recording;
  }

  std::string base_;
  std::vector<std::string> cleanup_;
};

TEST_F(OutputExportsTest, BitRateTypesAndEncodeSize) {
  struct Case {
    bool low;
    uint32_t type;
    int32_t kbps;
  };
  const Case cases[] = {{true, 3, 420},          {false, 0, 640},  {false, 1, 880},
                        {false, 2, 1200},        {false, 3, 1500}, {false, 4, 880},
                        {false, 0xFFFFFFFF, 880}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine_.outputs().SetVideoBitRateType(c.low, c.type), c.kbps);
    EXPECT_EQ(engine_.formats().video_bitrate_kbps, c.kbps);
  }
  EXPECT_EQ(engine_.outputs().SetVideoEncodeFormat(320, 240), 320);
  EXPECT_EQ(engine_.formats().encode_width, 320);
  EXPECT_EQ(engine_.formats().encode_height, 240);
}

TEST_F(OutputExportsTest, StartRecordRefusesBadPathsAndLeavesNothingBehind) {
  engine_.outputs().StopRecord();  // nothing to stop: nothing happens
  EXPECT_EQ(Recording(), 0);

  EXPECT_EQ(engine_.outputs().StartRecord(nullptr), VELMORA_RECORD_BAD_PATH);
  const char16_t unpaired[] = {u'a', 0xD800, u'.', u'f', 0};
  EXPECT_EQ(engine_.outputs().StartRecord(unpaired), VELMORA_RECORD_BAD_PATH);
  std::u16string long_path(1023, u'x');  // 1024 bytes with the terminator
  EXPECT_EQ(engine_.outputs().StartRecord(long_path.c_str()), VELMORA_RECORD_BAD_PATH);
  EXPECT_EQ(engine_.outputs().recording(), nullptr);

  std::string missing = base_ + "_no_such_dir/out.flv";
  EXPECT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(missing).c_str()),
            VELMORA_RECORD_FILE_NOT_OPENED);
  EXPECT_EQ(engine_.outputs().StartRecord(u""), VELMORA_RECORD_FILE_NOT_OPENED);
  EXPECT_EQ(engine_.outputs().recording(), nullptr);
  EXPECT_EQ(Recording(), 0);
  EXPECT_FALSE(Exists(missing));
}

struct RecordCase {
  int encode_width, encode_height;
};

class RecordThroughExportsTest : public OutputExportsTest,
                                 public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordThroughExportsTest, RecordsAFileFfmpegDecodes) {
  const RecordCase c = GetParam();
  FixturePlugin tavlin("Tavlin.so");
  ASSERT_TRUE(tavlin.ok());
  tavlin.Reset();
  const std::string path = Path("record_" + std::to_string(c.encode_width) + ".flv");
  const std::string other = Path("second.flv");
  const std::u16string name = u"fixture_movie.mp4";
  ASSERT_EQ(engine_.adders().AddVideoTavlin(name.c_str()), 0);
  void* instance = tavlin.FindInstance(name.c_str());
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(engine_.sources().StartSource(name.c_str()));
  FixtureProducerConfig producer{0, 0, 24, 15, 4096};
  ASSERT_TRUE(tavlin.StartProducer(instance, &producer));
  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(name.c_str()), 0);
  if (c.encode_width != 480)
    engine_.outputs().SetVideoEncodeFormat(c.encode_width, c.encode_height);

  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()), VELMORA_RECORD_OK);
  EXPECT_EQ(Recording(), 1);
  // A second recording is refused and leaves the running one alone.
  EXPECT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(other).c_str()),
            VELMORA_RECORD_ALREADY_RUNNING);
  EXPECT_FALSE(Exists(other));

  // Record until a second of video is in the file (bounded).
  const size_t video_tags = WaitForVideoTags(path, 16);
  engine_.outputs().StopRecord();
  EXPECT_EQ(Recording(), 0);
  EXPECT_EQ(engine_.outputs().recording(), nullptr);
  tavlin.StopProducer(instance);
  ASSERT_GE(video_tags, 16u);

  CheckRecording(path, c.encode_width, c.encode_height);
}

INSTANTIATE_TEST_SUITE_P(EncodeSizes,
                         RecordThroughExportsTest,
                         ::testing::Values(RecordCase{480, 360}, RecordCase{320, 240}),
                         [](const ::testing::TestParamInfo<RecordCase>& info) {
                           return std::to_string(info.param.encode_width) + "x" +
                                  std::to_string(info.param.encode_height);
                         });

TEST_F(OutputExportsTest, TerminateEndsTheRecording) {
  const std::string path = Path("terminate.flv");
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()), VELMORA_RECORD_OK);
  EXPECT_EQ(Recording(), 1);
  engine_.Terminate();
  EXPECT_EQ(Recording(), 0);
  EXPECT_EQ(engine_.outputs().recording(), nullptr);
  // No pictures came: the file holds the header and the script tag.
  EXPECT_EQ(flv_test::ReadFile(path).size(), 13u + 11 + 91 + 4);
}

// Changing the global video format replaces the compositor the recording's encoders read: the
// recording ends first and its file stays whole; a new recording then runs at the new size.
TEST_F(OutputExportsTest, VideoFormatChangeEndsTheRecordingFirst) {
  FixturePlugin tavlin("Tavlin.so");
  ASSERT_TRUE(tavlin.ok());
  const std::u16string name = u"fixture_format_change.mp4";
  void* instance = StartFixtureMovie(engine_, tavlin, name);
  ASSERT_NE(instance, nullptr);
  const std::string path = Path("format_change.flv");
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()), VELMORA_RECORD_OK);
  ASSERT_GE(WaitForVideoTags(path, 2), 2u);

  engine_.SetGlobalVideoFormat(320, 240, 15);
  EXPECT_EQ(Recording(), 0);
  EXPECT_EQ(engine_.outputs().recording(), nullptr);
  std::string error;
  flv_test::ParseTags(flv_test::ReadFile(path), &error);
  EXPECT_EQ(error, "");

  ASSERT_EQ(engine_.pipeline().SetOutputBackgroundVideo(name.c_str()), 0);
  const std::string again = Path("format_change_again.flv");
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(again).c_str()), VELMORA_RECORD_OK);
  const size_t video_tags = WaitForVideoTags(again, 8);
  engine_.outputs().StopRecord();
  tavlin.StopProducer(instance);
  ASSERT_GE(video_tags, 8u);
  CheckRecording(again, 320, 240);
}

// The same through the capture plug-ins' virtual camera and microphone, when they are built.
TEST_F(OutputExportsTest, RecordsFromTheVirtualDevices) {
  std::string skip;
  if (!StartVirtualDevices(engine_, &skip)) {
    if (!skip.empty())
      GTEST_SKIP() << skip;
    return;
  }
  const std::string path = Path("virtual.flv");
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()), VELMORA_RECORD_OK);
  const size_t video_tags = WaitForVideoTags(path, 16);
  engine_.outputs().StopRecord();
  engine_.Terminate();
  ASSERT_GE(video_tags, 16u);
  CheckRecording(path, engine_.formats().encode_width, engine_.formats().encode_height);
}

// A camera faster than the output (the virtual camera delivers 30/s) into a 25/s output: the
// recording holds 25 pictures a second of its own time, and declares 25.
TEST_F(OutputExportsTest, FasterCameraIsRecordedAtTheOutputRate) {
  engine_.SetGlobalVideoFormat(320, 240, 25);
  std::string skip;
  if (!StartVirtualDevices(engine_, &skip)) {
    if (!skip.empty())
      GTEST_SKIP() << skip;
    return;
  }
  const std::string path = Path("paced.flv");
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()), VELMORA_RECORD_OK);
  WaitForVideoTags(path, 160);
  engine_.outputs().StopRecord();
  engine_.Terminate();
  std::vector<uint32_t> times;
  for (const flv_test::Tag& tag : flv_test::ParseTags(flv_test::ReadFile(path), nullptr)) {
    if (tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1)  // pictures, not the header
      times.push_back(tag.timestamp);
  }
  ASSERT_GE(times.size(), 100u);
  // Over the whole recording but its first second (the camera starting up).
  size_t first = 0;
  while (first < times.size() && times[first] < times.front() + 1000)
    ++first;
  const double seconds = (times.back() - times[first]) / 1000.0;
  ASSERT_GT(seconds, 2.0);
  EXPECT_NEAR((times.size() - 1 - first) / seconds, 25.0, 0.5);
  EXPECT_EQ(media_probe::Run("ffprobe -v error -select_streams v -show_entries "
                             "stream=r_frame_rate -of csv=p=0 '" +
                             path + "'"),
            "25/1\n");
}

size_t CountEntries(const char* folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir) != nullptr)
      ++count;
    closedir(dir);
  }
  return count;
}

// The entries of |folder| once their number has held for 100 ms (at most 2 s): helpers that
// libraries start for the life of the process (the text drawing's, after the first compositor)
// may still be opening their descriptors or starting their threads.
size_t CountSettledEntries(const char* folder) {
  size_t last = CountEntries(folder);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = CountEntries(folder);
    if (now == last)
      return now;
    last = now;
  }
  return last;
}

// Formats no encoder can open, or the FLV tags cannot describe: StartRecord refuses each with a
// creation code before anything runs; no thread, no descriptor and no file stay behind.
TEST_F(OutputExportsTest, RefusesFormatsItCannotEncode) {
  struct Case {
    const char* name;
    int32_t width, height, rate;
    int32_t sample_rate, bits, channels;
    int32_t expected;
  };
  const Case cases[] = {
      {"rate0", 480, 360, 0, 44100, 16, 2, VELMORA_RECORD_NO_VIDEO_ENCODER},
      {"rate_negative", 480, 360, -5, 44100, 16, 2, VELMORA_RECORD_NO_VIDEO_ENCODER},
      {"odd_size", 641, 481, 15, 44100, 16, 2, VELMORA_RECORD_NO_VIDEO_ENCODER},
      {"one_pixel", 1, 1, 15, 44100, 16, 2, VELMORA_RECORD_NO_VIDEO_ENCODER},
      {"audio_zero", 480, 360, 15, 0, 0, 0, VELMORA_RECORD_NO_MIXER},
      {"audio_negative", 480, 360, 15, -1, -1, -1, VELMORA_RECORD_NO_MIXER},
      {"audio_huge", 480, 360, 15, 384000, 32, 64, VELMORA_RECORD_NO_MIXER},
      {"audio_odd_rate", 480, 360, 15, 44000, 16, 2, VELMORA_RECORD_NO_AUDIO_ENCODER},
      {"audio_8_bit", 480, 360, 15, 44100, 8, 2, VELMORA_RECORD_NO_AUDIO_ENCODER},
  };
  // Libraries the compositor draws text with start threads of their own once, for the life of
  // the process: a first compositor is made before anything is counted.
  engine_.SetGlobalVideoFormat(480, 360, 0);
  EXPECT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(Path("warm_up.flv")).c_str()),
            VELMORA_RECORD_NO_VIDEO_ENCODER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.Terminate();
    engine_.SetGlobalVideoFormat(c.width, c.height, c.rate);
    engine_.SetGlobalAudioFormat(c.sample_rate, c.bits, c.channels);
    const size_t fds = CountSettledEntries("/proc/self/fd");
    const size_t threads = CountSettledEntries("/proc/self/task");
    const std::string path = Path(std::string("bad_format_") + c.name + ".flv");
    EXPECT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()), c.expected);
    EXPECT_EQ(Recording(), 0);
    EXPECT_EQ(engine_.outputs().recording(), nullptr);
    EXPECT_FALSE(Exists(path));
    // Nothing added (a text library's own helper may end meanwhile, never start).
    EXPECT_LE(CountEntries("/proc/self/fd"), fds);
    EXPECT_LE(CountEntries("/proc/self/task"), threads);
  }
  engine_.Terminate();
  engine_.SetGlobalVideoFormat(480, 360, 15);
  engine_.SetGlobalAudioFormat(44100, 16, 2);
}

// What the recording path may be: a new or regular file (followed through a symbolic link, as
// editors do); never a FIFO (which would block), a directory or a file that cannot be emptied.
TEST_F(OutputExportsTest, RecordsOnlyIntoRegularFiles) {
  const std::string fifo = Path("fifo.flv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(fifo).c_str()),
            VELMORA_RECORD_FILE_NOT_OPENED);
  EXPECT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(::testing::TempDir()).c_str()),
            VELMORA_RECORD_FILE_NOT_OPENED);
  auto read_text = [](const char* file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string before = read_text("/proc/version");
  EXPECT_EQ(engine_.outputs().StartRecord(u"/proc/version"), VELMORA_RECORD_FILE_NOT_OPENED);
  EXPECT_EQ(read_text("/proc/version"), before);
  EXPECT_EQ(Recording(), 0);

  // Through a link: the file it names is recorded into, created 0644 less the umask.
  const std::string target = Path("link_target.flv");
  const std::string link = Path("link.flv");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(link).c_str()), VELMORA_RECORD_OK);
  // The file's descriptor is close-on-exec: a child the host starts does not inherit it.
  int file_fd = -1;
  for (int fd = 0; fd < 1024 && file_fd < 0; ++fd) {
    char name[64], where[4096];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(name, where, sizeof(where) - 1);
    if (n > 0 && std::string(where, static_cast<size_t>(n)) == target)
      file_fd = fd;
  }
  ASSERT_GE(file_fd, 0);
  EXPECT_TRUE(fcntl(file_fd, F_GETFD) & FD_CLOEXEC);
  engine_.outputs().StopRecord();
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(flv_test::ReadFile(target).size(), 13u + 11 + 91 + 4);
}

// A disk that fills up mid-recording: the recording ends at its last whole tag, the status drops
// and GetRecordError says why; freeing space afterwards does not resume writing.
TEST_F(OutputExportsTest, AFullDiskEndsTheRecordingAtItsLastWholeTag) {
  char folder_template[] = "/tmp/velmora_full_disk_XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=192k") != 0) {
    rmdir(folder.c_str());
    GTEST_SKIP() << "cannot mount a small filesystem here (not root?)";
  }
  const std::string path = folder + "/full.flv";
  const std::string filler = folder + "/filler";
  {
    // Most of the space is taken up front, and handed back later.
    std::ofstream out(filler, std::ios::binary);
    std::vector<char> block(96 * 1024, 'x');
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  FixturePlugin tavlin("Tavlin.so");
  ASSERT_TRUE(tavlin.ok());
  void* instance = StartFixtureMovie(engine_, tavlin, u"fixture_full_disk.mp4");
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(engine_.outputs().StartRecord(base::UTF8ToUTF16(path).c_str()), VELMORA_RECORD_OK);

  EXPECT_TRUE(
      WaitFor([&] { return engine_.outputs().RecordError() != 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(engine_.outputs().RecordError(), ENOSPC);
  EXPECT_EQ(Recording(), 0);
  EXPECT_EQ(engine_.outputs().recording_state(), velmora::OutputState::kEnded);
  const std::vector<uint8_t> at_failure = flv_test::ReadFile(path);
  std::remove(filler.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time to write, were it to
  EXPECT_EQ(flv_test::ReadFile(path), at_failure);
  engine_.outputs().StopRecord();
  tavlin.StopProducer(instance);
  EXPECT_EQ(engine_.outputs().RecordError(), 0);
  EXPECT_EQ(engine_.outputs().recording_state(), velmora::OutputState::kIdle);

  std::string error;
  std::vector<flv_test::Tag> tags = flv_test::ParseTags(at_failure, &error);
  EXPECT_EQ(error, "");
  EXPECT_GT(tags.size(), 3u);
  EXPECT_EQ(media_probe::DecodeErrors(path), "");
  umount(folder.c_str());
  rmdir(folder.c_str());
}

// The publish goes idle -> armed (a callback registration, or no URL to start with) -> running ->
// ended (its thread reached none of the URLs; the status still says publishing) -> idle.
void OnSignal(int32_t) {}

TEST_F(OutputExportsTest, PublishStatesFromArmedToEnded) {
  using velmora::OutputState;
  velmora::Outputs& outputs = engine_.outputs();
  EXPECT_EQ(outputs.publishing_state(), OutputState::kIdle);
  outputs.RegSignalFunc(OnSignal);
  EXPECT_EQ(outputs.publishing_state(), OutputState::kArmed);
  EXPECT_EQ(outputs.StartPublish(), VELMORA_PUBLISH_OK);  // no URL: stays armed
  EXPECT_EQ(outputs.publishing_state(), OutputState::kArmed);
  outputs.StopPublish();
  EXPECT_EQ(outputs.publishing_state(), OutputState::kIdle);

  // A port nothing listens on: one round of attempts, then the publisher gives up.
  ASSERT_TRUE(outputs.SetRtmpPublishUrl(u"rtmp://127.0.0.1:1/live/none", nullptr, nullptr));
  ASSERT_EQ(outputs.StartPublish(), VELMORA_PUBLISH_OK);
  EXPECT_NE(outputs.publishing_state(), OutputState::kIdle);
  EXPECT_TRUE(WaitFor([&] { return outputs.publishing_state() == OutputState::kEnded; }));
  int32_t publishing = 0;
  engine_.GetStatus(&publishing, nullptr, nullptr);
  EXPECT_EQ(publishing, 1);
  EXPECT_EQ(outputs.StartPublish(), VELMORA_PUBLISH_OK);  // goes on untouched
  EXPECT_EQ(outputs.publishing_state(), OutputState::kEnded);
  outputs.StopPublish();
  EXPECT_EQ(outputs.publishing_state(), OutputState::kIdle);
}

}  // namespace

namespace {

void KeepLogLine(int /*level*/, const char* /*component*/, const char* message, void* user) {
  static_cast<std::string*>(user)->append(message).append("\n");
}

TEST_F(OutputExportsTest, SettersTakeTheirRangesAndRefuseTheRest) {
  velmora::Outputs& outputs = engine_.outputs();
  const velmora::EngineFormats& formats = engine_.formats();
  EXPECT_EQ(formats.audio_bitrate_kbps, 32);
  EXPECT_EQ(formats.record_crf, 20);
  struct Case {
    int64_t value;
    int32_t code;
  };
  const Case video[] = {{99, -1}, {100, 0}, {3000, 0}, {50000, 0}, {50001, -1}, {0, -1}};
  for (const Case& c : video) {
    const int32_t before = formats.video_bitrate_kbps;
    EXPECT_EQ(outputs.SetVideoBitRateKbps(static_cast<uint32_t>(c.value)), c.code) << c.value;
    EXPECT_EQ(formats.video_bitrate_kbps, c.code == 0 ? c.value : before) << c.value;
  }
  const Case audio[] = {{15, -1}, {16, 0}, {128, 0}, {320, 0}, {321, -1}, {0xFFFFFFFF, -1}};
  for (const Case& c : audio) {
    const int32_t before = formats.audio_bitrate_kbps;
    EXPECT_EQ(outputs.SetAudioBitRateKbps(static_cast<uint32_t>(c.value)), c.code) << c.value;
    EXPECT_EQ(formats.audio_bitrate_kbps, c.code == 0 ? c.value : before) << c.value;
  }
  const Case quality[] = {{-1, -1}, {0, 0}, {30, 0}, {51, 0}, {52, -1}};
  for (const Case& c : quality) {
    const int32_t before = formats.record_crf;
    EXPECT_EQ(outputs.SetRecordQuality(static_cast<int32_t>(c.value)), c.code) << c.value;
    EXPECT_EQ(formats.record_crf, c.code == 0 ? c.value : before) << c.value;
  }

  const std::string bundle = Path("ca.pem");
  std::ofstream(bundle) << "-----BEGIN CERTIFICATE-----\n";
  EXPECT_EQ(outputs.SetTlsCaFile(base::UTF8ToUTF16(bundle).c_str()), VELMORA_SETTING_OK);
  EXPECT_EQ(outputs.tls_ca_file(), bundle);
  const char16_t unpaired[] = {u'a', 0xD800, 0};
  EXPECT_EQ(outputs.SetTlsCaFile(unpaired), VELMORA_SETTING_BAD_PATH);
  EXPECT_EQ(outputs.SetTlsCaFile(u""), VELMORA_SETTING_BAD_PATH);
  EXPECT_EQ(outputs.SetTlsCaFile(base::UTF8ToUTF16(base_ + "_missing.pem").c_str()),
            VELMORA_SETTING_UNREADABLE);
  EXPECT_EQ(outputs.SetTlsCaFile(u"/tmp"), VELMORA_SETTING_UNREADABLE);
  EXPECT_EQ(outputs.tls_ca_file(), bundle);  // refusals change nothing
  EXPECT_EQ(outputs.SetTlsCaFile(nullptr), VELMORA_SETTING_OK);
  EXPECT_EQ(outputs.tls_ca_file(), "");
}

TEST_F(OutputExportsTest, MalformedPublishUrlsAreRefusedBeforeAnythingStarts) {
  velmora::Outputs& outputs = engine_.outputs();
  const char16_t* cases[][2] = {
      {u"127.0.0.1/live/secretkey", u"no scheme"},
      {u"http://127.0.0.1/live/secretkey", u"unknown scheme"},
      {u"rtmp:///live/secretkey", u"no host"},
      {u"rtmp://127.0.0.1/live", u"no stream name"},
      {u"rtmp://127.0.0.1:70000/live/secretkey", u"port"},
      {u"srt://127.0.0.1?passphrase=secretkey", u"no port"},
  };
  for (const auto& c : cases) {
    const std::string url = base::UTF16ToUTF8(c[0]);
    SCOPED_TRACE(url);
    std::string log;
    base::SetLogSink(KeepLogLine, &log);
    ASSERT_TRUE(outputs.SetRtmpPublishUrl(u"rtmp://127.0.0.1:1/live/good", c[0], nullptr));
    EXPECT_EQ(outputs.StartPublish(), VELMORA_PUBLISH_BAD_ADDRESS);
    base::SetLogSink(nullptr, nullptr);
    EXPECT_EQ(outputs.publishing_state(), velmora::OutputState::kIdle);
    EXPECT_EQ(engine_.pipeline().compositor(), nullptr);
    EXPECT_NE(log.find(base::UTF16ToUTF8(c[1])), std::string::npos) << log;
    EXPECT_EQ(log.find("secretkey"), std::string::npos) << log;
  }
  EXPECT_STREQ(VelmoraResultText("StartPublish", VELMORA_PUBLISH_BAD_ADDRESS),
               "a URL of the list is malformed; the log says which and why (nothing was started)");
}

}  // namespace
