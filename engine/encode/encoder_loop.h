// Copyright the Velmora authors.
// CEncoderLoop: the shape of both encoder threads (CVideoEncodeThread, CAudioEncodeThread). Its
// thread takes the oldest item of its ring newer than the last one it took (TakeItem: a composed
// picture or a mixed block, read in place), encodes it and hands what comes out to every sink of
// its list (EncodeOne, through Deliver), and waits for the ring's next write when nothing new is
// there. After Stop it drains: the items written before Stop, then what the codec holds back
// (Drain), bounded in count, so an output ended after its encoders gets everything; when no sink
// sends any more (IPacketSink::Sends), there is nothing to drain for.
//
// Owns nothing it reads or feeds: the ring (the compositor's or the mixer's, or a test's) outlives
// the loop, the sinks outlive the thread's run (their owner ends them after the encoders). Both
// are given at construction and fixed; subclasses own the codec.
//
// Threads: construction, Start, Stop, Join on the owner's thread; the steps on the loop's thread;
// items_taken() from any thread.

#ifndef ENGINE_ENCODE_ENCODER_LOOP_H_
#define ENGINE_ENCODE_ENCODER_LOOP_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/frame_ring.h"
#include "base/simple_thread.h"
#include "engine/encode/media_packet.h"
#include "engine/encode/packet_sink.h"

class CEncoderLoop : public base::SimpleThread {
 public:
  // Items older than this (by base::TickCount) are passed over: the encoders of the engine never
  // encode what waited half a second in a ring.
  static constexpr uint32_t kMaxItemAgeMs = 500;

  // One encoded unit for the sinks.
  struct Unit {
    MediaPacket packet;
    uint32_t timestamp_ms = 0;
    bool key_frame = false;  // video only
  };

  ~CEncoderLoop() override;

  // Items taken from the ring so far (encoded or found unusable). Any thread.
  int64_t items_taken() const { return items_taken_.load(); }

 protected:
  // An item of the ring read in place: pinned in the ring until Release (or the end of the step),
  // so the producer writes around it. EncodeOne releases it as soon as it has what it needs.
  class Item {
   public:
    Item(CFrameRing* ring, const CFrameRing::View& view) : ring_(ring), view_(view) {}
    ~Item() { Release(); }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    const CFrameRing::View& view() const { return view_; }
    void Release();

   private:
    CFrameRing* ring_;
    CFrameRing::View view_;
    bool released_ = false;
  };

  // Reads |ring| (|max_age_ms| 0: items of any age) and delivers to |sinks| in their order.
  // |max_drain_items| bounds the items taken after Stop, and the units Drain hands out.
  CEncoderLoop(CFrameRing* ring,
               std::vector<IPacketSink*> sinks,
               uint32_t max_age_ms,
               int max_drain_items);

  // Before the loop, on its thread: false when the codec cannot run (nothing is delivered then).
  virtual bool Open() { return true; }
  // Encodes |item| and delivers what comes out. False when, draining, a sink gave a unit up: the
  // drain ends there.
  virtual bool EncodeOne(Item& item, bool draining) = 0;
  // After the drained items, unless a sink gave up: what the codec still holds, delivered.
  virtual void Drain() = 0;
  // The push of one unit into one sink (a picture or a block); false means "not now".
  virtual bool Push(IPacketSink* sink, const Unit& unit) = 0;

  // Offers |unit| to every sink in order. While running, a refused push is offered again every
  // 30 ms until Stop; while draining, every 10 ms for a second at most. False when a sink gave
  // it up.
  bool Deliver(const Unit& unit, bool draining);

  const std::vector<IPacketSink*>& sinks() const { return sinks_; }
  int max_drain_items() const { return max_drain_items_; }

 private:
  void Run() final;
  // Takes the oldest item newer than the last one taken; draining, only items written before
  // Stop. False when there is none.
  bool TakeItem(CFrameRing::View* view, bool draining);
  // TakeItem, then EncodeOne. False when nothing was taken, or when, draining, a sink gave up
  // (which ends the drain).
  bool EncodeNext(bool draining);

  CFrameRing* const ring_;
  const std::vector<IPacketSink*> sinks_;
  const uint32_t max_age_ms_;
  const int max_drain_items_;
  std::atomic<int64_t> items_taken_{0};
  uint32_t last_taken_ = 0;   // loop thread only
  uint32_t stop_ms_ = 0;      // loop thread only: when the drain began
  bool drain_ended_ = false;  // loop thread only: a sink gave a unit up while draining
};

#endif  // ENGINE_ENCODE_ENCODER_LOOP_H_
