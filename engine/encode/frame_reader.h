// Copyright the Velmora authors.
// IFrameReader: where an encoder thread takes its input from. The compositor and the mixer each
// offer ReadFrame over their CFrameRing; tests hand the encoders a CFrameRing of their own.

#ifndef ENGINE_ENCODE_FRAME_READER_H_
#define ENGINE_ENCODE_FRAME_READER_H_

#include <cstdint>

#include "base/frame_ring.h"
#include "base/simple_thread.h"

class IFrameReader {
 public:
  virtual ~IFrameReader() = default;
  // CFrameRing::Read semantics: the oldest item newer than |after| and at most |max_age_ms| old.
  // Called on the encoder thread; implementations are thread-safe.
  virtual bool ReadFrame(uint32_t* timestamp,
                         int* format,
                         uint8_t* buffer,
                         int* size,
                         uint32_t after,
                         uint32_t max_age_ms) = 0;
  // In-place read (CFrameRing::Acquire / Release): the item stays in the reader's ring, pinned,
  // until ReleaseFrame, and is converted from there without a copy. Readers without a ring
  // answer false and the caller uses ReadFrame.
  virtual bool AcquireFrame(uint32_t after, uint32_t max_age_ms, CFrameRing::View* view) {
    (void)after;
    (void)max_age_ms;
    (void)view;
    return false;
  }
  virtual void ReleaseFrame(const CFrameRing::View& view) { (void)view; }
  virtual bool reads_in_place() const { return false; }

  // Registers the reading thread to be woken whenever a new item is written (CFrameRing
  // listeners); removed before the thread's run ends. Readers without a ring do nothing, and the
  // thread then finds new items by its timed wait.
  virtual void AddListener(base::SimpleThread* reader) { (void)reader; }
  virtual void RemoveListener(base::SimpleThread* reader) { (void)reader; }
};

// Reads a ring the caller owns and keeps alive longer than the reader.
class CRingFrameReader : public IFrameReader {
 public:
  explicit CRingFrameReader(CFrameRing* ring) : ring_(ring) {}
  bool ReadFrame(uint32_t* timestamp,
                 int* format,
                 uint8_t* buffer,
                 int* size,
                 uint32_t after,
                 uint32_t max_age_ms) override {
    return ring_ && ring_->Read(timestamp, format, buffer, size, after, max_age_ms);
  }
  bool AcquireFrame(uint32_t after, uint32_t max_age_ms, CFrameRing::View* view) override {
    return ring_ && ring_->Acquire(after, max_age_ms, view);
  }
  void ReleaseFrame(const CFrameRing::View& view) override {
    if (ring_)
      ring_->Release(view);
  }
  bool reads_in_place() const override { return ring_ != nullptr; }
  void AddListener(base::SimpleThread* reader) override {
    if (ring_)
      ring_->AddListener(reader);
  }
  void RemoveListener(base::SimpleThread* reader) override {
    if (ring_)
      ring_->RemoveListener(reader);
  }

 private:
  CFrameRing* ring_;  // not owned
};

// Reads any worker that has a ReadFrame of the same shape (the compositor, the mixer); the worker
// is not owned and outlives the reader.
template <typename Worker>
class CWorkerFrameReader : public IFrameReader {
 public:
  explicit CWorkerFrameReader(Worker* worker) : worker_(worker) {}
  bool ReadFrame(uint32_t* timestamp,
                 int* format,
                 uint8_t* buffer,
                 int* size,
                 uint32_t after,
                 uint32_t max_age_ms) override {
    return worker_ && worker_->ReadFrame(timestamp, format, buffer, size, after, max_age_ms);
  }
  bool AcquireFrame(uint32_t after, uint32_t max_age_ms, CFrameRing::View* view) override {
    return worker_ && worker_->AcquireFrame(after, max_age_ms, view);
  }
  void ReleaseFrame(const CFrameRing::View& view) override {
    if (worker_)
      worker_->ReleaseFrame(view);
  }
  bool reads_in_place() const override { return worker_ != nullptr; }
  void AddListener(base::SimpleThread* reader) override {
    if (worker_)
      worker_->AddReadListener(reader);
  }
  void RemoveListener(base::SimpleThread* reader) override {
    if (worker_)
      worker_->RemoveReadListener(reader);
  }

 private:
  Worker* worker_;  // not owned
};

#endif  // ENGINE_ENCODE_FRAME_READER_H_
