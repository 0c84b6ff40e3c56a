// Copyright the Velmora authors.
// The shared output half: pooled queues and the time-ordered merge of the send loop.

#include "engine/output/output_thread.h"
#include "engine/testing/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the loop sends, as "v<time>" / "a<time>" / "meta" / "avc" / "aac".
class RecordingOutput : public COutputThread {
 public:
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_;
  }
  std::vector<int> Signals() {
    std::lock_guard<std::mutex> guard(mutex_);
    return signals_;
  }
  // Waits (bounded) until |count| sends were made.
  bool WaitForSends(size_t count) {
    for (int i = 0; i < 400; ++i) {
      if (Sent().size() >= count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::atomic<bool> fail_next_video_{false};
  // The next LinkAlive answers false.
  std::atomic<bool> dead_link_{false};
  using COutputThread::QueueEntry;
  using COutputThread::TakeAudio;
  using COutputThread::TakeVideo;

 protected:
  void Run() override { SendLoop(); }
  int SendVideo(const MediaPacket& packet, uint32_t t, bool key) override {
    if (fail_next_video_.exchange(false)) {
      Log("fail" + std::to_string(t));
      return 0;
    }
    Log("v" + std::to_string(t) + (key ? "k" : "") + ":" + std::to_string(packet.size));
    return 1;
  }
  int SendAudio(const MediaPacket&, uint32_t t) override {
    Log("a" + std::to_string(t));
    return 1;
  }
  int SendMetadata() override {
    Log("meta");
    return 1;
  }
  int SendAvcSequenceHeader() override {
    Log("avc");
    return 1;
  }
  int SendAacSequenceHeader() override {
    Log("aac");
    return 1;
  }
  bool Reconnect() override {
    Log("reconnect");
    return true;
  }
  bool LinkAlive() override { return !dead_link_.exchange(false); }
  void ReportSignal(int32_t value) override {
    std::lock_guard<std::mutex> guard(mutex_);
    signals_.push_back(value);
  }

 private:
  void Log(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex_);
    sent_.push_back(what);
  }
  std::mutex mutex_;
  std::vector<std::string> sent_;
  std::vector<int> signals_;
};

MediaPacket Packet(std::vector<uint8_t>* storage, int size) {
  storage->assign(static_cast<size_t>(size) + kMediaPacketHeadroom, 0x5A);
  return MediaPacket{storage->data() + kMediaPacketHeadroom, size, kMediaPacketHeadroom, false};
}

const uint8_t kSps[] = {0x67, 0x4D, 0x40, 0x1E};
const uint8_t kPps[] = {0x68, 0xEE};

TEST(RtmpProcessThreadQueueTest, RefusesPastThirtyAndReusesFreedBuffers) {
  RecordingOutput output;
  output.SetVideoInfo(16, 16, 15);  // buffers of 16 x 16 x 3 + 20 bytes
  std::vector<uint8_t> storage;
  MediaPacket packet = Packet(&storage, 100);
  for (int i = 0; i < COutputThread::kMaxQueuedPackets; ++i)
    ASSERT_TRUE(output.PushVideoPacket(packet, 1000 + i, i == 0));
  EXPECT_FALSE(output.PushVideoPacket(packet, 2000, false));
  EXPECT_EQ(output.VideoQueueDepth(), 30);

  // A freed buffer is reused even though the queue is at its limit again afterwards.
  RecordingOutput::QueueEntry entry;
  ASSERT_TRUE(output.TakeVideo(&entry));
  EXPECT_EQ(entry.timestamp, 1000u);
  EXPECT_TRUE(entry.key_frame);
  EXPECT_EQ(entry.size, 100);
  EXPECT_EQ(entry.packet().data[0], 0x5A);
  EXPECT_EQ(entry.packet().headroom, kMediaPacketHeadroom);
  ASSERT_TRUE(output.PushVideoPacket(packet, 2001, false));  // allocates: 29 queued
  EXPECT_FALSE(output.PushVideoPacket(packet, 2002, false));
}

TEST(RtmpProcessThreadQueueTest, OversizedPacketIsKeptWhole) {
  RecordingOutput output;
  output.SetVideoInfo(4, 4, 15);  // a tiny picture: the packet below is far larger
  output.SetAudioInfo(44100, 16, 2, false, false);
  std::vector<uint8_t> big(5000 + kMediaPacketHeadroom);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i * 7);
  MediaPacket packet{big.data() + kMediaPacketHeadroom, 5000, kMediaPacketHeadroom, false};
  ASSERT_TRUE(output.PushVideoPacket(packet, 1, true));
  ASSERT_TRUE(output.PushAudioPacket(packet, 1));
  RecordingOutput::QueueEntry video, audio;
  ASSERT_TRUE(output.TakeVideo(&video));
  ASSERT_TRUE(output.TakeAudio(&audio));
  for (RecordingOutput::QueueEntry* entry : {&video, &audio}) {
    ASSERT_EQ(entry->size, 5000);
    ASSERT_GE(entry->buffer.size(), 5000u + kMediaPacketHeadroom);
    EXPECT_TRUE(std::equal(packet.data, packet.data + 5000, entry->packet().data));
  }
  MediaPacket empty{nullptr, 0, 0, false};
  EXPECT_FALSE(output.PushVideoPacket(empty, 1, false));
}

