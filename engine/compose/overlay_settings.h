// Copyright the Velmora authors.
// COverlaySettings: the host's overlay switches (logo, subtitle, lyrics) and subtitle text. One
// object per engine, shared with every compositor it makes (std::shared_ptr): the host sets them,
// each compositor's overlays read them as they draw a frame. A compositor made later starts with
// what the host set, and no copy is kept in step by hand. The lyrics themselves are not here: they
// belong to one compositor (COverlays).
//
// Threads: the setters on the host's thread, the reads on compositor threads; the switches are
// atomics, the text is guarded by its lock.

#ifndef ENGINE_COMPOSE_OVERLAY_SETTINGS_H_
#define ENGINE_COMPOSE_OVERLAY_SETTINGS_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/lock.h"

class COverlaySettings {
 public:
  // Subtitle texts keep at most this many UTF-16 units.
  static constexpr size_t kSubtitleUnits = 256;

  COverlaySettings() = default;
  COverlaySettings(const COverlaySettings&) = delete;
  COverlaySettings& operator=(const COverlaySettings&) = delete;

  void SetLogoVisible(bool visible) { logo_visible_.store(visible); }
  void SetSubtitleVisible(bool visible) { subtitle_visible_.store(visible); }
  void SetLyricVisible(bool visible) { lyric_visible_.store(visible); }
  bool logo_visible() const { return logo_visible_.load(); }
  bool subtitle_visible() const { return subtitle_visible_.load(); }
  bool lyric_visible() const { return lyric_visible_.load(); }

  // Keeps KeptSubtitleText(text).
  void SetSubtitleText(std::u16string_view text);
  // The part of |text| a subtitle keeps: up to its first null, at most the first 256 units, one
  // fewer when the 256th would be the first half of a pair.
  static std::u16string_view KeptSubtitleText(std::u16string_view text);

  // A reader's copy of the subtitle text: when the text changed since |*version| (0 at first),
  // copies it into |*text|, updates |*version| and returns true.
  bool CopySubtitleTextIfChanged(uint64_t* version, std::u16string* text);

 private:
  std::atomic<bool> logo_visible_{true};
  std::atomic<bool> subtitle_visible_{false};
  std::atomic<bool> lyric_visible_{false};

  base::Lock text_lock_;
  std::u16string text_ GUARDED_BY(text_lock_);
  uint64_t text_version_ GUARDED_BY(text_lock_) = 1;
};

#endif  // ENGINE_COMPOSE_OVERLAY_SETTINGS_H_
