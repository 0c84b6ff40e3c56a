// Copyright the Velmora authors.

#include "engine/encode/encoder_loop.h"

#include <chrono>
#include <utility>

#include "base/tick_count.h"
#include "engine/encode/push_retry.h"

namespace {
// Each item written to the ring wakes the loop; this wait is only a safety net.
constexpr auto kIdleWait = std::chrono::milliseconds(50);
}  // namespace

void CEncoderLoop::Item::Release() {
  if (released_)
    return;
  released_ = true;
  ring_->Release(view_);
}

CEncoderLoop::CEncoderLoop(CFrameRing* ring,
                           std::vector<IPacketSink*> sinks,
                           uint32_t max_age_ms,
                           int max_drain_items)
    : ring_(ring),
      sinks_(std::move(sinks)),
      max_age_ms_(max_age_ms),
      max_drain_items_(max_drain_items) {}

CEncoderLoop::~CEncoderLoop() {
  Stop();
  Join();
}

bool CEncoderLoop::Deliver(const Unit& unit, bool draining) {
  for (IPacketSink* sink : sinks_) {
    if (sink == nullptr)
      continue;
    CPushRetry retry(draining);
    while (!Push(sink, unit)) {
      if (!retry.Wait([this](auto wait) { return SleepUnlessStopped(wait); }))
        return false;
    }
  }
  return true;
}

bool CEncoderLoop::TakeItem(CFrameRing::View* view, bool draining) {
  if (ring_ == nullptr || !ring_->Acquire(last_taken_, max_age_ms_, view))
    return false;
  // Items composed after Stop are not part of the output.
  if (draining && static_cast<int32_t>(view->timestamp - stop_ms_) > 0) {
    ring_->Release(*view);
    return false;
  }
  last_taken_ = view->timestamp;
  items_taken_.fetch_add(1);
  return true;
}

bool CEncoderLoop::EncodeNext(bool draining) {
  CFrameRing::View view;
  if (!TakeItem(&view, draining))
    return false;
  Item item(ring_, view);
  if (!EncodeOne(item, draining))
    drain_ended_ = true;
  return !drain_ended_;
}

void CEncoderLoop::Run() {
  if (!Open())
    return;
  if (ring_ != nullptr)
    ring_->AddListener(this);
  while (!IsStopped()) {
    if (!EncodeNext(/*draining=*/false))
      WaitUntilWoken(kIdleWait);
  }
  if (ring_ != nullptr)
    ring_->RemoveListener(this);

  // Stopped: the items still in the ring and what the codec holds back go out too, so that a
  // recording holds everything composed and mixed before it ended; unless no sink would send
  // them (a publisher stopped first, with no link).
  bool any_sends = false;
  for (IPacketSink* sink : sinks_)
    any_sends = any_sends || (sink != nullptr && sink->Sends());
  if (!any_sends)
    return;
  stop_ms_ = base::TickCount();
  for (int i = 0; i < max_drain_items_ && EncodeNext(/*draining=*/true); ++i) {
  }
  // A sink that refused a unit for the whole drain wait takes no more.
  if (!drain_ended_)
    Drain();
}
