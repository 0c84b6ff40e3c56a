// Copyright the Velmora authors.
// COverlays: what a frame composer draws on each composed frame after blending, in this order:
// the logo (when switched on), the subtitle (when switched on and not empty), the embedded
// lyrics (when switched on) and the date and time (always, when the calendar time is known).
// Only composed frames get them; single-source pictures never pass through here.
//
// The switches and the subtitle text are the host's: read from the COverlaySettings the overlays
// share with the engine (overlay_settings.h), or from settings of their own when none are given;
// the logo pictures, the lyrics and the drawn texts belong to one composer.
//
// Threads: the settings, LoadLyrics and AdjustLyricTimeLine may be used from any thread (the
// host's) while the compositor thread calls Draw; Init and UseSettings run before the compositor
// thread starts. A change shows from the next frame on.

#ifndef ENGINE_COMPOSE_OVERLAYS_H_
#define ENGINE_COMPOSE_OVERLAYS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compose/lyric_renderer.h"
#include "engine/compose/overlay_clock.h"
#include "engine/compose/overlay_date_time.h"
#include "engine/compose/overlay_logo.h"
#include "engine/compose/overlay_settings.h"
#include "engine/compose/overlay_subtitle.h"
#include "engine/compose/overlay_text.h"

class COverlays {
 public:
  COverlays();
  ~COverlays();
  COverlays(const COverlays&) = delete;
  COverlays& operator=(const COverlays&) = delete;

  // Prepares the overlays for frames of |width| x |height|: the logo for that width (none when
  // it does not fit) and the process's overlay clock (overlay_clock.h).
  void Init(int width, int height);

  // Reads the switches and the subtitle text from |settings| (shared with the engine) from now on.
  void UseSettings(std::shared_ptr<COverlaySettings> settings);
  COverlaySettings& settings() { return *settings_; }

  // Any thread.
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

  std::shared_ptr<COverlaySettings> settings_;
  // Compositor thread's copy of the subtitle text.
  std::u16string drawn_text_;
  uint64_t drawn_text_version_ = 0;

  CSubtitleOverlay subtitle_;
  CLyricRenderer lyrics_;
  CDateTimeOverlay date_time_;
};

#endif  // ENGINE_COMPOSE_OVERLAYS_H_
