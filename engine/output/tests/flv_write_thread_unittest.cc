// Copyright the Velmora authors.
// The recorder's file: header, script tag, sequence headers at time 0, per-stream bases, skipped
// packets, and what happens without a file.

#include "engine/output/flv_write_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/flv_file_reader.h"
#include "engine/testing/wait_for.h"

namespace {

const uint8_t kSps[] = {0x67, 0x4D, 0x40, 0x1E, 0x9A};
const uint8_t kPps[] = {0x68, 0xEE, 0x3C};

class FlvWriteThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "flv_write_" + std::to_string(getpid()) + ".flv";
    recorder_ = std::make_unique<CFlvWriteThread>();
    recorder_->SetVideoInfo(480, 360, 15);
    recorder_->SetAudioInfo(44100, 16, 2, false, false);
  }
  void TearDown() override {
    recorder_.reset();
    std::remove(path_.c_str());
  }

  void Push(bool video, uint32_t t, int size, bool key = false) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + kMediaPacketHeadroom,
                               static_cast<uint8_t>(t));
    MediaPacket packet{bytes.data() + kMediaPacketHeadroom, size, kMediaPacketHeadroom, false};
    ASSERT_TRUE(video ? recorder_->PushVideoPacket(packet, t, key)
                      : recorder_->PushAudioPacket(packet, t));
  }

  // Runs the recorder until the file holds |count| tags (bounded), then stops it and closes the
  // file.
  std::vector<flv_test::Tag> RecordUntil(size_t count, std::vector<uint8_t>* file) {
    recorder_->Start();
    std::vector<flv_test::Tag> tags;
    for (int i = 0; i < 300; ++i) {
      *file = flv_test::ReadFile(path_);
      tags = flv_test::ParseTags(*file, nullptr);
      if (tags.size() >= count)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WaitFor(
        [&] { return recorder_->VideoQueueDepth() == 0 && recorder_->AudioQueueDepth() == 0; }));
    recorder_->Stop();
    recorder_->Join();
    recorder_.reset();
    *file = flv_test::ReadFile(path_);
    std::string error;
    tags = flv_test::ParseTags(*file, &error);
    EXPECT_EQ(error, "");
    return tags;
  }

  std::string path_;
  std::unique_ptr<CFlvWriteThread> recorder_;
};

