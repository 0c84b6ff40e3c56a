// Copyright the Velmora authors.
// COverlays: what a frame composer draws on each composed frame after blending, in this order:
// the logo (when switched on), the subtitle (when switched on and not empty), the embedded
// lyrics (when switched on) and the date and time (always, when the calendar time is known).
// Only composed frames get them; single-source pictures never pass through here.
//
// The switches and the subtitle text are the host's (process-wide, kept in the engine state and
// handed to each compositor); the logo pictures, the lyrics and the drawn texts belong to one
// composer.
//
// Threads: the Set* methods, LoadLyrics and AdjustLyricTimeLine may be called from any thread
// (the host's) while the compositor thread calls Draw; Init runs before the compositor thread
// starts. A subtitle change shows from the next frame on.

#ifndef ENGINE_COMPOSE_OVERLAYS_H_
#define ENGINE_COMPOSE_OVERLAYS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/lock.h"
#include "engine/compose/lyric_renderer.h"
#include "engine/compose/overlay_clock.h"
#include "engine/compose/overlay_date_time.h"
#include "engine/compose/overlay_logo.h"
#include "engine/compose/overlay_subtitle.h"
#include "engine/compose/overlay_text.h"

class COverlays {
 public:
  // Subtitle texts keep at most this many UTF-16 units.
  static constexpr size_t kSubtitleUnits = 256;

  COverlays();
  ~COverlays();
  COverlays(const COverlays&) = delete;
  COverlays& operator=(const COverlays&) = delete;

  // Prepares the overlays for frames of |width| x |height|: the logo for that width (none when
  // it does not fit) and the process's overlay clock (overlay_clock.h).
  void Init(int width, int height);

  // Any thread.
  void SetLogoVisible(bool visible) { logo_visible_ = visible; }
  void SetSubtitleVisible(bool visible) { subtitle_visible_ = visible; }
  void SetLyricVisible(bool visible) { lyric_visible_ = visible; }
  // Keeps KeptSubtitleText(text).
  void SetSubtitleText(std::u16string_view text);
  // The part of |text| a subtitle keeps: up to its first null, at most the first 256 units, one
  // fewer when the 256th would be the first half of a pair.
  static std::u16string_view KeptSubtitleText(std::u16string_view text);
  void LoadLyrics(const void* block, int64_t length) { lyrics_.Load(block, length); }
  void AdjustLyricTimeLine(int32_t offset_ms, int32_t position_ms);
  bool HasLyrics() { return lyrics_.HasLyrics(); }

  // Compositor thread: draws the overlays over the bottom-up 24-bit |frame| of the size given
  // to Init.
  void Draw(uint8_t* frame);

  // Compositor thread, for tests and benchmarks.
  const std::vector<LogoPicture>& logos() const { return logos_; }
  const CSubtitleOverlay& subtitle() const { return subtitle_; }
  const CDateTimeOverlay& date_time() const { return date_time_; }
  const CLyricRenderer& lyrics() const { return lyrics_; }

 private:
  int width_ = 0;
  int height_ = 0;
  OverlayClock clock_;
  std::unique_ptr<CTextPainter> painter_;
  std::vector<LogoPicture> logos_;

  std::atomic<bool> logo_visible_{true};
  std::atomic<bool> subtitle_visible_{false};
  std::atomic<bool> lyric_visible_{false};

  base::Lock text_lock_;  // guards text_, text_version_
  std::u16string text_;
  uint64_t text_version_ = 0;
  // Compositor thread's copy of the subtitle text.
  std::u16string drawn_text_;
  uint64_t drawn_text_version_ = 0;

  CSubtitleOverlay subtitle_;
  CLyricRenderer lyrics_;
  CDateTimeOverlay date_time_;
};

#endif  // ENGINE_COMPOSE_OVERLAYS_H_