// Runs the loop over queues filled before it starts and returns the sends after the headers.
std::vector<std::string> Merge(const std::vector<uint32_t>& video,
                               const std::vector<uint32_t>& audio,
                               bool muted = false) {
  RecordingOutput output;
  output.SetVideoInfo(16, 16, 15);
  output.SetAudioInfo(44100, 16, 2, false, false);
  output.SetAvcHeaders(kSps, 4, kPps, 2);
  output.SetMute(muted);
  std::vector<uint8_t> storage;
  MediaPacket packet = Packet(&storage, 1);
  for (uint32_t t : video)
    EXPECT_TRUE(output.PushVideoPacket(packet, t, false));
  for (uint32_t t : audio)
    EXPECT_TRUE(output.PushAudioPacket(packet, t));
  size_t expected = 3 + video.size() + (muted ? 0 : audio.size());
  output.Start();
  EXPECT_TRUE(output.WaitForSends(expected));
  // Nothing is left to send once both queues are empty and every entry went out.
  EXPECT_TRUE(
      WaitFor([&] { return output.VideoQueueDepth() == 0 && output.AudioQueueDepth() == 0; }));
  output.Stop();
  output.Join();
  std::vector<std::string> sent = output.Sent();
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
            (std::vector<std::string>{"meta", "avc", "aac"}));
  std::vector<std::string> media(sent.begin() + 3, sent.end());
  for (std::string& s : media)
    s = s.substr(0, s.find(':'));
  return media;
}

TEST(RtmpProcessThreadMergeTest, InterleavesByTimestamp) {
  struct Case {
    std::vector<uint32_t> video, audio;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The older first; times count from the first entry written.
      {{100, 166, 233},
       {110, 133, 156, 180, 203},
       {"v0", "a10", "a33", "a56", "v66", "a80", "a103", "v133"}},
      // Equal times: audio first.
      {{100, 200, 300}, {100, 200, 300}, {"a0", "v0", "a100", "v100", "a200", "v200"}},
      // One stream only: after a short wait for the other, it goes on alone.
      {{10, 20, 30}, {}, {"v0", "v10", "v20"}},
      {{}, {5, 6}, {"a0", "a1"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Merge(c.video, c.audio), c.expected);
}

TEST(RtmpProcessThreadMergeTest, MutedAudioIsDropped) {
  EXPECT_EQ(Merge({100, 200}, {110, 150, 210}, true), (std::vector<std::string>{"v0", "v100"}));
}

TEST(RtmpProcessThreadMergeTest, StopBeforeSpsSendsNoMediaAndSignalsEnd) {
  RecordingOutput output;
  output.SetVideoInfo(16, 16, 15);
  std::vector<uint8_t> storage;
  ASSERT_TRUE(output.PushVideoPacket(Packet(&storage, 1), 5, true));
  output.Start();
  ASSERT_TRUE(output.WaitForSends(1));
  output.Stop();
  output.Join();
  EXPECT_EQ(output.Sent(), (std::vector<std::string>{"meta"}));
  EXPECT_TRUE(output.Signals().empty());
}

TEST(RtmpProcessThreadMergeTest, SignalsQueueDepthThenMinusOneAtStop) {
  RecordingOutput output;
  output.SetVideoInfo(16, 16, 15);
  output.SetAvcHeaders(kSps, 4, kPps, 2);
  output.Start();
  ASSERT_TRUE(output.WaitForSends(3));
  ASSERT_TRUE(WaitFor([&] { return !output.Signals().empty(); }));
  output.Stop();
  output.Join();
  std::vector<int> signals = output.Signals();
  ASSERT_GE(signals.size(), 2u);
  EXPECT_EQ(signals.front(), 0);
  EXPECT_EQ(signals.back(), -1);
}

TEST(RtmpProcessThreadMergeTest, FailedSendReconnectsWithoutResending) {
  RecordingOutput output;
  output.SetVideoInfo(16, 16, 15);
  output.SetAvcHeaders(kSps, 4, kPps, 2);
  output.fail_next_video_ = true;
  std::vector<uint8_t> storage;
  for (uint32_t t : {10u, 20u, 30u})
    ASSERT_TRUE(output.PushVideoPacket(Packet(&storage, 1), t, false));
  output.Start();
  ASSERT_TRUE(output.WaitForSends(7));
  output.Stop();
  output.Join();
  std::vector<std::string> sent = output.Sent();
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 3, sent.begin() + 7),
            (std::vector<std::string>{"fail0", "reconnect", "v10:1", "v20:1"}));
  // -1 before the reconnection, and again when the loop ends.
  std::vector<int> signals = output.Signals();
  EXPECT_NE(std::find(signals.begin(), signals.end(), -1), signals.end() - 1);
  EXPECT_EQ(signals.back(), -1);
}