TEST_F(FlvWriteThreadTest, WritesHeadersThenTagsOnOneBaseForBothStreams) {
  ASSERT_TRUE(recorder_->OpenFile(path_));
  recorder_->SetAvcHeaders(kSps, 5, kPps, 3);
  Push(true, 5000, 30, true);
  Push(true, 5066, 20);
  Push(false, 5100, 10);  // the first audio block is later than the first picture
  Push(false, 5123, 10);
  std::vector<uint8_t> file;
  std::vector<flv_test::Tag> tags = RecordUntil(7, &file);

  ASSERT_GE(file.size(), 13u + 11 + 91 + 4);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 13),
            (std::vector<uint8_t>{0x46, 0x4C, 0x56, 0x01, 0x05, 0, 0, 0, 0x09, 0, 0, 0, 0}));
  // Script tag: data size 91, followed by previous tag size 102.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 13, file.begin() + 24),
            (std::vector<uint8_t>{0x12, 0x00, 0x00, 0x5B, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(flv_test::Be(file.data() + 13 + 11 + 91, 4), 102u);

  ASSERT_EQ(tags.size(), 7u);
  EXPECT_EQ(tags[1].type, 9);
  EXPECT_EQ(tags[1].timestamp, 0u);
  EXPECT_EQ(tags[1].body, (std::vector<uint8_t>{0x17, 0,    0,    0, 0, 1,    0x4D, 0x40,
                                                0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x4D, 0x40,
                                                0x1E, 0x9A, 1,    0, 3, 0x68, 0xEE, 0x3C}));
  EXPECT_EQ(tags[2].type, 8);
  EXPECT_EQ(tags[2].body, (std::vector<uint8_t>{0xAF, 0x00, 0x12, 0x10}));
  // In time order, on one base (the first picture): the sound's 100 ms lead-in is kept.
  std::vector<std::pair<int, uint32_t>> media;
  for (size_t i = 3; i < tags.size(); ++i)
    media.push_back({tags[i].type, tags[i].timestamp});
  EXPECT_EQ(media, (std::vector<std::pair<int, uint32_t>>{{9, 0}, {9, 66}, {8, 100}, {8, 123}}));
  EXPECT_EQ(tags[3].body.size(), 35u);
  EXPECT_EQ(std::vector<uint8_t>(tags[3].body.begin(), tags[3].body.begin() + 6),
            (std::vector<uint8_t>{0x17, 1, 0, 0, 0, static_cast<uint8_t>(5000 & 0xFF)}));
  EXPECT_EQ(tags[4].body[0], 0x27);
  EXPECT_EQ(std::vector<uint8_t>(tags[5].body.begin(), tags[5].body.begin() + 2),
            (std::vector<uint8_t>{0xAF, 0x01}));
}

TEST_F(FlvWriteThreadTest, StopBeforeSpsLeavesHeaderAndScriptOnly) {
  ASSERT_TRUE(recorder_->OpenFile(path_));
  Push(true, 100, 10, true);
  recorder_->Start();
  // The header block is written at once; the loop then waits for an SPS that never comes.
  ASSERT_TRUE(WaitFor([&] { return recorder_->bytes_written() == 13u + 11 + 91 + 4; }));
  recorder_->Stop();
  recorder_->Join();
  recorder_.reset();
  EXPECT_EQ(flv_test::ReadFile(path_).size(), 13u + 11 + 91 + 4);
}

TEST_F(FlvWriteThreadTest, PacketOlderThanTheBaseIsSkippedWithoutStoppingTheRecording) {
  ASSERT_TRUE(recorder_->OpenFile(path_));
  recorder_->SetAvcHeaders(kSps, 5, kPps, 3);
  Push(true, 1000, 10, true);
  Push(true, 900, 10);  // older than the recording's base: skipped
  Push(true, 1100, 10);
  Push(true, 1200, 10);
  std::vector<uint8_t> file;
  std::vector<flv_test::Tag> tags = RecordUntil(6, &file);
  ASSERT_EQ(tags.size(), 6u);
  EXPECT_EQ(tags[3].timestamp, 0u);
  EXPECT_EQ(tags[4].timestamp, 100u);
  EXPECT_EQ(tags[5].timestamp, 200u);
}

TEST_F(FlvWriteThreadTest, LargeTimestampsUseTheExtendedByte) {
  ASSERT_TRUE(recorder_->OpenFile(path_));
  recorder_->SetAvcHeaders(kSps, 5, kPps, 3);
  Push(true, 1, 10, true);
  Push(true, 0x01000005, 10);
  std::vector<uint8_t> file;
  std::vector<flv_test::Tag> tags = RecordUntil(5, &file);
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(tags[4].timestamp, 0x01000004u);
}

TEST_F(FlvWriteThreadTest, OpenFileFailsForAPathThatCannotBeCreated) {
  EXPECT_FALSE(recorder_->OpenFile(""));
  EXPECT_FALSE(recorder_->OpenFile(::testing::TempDir() + "no_such_dir_" +
                                   std::to_string(getpid()) + "/x.flv"));
  // Without a file the recorder still runs its loop and writes nothing.
  recorder_->SetAvcHeaders(kSps, 5, kPps, 3);
  Push(true, 1, 10, true);
  recorder_->Start();
  EXPECT_TRUE(WaitFor([&] { return recorder_->VideoQueueDepth() == 0; }));
  recorder_->Stop();
  recorder_->Join();
  EXPECT_EQ(recorder_->VideoQueueDepth(), 0);
}

// Keeps what it is given in memory and fails every write that would pass byte |fail_at|, as a
// disk that fills up there would.
class FailingWriter : public IByteWriter {
 public:
  FailingWriter(std::vector<uint8_t>* bytes, size_t fail_at) : bytes_(bytes), fail_at_(fail_at) {}
  bool Write(const void* data, size_t size) override {
    const auto* in = static_cast<const uint8_t*>(data);
    size_t room = fail_at_ > bytes_->size() ? fail_at_ - bytes_->size() : 0;
    bytes_->insert(bytes_->end(), in, in + std::min(room, size));  // a torn write
    if (size > room) {
      error_ = 28;  // ENOSPC
      return false;
    }
    return true;
  }
  bool Flush() override { return true; }
  bool Truncate(uint64_t size) override {
    bytes_->resize(static_cast<size_t>(size));
    return true;
  }
  int last_error() const override { return error_; }

 private:
  std::vector<uint8_t>* bytes_;
  size_t fail_at_;
  int error_ = 0;
};

TEST_F(FlvWriteThreadTest, AFailedWriteEndsTheFileAtTheLastWholeTag) {
  std::vector<uint8_t> bytes;
  // Header block (13 + 11 + 91 + 4) and the two sequence headers fit; the first media tag tears.
  const size_t fail_at = 13 + 11 + 91 + 4 + 11 + 16 + 5 + 3 + 4 + 11 + 4 + 4 + 40;
  recorder_->SetWriter(std::make_unique<FailingWriter>(&bytes, fail_at));
  recorder_->SetAvcHeaders(kSps, 5, kPps, 3);
  for (uint32_t t = 1; t <= 5; ++t)
    Push(true, t * 66, 100, t == 1);
  recorder_->Start();
  for (int i = 0; i < 400 && !recorder_->write_failed(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(recorder_->write_failed());
  EXPECT_EQ(recorder_->write_error(), 28);
  // Later packets (space may have come back) are not written after the cut.
  Push(true, 400, 10);
  Push(false, 400, 10);
  for (int i = 0; i < 400 && (recorder_->VideoQueueDepth() > 0 || recorder_->AudioQueueDepth() > 0);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  recorder_->Stop();
  recorder_->Join();

  std::string error;
  std::vector<flv_test::Tag> tags = flv_test::ParseTags(bytes, &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(tags.size(), 3u);  // script, AVC and AAC sequence headers: every one whole
  EXPECT_EQ(bytes.size(), recorder_->bytes_written());
  EXPECT_LT(bytes.size(), fail_at);
}

}  // namespace
