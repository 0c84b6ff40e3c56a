#include "base/frame_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/simple_thread.h"
#include "base/tick_count.h"

namespace {

std::vector<uint8_t> Bytes(int n, uint8_t value) {
  return std::vector<uint8_t>(static_cast<size_t>(n), value);
}

TEST(FrameRingTest, ReturnsOldestNewerSlotAndWrapsWhenFull) {
  CFrameRing ring(3, 4);
  uint8_t out[8];
  int size = sizeof(out);
  uint32_t ts = 0;
  int format = 0;
  EXPECT_FALSE(ring.Read(&ts, &format, out, &size, 0, 0));  // empty
  for (uint32_t t = 10; t <= 50; t += 10) {                 // 5 writes into 3 slots
    auto data = Bytes(2, static_cast<uint8_t>(t));
    ring.Write(t, 24, data.data(), 2);
  }
  // Full ring: the oldest is the slot at the write position (30), not slot 0 (40).
  ASSERT_TRUE(ring.Read(&ts, &format, out, &size, 0, 0));
  EXPECT_EQ(ts, 30u);
  EXPECT_EQ(format, 24);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(out[0], 30);
  size = sizeof(out);
  ASSERT_TRUE(ring.Read(&ts, &format, out, &size, 30, 0));
  EXPECT_EQ(ts, 40u);
  size = sizeof(out);
  ASSERT_TRUE(ring.Read(&ts, &format, out, &size, 40, 0));
  EXPECT_EQ(ts, 50u);
  ts = 77;
  size = 5;
  EXPECT_FALSE(ring.Read(&ts, &format, out, &size, 50, 0));
  EXPECT_EQ(ts, 77u);  // untouched when nothing qualifies
  EXPECT_EQ(size, 5);
}

TEST(FrameRingTest, TooSmallBufferReportsLengthAndTimestamp) {
  CFrameRing ring(2, 4);
  auto big = Bytes(16, 7);  // grows the slot past its first capacity
  ring.Write(100, 32, big.data(), 16);
  uint32_t ts = 0;
  int format = 0;
  int size = 0;
  EXPECT_FALSE(ring.Read(&ts, &format, nullptr, &size, 0, 0));
  EXPECT_EQ(size, 16);
  EXPECT_EQ(ts, 100u);
  EXPECT_EQ(format, 32);
  std::vector<uint8_t> out(16);
  ASSERT_TRUE(ring.Read(&ts, &format, out.data(), &size, 0, 0));
  EXPECT_EQ(out, big);
}

TEST(FrameRingTest, MaxAgeSkipsOldSlots) {
  CFrameRing ring(4, 4);
  uint8_t d[1] = {1};
  const uint32_t now = base::TickCount();
  ring.Write(now - 1000, 24, d, 1);
  ring.Write(now - 5, 24, d, 1);
  uint8_t out[4];
  int size = 4;
  uint32_t ts = 0;
  int format = 0;
  ASSERT_TRUE(ring.Read(&ts, &format, out, &size, 0, 500));
  EXPECT_EQ(ts, now - 5);
  size = 4;
  ASSERT_TRUE(ring.Read(&ts, &format, out, &size, 0, 0));  // no limit: the old one first
  EXPECT_EQ(ts, now - 1000);
}

TEST(FrameRingTest, EmptyAndDegenerateRingsAreSafe) {
  CFrameRing none(0, 100);
  uint8_t d[4] = {};
  none.Write(1, 24, d, 4);
  int size = 4;
  uint32_t ts = 0;
  EXPECT_FALSE(none.Read(&ts, nullptr, d, &size, 0, 0));
  CFrameRing negative(-3, -3);
  negative.Write(1, 24, d, 4);
  negative.Write(1, 24, nullptr, 4);
  EXPECT_EQ(negative.slot_count(), 0);
}

// Items written in place are invisible until committed, replace the oldest item as Write does,
// and a second producer or an abort cannot disturb the ring.
TEST(FrameRingTest, InPlaceWritesAppearWhenCommitted) {
  CFrameRing ring(2, 4);
  ring.Write(10, 24, Bytes(4, 1).data(), 4);
  ring.Write(20, 24, Bytes(4, 2).data(), 4);
  uint8_t* slot = ring.BeginWrite(8);  // the oldest slot (10), grown to 8 bytes
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(ring.BeginWrite(8), nullptr);     // one write at a time
  ring.Write(99, 24, Bytes(4, 9).data(), 4);  // stores nothing while it is open
  std::fill(slot, slot + 8, 3);
  uint32_t ts = 0;
  int format = 0, size = 8;
  std::vector<uint8_t> out(8);
  ASSERT_TRUE(ring.Read(&ts, &format, out.data(), &size, 0, 0));
  EXPECT_EQ(ts, 20u);  // 10 is gone, the new item not there yet
  EXPECT_FALSE(ring.Read(&ts, &format, out.data(), &size, 20, 0));
  ring.CommitWrite(30, 32, 8);
  size = 8;
  ASSERT_TRUE(ring.Read(&ts, &format, out.data(), &size, 20, 0));
  EXPECT_EQ(ts, 30u);
  EXPECT_EQ(format, 32);
  EXPECT_EQ(out, Bytes(8, 3));

  // The next write goes to the slot of 20; a length past the slot is clamped to it.
  ASSERT_NE(ring.BeginWrite(2), nullptr);
  ring.CommitWrite(40, 24, 100);
  size = 8;
  ASSERT_TRUE(ring.Read(&ts, &format, out.data(), &size, 30, 0));
  EXPECT_EQ(size, 4);

  // An aborted write empties its slot (30) and leaves the write position: Write fills it next.
  ASSERT_NE(ring.BeginWrite(4), nullptr);
  ring.AbortWrite();
  size = 8;
  ASSERT_TRUE(ring.Read(&ts, &format, out.data(), &size, 0, 0));
  EXPECT_EQ(ts, 40u);
  ring.Write(50, 24, Bytes(4, 5).data(), 4);
  size = 8;
  ASSERT_TRUE(ring.Read(&ts, &format, out.data(), &size, 40, 0));
  EXPECT_EQ(ts, 50u);

  ring.CommitWrite(60, 24, 4);  // no write open: nothing happens
  ring.AbortWrite();
  EXPECT_FALSE(ring.Read(&ts, &format, out.data(), &size, 50, 0));
  EXPECT_EQ(ring.BeginWrite(-1), nullptr);
  EXPECT_EQ(ring.BeginWrite(0), nullptr);
  CFrameRing empty(0, 4);
  EXPECT_EQ(empty.BeginWrite(4), nullptr);
}

// |in_place|: every other item is made in the ring through BeginWrite / CommitWrite.
void WriteAndReadConcurrently(bool in_place) {
  CFrameRing ring(5, 64);
  constexpr int kFrames = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<uint8_t> data(256);
    for (int i = 1; i <= kFrames; ++i) {
      const int len = 64 + (i % 3) * 64;  // slots grow while readers read
      if (in_place && i % 2 == 0) {
        uint8_t* slot = ring.BeginWrite(len);
        ASSERT_NE(slot, nullptr);
        std::fill(slot, slot + len, static_cast<uint8_t>(i));
        ring.CommitWrite(static_cast<uint32_t>(i), 24, len);
        continue;
      }
      std::fill(data.begin(), data.begin() + len, static_cast<uint8_t>(i));
      ring.Write(static_cast<uint32_t>(i), 24, data.data(), len);
    }
    done = true;
  });
  auto reader = [&] {
    std::vector<uint8_t> out(256);
    uint32_t last = 0;
    while (!done || last < kFrames) {
      uint32_t ts = last;
      int size = static_cast<int>(out.size());
      int format = 0;
      if (ring.Read(&ts, &format, out.data(), &size, last, 0)) {
        ASSERT_GT(ts, last);
        for (int k = 0; k < size; ++k)
          ASSERT_EQ(out[static_cast<size_t>(k)], static_cast<uint8_t>(ts));
        last = ts;
      } else if (done) {
        break;
      }
    }
  };
  std::thread r1(reader), r2(reader);
  writer.join();
  r1.join();
  r2.join();
}