TEST(RtmpProcessThreadMergeTest, DeadLinkReconnectsLikeAFailedSend) {
  RecordingOutput output;
  output.SetVideoInfo(16, 16, 15);
  output.SetAvcHeaders(kSps, 4, kPps, 2);
  output.dead_link_ = true;
  std::vector<uint8_t> storage;
  for (uint32_t t : {10u, 20u})
    ASSERT_TRUE(output.PushVideoPacket(Packet(&storage, 1), t, false));
  output.Start();
  ASSERT_TRUE(output.WaitForSends(6));
  output.Stop();
  output.Join();
  const std::vector<std::string> sent = output.Sent();
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 3, sent.begin() + 6),
            (std::vector<std::string>{"reconnect", "v0:1", "v10:1"}));
}

// What an output that will never send again is given is taken and dropped, so that encoders
// ending into it never wait for room; a new run queues again. A push that waits for the drain
// (StopAfterDrain) is still queued until the run ends.
TEST(RtmpProcessThreadQueueTest, AStoppedOrEndedOutputTakesAndDropsPushes) {
  std::vector<uint8_t> storage;
  const MediaPacket packet = Packet(&storage, 10);
  {
    RecordingOutput output;
    output.SetVideoInfo(16, 16, 15);
    for (int i = 0; i < COutputThread::kMaxQueuedPackets; ++i)
      ASSERT_TRUE(output.PushVideoPacket(packet, i, true));
    EXPECT_FALSE(output.PushVideoPacket(packet, 100, false));
    output.Stop();
    EXPECT_TRUE(output.PushVideoPacket(packet, 101, false));
    EXPECT_TRUE(output.PushAudioPacket(packet, 101));
    EXPECT_EQ(output.VideoQueueDepth(), COutputThread::kMaxQueuedPackets);
    EXPECT_EQ(output.AudioQueueDepth(), 0);
    EXPECT_FALSE(output.PushVideoPacket(MediaPacket{nullptr, 0, 0, false}, 102, false));
  }
  {
    RecordingOutput output;
    output.SetVideoInfo(16, 16, 15);
    output.Start();
    output.StopAfterDrain();
    ASSERT_TRUE(output.WaitForRunToEnd(std::chrono::milliseconds(5000)));
    output.Join();
    // Ended: nothing it is given would ever be sent.
    EXPECT_TRUE(output.PushAudioPacket(packet, 1));
    EXPECT_EQ(output.AudioQueueDepth(), 0);
    // A new run queues again (its loop waits for an SPS and takes nothing meanwhile).
    output.Start();
    EXPECT_TRUE(output.PushAudioPacket(packet, 2));
    EXPECT_EQ(output.AudioQueueDepth(), 1);
    output.Stop();
    output.Join();
  }
}

}  // namespace
