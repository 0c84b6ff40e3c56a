// Copyright the Velmora authors.
// CVideoProcessThread: the compositor. Pulls the next picture of every source placed on the
// output, keeps one picture per source in its frame composer, blends them into one 24-bit frame
// of the output size and writes the frame, stamped with the background picture's timestamp,
// into its 15-slot ring for the video encoders and GetResultImage.
//
// Layers: 0 background (one source), 1 effects (any number), 2 picture-in-picture (one source),
// 3 a further layer drawn last (any number). The layer table here is the one truth of which source
// is on which layer: the engine places sources with PlaceSource and asks this table, never the
// plug-ins. Other layer numbers are kept in the table but never composed.
//
// The loop has no clock of its own: it composes a frame for a new background picture and waits
// whenever the background has nothing new: until a source reports a new picture (the plug-ins'
// SetPictureNotify, registered when a source is placed), Stop, or 50 ms, the look a source without
// notification is found by. It never makes more frames a second than the output frame rate: a
// background picture stamped before the next frame's time on a grid of 1/rate intervals is pulled
// but not composed (FramePacing), the newest one at or after that time is. A slower source gives
// fewer frames, with their true times. Each source of a layer has its own last picture time, so
// every source delivers the pictures newer than its own last one.
// Readers of the ring (the encoder threads) register as its listeners and are woken by each frame
// written.
//
// Owns the ring and the composer; the CSource pointers in the layer table are not owned.
// Threads: construction, AddSource, RemoveSource, Start/Stop/Join and destruction on the host's
// thread; Run on the compositor thread; the ring is read from any thread (it has its own lock).

#ifndef ENGINE_COMPOSE_VIDEO_PROCESS_THREAD_H_
#define ENGINE_COMPOSE_VIDEO_PROCESS_THREAD_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/frame_ring.h"
#include "base/lock.h"
#include "base/simple_thread.h"
#include "engine/compose/frame_composer.h"

class CSource;

class CVideoProcessThread : public base::SimpleThread {
 public:
  static constexpr int kRingSlots = 15;
  static constexpr int kComposedLayers = 4;

  // Which background pictures become frames: those on or after the next point of a grid of
  // 1/|frame_rate| intervals (less a quarter interval of slack for the source's jitter) that
  // starts at the first picture (and again at a picture a whole interval behind it). Times are the
  // contract's milliseconds, compared wrap-safely. A rate of 0 or less admits every picture.
  // Compositor thread only.
  class FramePacing {
   public:
    explicit FramePacing(int frame_rate);
    bool Admit(uint32_t picture_ms);

   private:
    const int frame_rate_;
    std::optional<uint32_t> grid_start_ms_;
    int64_t frames_ = 0;  // grid points passed since grid_start_ms_
  };

  // Null when the sizes cannot make a frame (not positive, or a frame of more than 2 GiB) or
  // memory runs out. The compositor is created stopped, with empty layers 0 to 3; its overlays
  // read the switches and subtitle of |settings| (their own defaults when null).
  static std::unique_ptr<CVideoProcessThread> Create(
      int width,
      int height,
      int pip_width,
      int pip_height,
      int frame_rate,
      std::shared_ptr<COverlaySettings> settings = nullptr);
  ~CVideoProcessThread() override;

  // Puts |source| on |layer| and registers for its new-picture notification. Layers 0 and 2 then
  // hold only this source (the sources they held before, once on no layer, are no longer notified
  // for); other layers get it appended unless they hold it already.
  void PlaceSource(CSource* source, int layer);

  // Removes the first entry holding |source|, searching layers 0 to 3 in order, only |layer|
  // unless it is -1. When this returns, no composition cycle uses |source| any more, so the
  // caller may destroy it.
  void RemoveSource(CSource* source, int layer);

  // The composed frames, for the video encoders and GetResultImage: read from any thread (the
  // ring has its own lock; readers register as its listeners to be woken by each frame).
  CFrameRing& ring() { return ring_; }

  // A copy of the sources of |layer| (empty when the layer has no entry).
  std::vector<CSource*> LayerSources(int layer);

  // The overlays of this compositor's frames: their switches, subtitle text and lyrics may be
  // set from the host's thread while the compositor runs (overlays.h).
  COverlays& overlays() { return composer_.overlays(); }

  int width() const { return width_; }
  int height() const { return height_; }
  int frame_rate() const { return frame_rate_; }

 protected:
  void Run() override;

 private:
  CVideoProcessThread(int width, int height, int pip_width, int pip_height, int frame_rate);

  // One pass over the layers: pulls and stores pictures. True when the background delivered a
  // new picture (*background_ms gets its time).
  bool PullPictures(std::vector<uint8_t>& work, uint32_t* background_ms);

  // The plug-ins' new-picture notification: wakes the loop.
  static void OnPicture(void* context);
  // Whether |source| is in any list of the table.
  bool InTable(CSource* source) const EXCLUSIVE_LOCKS_REQUIRED(layer_lock_);

  const int width_;
  const int height_;
  const int pip_width_;
  const int pip_height_;
  const int frame_rate_;

  base::Lock layer_lock_;
  std::map<int, std::vector<CSource*>> layers_ GUARDED_BY(layer_lock_);

  // Held by the compositor thread while it uses a copy of the layer table (pulling pictures);
  // RemoveSource takes it after changing the table, which waits out a pass still using the old
  // copy. Never taken while holding layer_lock_ on the host side.
  base::Lock cycle_lock_;

  CFrameRing ring_;
  CFrameComposer composer_;  // compositor thread only (after construction)
  std::map<int, std::vector<CSource*>> local_layers_;  // compositor thread only
  // The last picture time of each (layer, source) entry; compositor thread only.
  std::map<std::pair<int, CSource*>, uint32_t> last_seen_;
};

#endif  // ENGINE_COMPOSE_VIDEO_PROCESS_THREAD_H_
