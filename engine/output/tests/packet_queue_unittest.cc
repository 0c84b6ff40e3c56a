// Copyright the Velmora authors.
// PacketQueue: bound in time (the publisher's: drops to a key frame and asks for one, keeps sound
// while the link carries it, keeps the last second while it is down), bound by count (the
// recorder's), and buffers sized by what they hold.

#include "engine/output/packet_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kFrameMs = 33;

class PacketQueueTest : public ::testing::Test {
 protected:
  MediaPacket Packet(int size) {
    storage_.assign(static_cast<size_t>(size) + kMediaPacketHeadroom, 0x5A);
    return MediaPacket{storage_.data() + kMediaPacketHeadroom, size, kMediaPacketHeadroom, false};
  }
  // Pictures at 30 a second from |from_ms|, a key frame each |key_every|-th (0: none); the results.
  std::vector<PacketQueue::PushResult> PushPictures(PacketQueue* queue,
                                                    uint32_t from_ms,
                                                    int count,
                                                    int key_every,
                                                    int size = 1000) {
    std::vector<PacketQueue::PushResult> results;
    for (int i = 0; i < count; ++i) {
      const bool key = key_every > 0 && i % key_every == 0;
      results.push_back(queue->Push(Packet(size), from_ms + i * kFrameMs, key));
    }
    return results;
  }
  static std::vector<PacketQueue::Entry> TakeAll(PacketQueue* queue) {
    std::vector<PacketQueue::Entry> entries;
    PacketQueue::Entry entry;
    while (queue->Take(&entry)) {
      entries.push_back(std::move(entry));
      entry = PacketQueue::Entry();
    }
    return entries;
  }

  std::vector<uint8_t> storage_;
};

// Past a second of pictures, the oldest group goes whole (as few groups as bring the queue within
// its bound); the stream goes on from the next key frame and none is asked for.
TEST_F(PacketQueueTest, DropsTheOldestGroupsToAKeyFrame) {
  PacketQueue queue(/*pictures=*/true);
  queue.SetBound(PacketQueue::Bound::kTime);
  const auto results = PushPictures(&queue, 1000, 40, /*key_every=*/15);  // keys at 0, 15, 30
  for (PacketQueue::PushResult result : results)
    EXPECT_EQ(result, PacketQueue::PushResult::kQueued);
  EXPECT_LE(queue.SpanMs(), PacketQueue::kMaxQueuedMs);
  const std::vector<PacketQueue::Entry> entries = TakeAll(&queue);
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries.front().key_frame);
  EXPECT_EQ(entries.front().timestamp, 1000u + 15 * kFrameMs);  // the second group leads
  EXPECT_EQ(queue.dropped(), 15);
}

// Without a key frame to fall back on (or with the socket holding the rest of the second), the
// queue keeps a leading key frame only, drops pictures until the next key frame and asks for
// one, once.
TEST_F(PacketQueueTest, AsksForAKeyFrameWhenNoneCanLead) {
  PacketQueue queue(/*pictures=*/true);
  queue.SetBound(PacketQueue::Bound::kTime);
  const auto results = PushPictures(&queue, 1000, 40, /*key_every=*/0);
  int asked = 0;
  for (PacketQueue::PushResult result : results)
    asked += result == PacketQueue::PushResult::kQueuedAskKeyFrame ? 1 : 0;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(queue.Depth(), 0);
  // Pictures before the key frame are dropped as they come; the key frame is queued.
  EXPECT_EQ(queue.Push(Packet(100), 3000, false), PacketQueue::PushResult::kDropped);
  EXPECT_EQ(queue.Push(Packet(100), 3033, true), PacketQueue::PushResult::kQueued);
  EXPECT_EQ(queue.Push(Packet(100), 3066, false), PacketQueue::PushResult::kQueued);
  EXPECT_EQ(queue.Depth(), 2);

  // The socket's share counts: 700 ms there and 400 ms of pictures is past the bound; the
  // leading key frame stays.
  PacketQueue late(/*pictures=*/true);
  late.SetBound(PacketQueue::Bound::kTime);
  late.SetSocketQueuedMs(700);
  int late_asked = 0;
  for (PacketQueue::PushResult result : PushPictures(&late, 1000, 14, /*key_every=*/30))
    late_asked += result == PacketQueue::PushResult::kQueuedAskKeyFrame ? 1 : 0;
  EXPECT_EQ(late_asked, 1);
  const std::vector<PacketQueue::Entry> kept = TakeAll(&late);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.front().key_frame);
}