TEST(FrameRingTest, ConcurrentWriterAndReadersSeeWholeSlotsInOrder) {
  WriteAndReadConcurrently(false);
  WriteAndReadConcurrently(true);
}

}  // namespace

namespace {

// A reader thread that waits for the ring's wake (with a safety net far longer than the test
// allows) sees every item as it is written: no wake is lost between its look and its wait, and
// Stop ends the wait at once.
class WakingReader : public base::SimpleThread {
 public:
  explicit WakingReader(CFrameRing* ring) : ring_(ring) {}
  std::atomic<uint32_t> last{0};

 protected:
  void Run() override {
    ring_->AddListener(this);
    uint8_t out[16];
    while (!IsStopped()) {
      uint32_t ts = last.load();
      int size = sizeof(out), format = 0;
      if (ring_->Read(&ts, &format, out, &size, last.load(), 0))
        last.store(ts);
      else
        WaitUntilWoken(std::chrono::seconds(20));
    }
    ring_->RemoveListener(this);
  }

 private:
  CFrameRing* ring_;
};

TEST(FrameRingTest, WritesWakeRegisteredReaders) {
  CFrameRing ring(5, 16);
  WakingReader reader(&ring);
  reader.Start();
  const uint8_t item[16] = {};
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 1; i <= 300; ++i) {
    ring.Write(i, 0, item, sizeof(item));
    const auto written = std::chrono::steady_clock::now();
    while (reader.last.load() != i &&
           std::chrono::steady_clock::now() - written < std::chrono::seconds(5))
      std::this_thread::yield();
    ASSERT_EQ(reader.last.load(), i) << "the reader missed the wake of item " << i;
  }
  reader.Stop();
  reader.Join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// An item read in place keeps its bytes until it is released: a Write that reaches its slot
// waits, then goes on; Acquire finds the same item Read would.
TEST(FrameRingTest, AcquiredItemIsNotOverwrittenUntilReleased) {
  CFrameRing ring(2, 8);
  ring.Write(10, 24, Bytes(8, 1).data(), 8);
  ring.Write(20, 24, Bytes(8, 2).data(), 8);
  CFrameRing::View view;
  EXPECT_FALSE(ring.Acquire(20, 0, &view));
  ASSERT_TRUE(ring.Acquire(0, 0, &view));
  EXPECT_EQ(view.timestamp, 10u);
  EXPECT_EQ(view.format, 24);
  ASSERT_EQ(view.length, 8);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    ring.Write(30, 24, Bytes(8, 3).data(), 8);  // the oldest slot: the pinned one
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(written.load());
  EXPECT_EQ(std::vector<uint8_t>(view.data, view.data + view.length), Bytes(8, 1));
  ring.Release(view);
  writer.join();
  EXPECT_TRUE(written.load());
  uint32_t ts = 0;
  int format = 0, size = 8;
  std::vector<uint8_t> out(8);
  ASSERT_TRUE(ring.Read(&ts, &format, out.data(), &size, 0, 0));
  EXPECT_EQ(ts, 20u);
  ASSERT_TRUE(ring.Acquire(20, 0, &view));
  EXPECT_EQ(view.timestamp, 30u);
  EXPECT_EQ(std::vector<uint8_t>(view.data, view.data + view.length), Bytes(8, 3));
  ring.Release(view);
}

TEST(FrameRingTest, EmptySlotWithNullSizeAndBufferIsSafe) {
  CFrameRing ring(2, 4);
  uint8_t d[1] = {0};
  ring.Write(5, 24, d, 0);
  uint32_t ts = 0;
  EXPECT_TRUE(ring.Read(&ts, nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(ts, 5u);
}

}  // namespace