// Sound is kept while the link is up, whatever the pictures do; while it is down both keep about
// the last second, and no key frame is asked for.
TEST_F(PacketQueueTest, SoundKeptWhileTheLinkIsUpLastSecondWhileDown) {
  PacketQueue sound(/*pictures=*/false);
  sound.SetBound(PacketQueue::Bound::kTime);
  for (int i = 0; i < 200; ++i)  // 4.6 s of 23 ms blocks
    ASSERT_EQ(sound.Push(Packet(300), 1000 + i * 23, false), PacketQueue::PushResult::kQueued);
  EXPECT_EQ(sound.Depth(), 200);
  EXPECT_EQ(sound.dropped(), 0);

  sound.SetLinkDown(true);
  sound.Push(Packet(300), 1000 + 200 * 23, false);
  EXPECT_LE(sound.SpanMs(), PacketQueue::kMaxQueuedMs);
  EXPECT_GE(sound.SpanMs(), PacketQueue::kMaxQueuedMs - 23);
  EXPECT_GT(sound.dropped(), 150);

  PacketQueue pictures(/*pictures=*/true);
  pictures.SetBound(PacketQueue::Bound::kTime);
  pictures.SetLinkDown(true);
  for (PacketQueue::PushResult result : PushPictures(&pictures, 1000, 120, /*key_every=*/0))
    EXPECT_NE(result, PacketQueue::PushResult::kQueuedAskKeyFrame);
  EXPECT_LE(pictures.SpanMs(), PacketQueue::kMaxQueuedMs);
}

// The recorder's queue: refused past kMaxCountedEntries, never dropped.
TEST_F(PacketQueueTest, CountBoundRefusesAndNeverDrops) {
  PacketQueue queue(/*pictures=*/true);
  const auto results = PushPictures(&queue, 1000, PacketQueue::kMaxCountedEntries + 5, 0);
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i < static_cast<size_t>(PacketQueue::kMaxCountedEntries)
                              ? PacketQueue::PushResult::kQueued
                              : PacketQueue::PushResult::kRefused);
  }
  EXPECT_EQ(queue.dropped(), 0);
}

// A buffer holds what its packet needs: 720p pictures of 10 kB cost about 10 kB each, not a raw
// picture (2.7 MB). After a burst of large packets, at most kMaxFreeBuffers freed buffers stay.
TEST_F(PacketQueueTest, BuffersSizedByContentAndFreeListBounded) {
  PacketQueue queue(/*pictures=*/true);
  queue.SetBound(PacketQueue::Bound::kTime);
  PushPictures(&queue, 1000, 30, /*key_every=*/30, /*size=*/10000);
  EXPECT_LT(queue.HeldBytes(), 30u * 11000);
  TakeAll(&queue);

  PushPictures(&queue, 3000, 30, /*key_every=*/30, /*size=*/200000);
  for (PacketQueue::Entry& entry : TakeAll(&queue))
    queue.Recycle(&entry);
  EXPECT_LE(queue.HeldBytes(), PacketQueue::kMaxFreeBuffers * (200000 + 4096));

  // Larger than any buffer before it: grown to fit, kept whole.
  std::vector<uint8_t> big(500000 + kMediaPacketHeadroom);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i);
  MediaPacket packet{big.data() + kMediaPacketHeadroom, 500000, kMediaPacketHeadroom, false};
  ASSERT_EQ(queue.Push(packet, 5000, true), PacketQueue::PushResult::kQueued);
  PacketQueue::Entry entry;
  ASSERT_TRUE(queue.Take(&entry));
  ASSERT_EQ(entry.size, 500000);
  EXPECT_EQ(0, std::memcmp(entry.packet().data, packet.data, 500000));
}

}  // namespace
