// Copyright the Velmora authors.

#include "engine/compose/overlays.h"

#include <utility>

// settings_ starts as the overlays' own object, so settings() and Draw have switches to read even
// when UseSettings is never called.
COverlays::COverlays() : settings_(std::make_shared<COverlaySettings>()) {}
COverlays::~COverlays() = default;

// Clears the logo list before loading, so a second Init keeps at most the logo for the new width;
// none is kept when LoadLogo returns nothing.
void COverlays::Init(int width, int height) {
  width_ = width;
  height_ = height;
  clock_ = CurrentOverlayClock();
  painter_ = std::make_unique<CTextPainter>();
  logos_.clear();
  if (std::optional<LogoPicture> logo = LoadLogo(width, height))
    logos_.push_back(std::move(*logo));
}

void COverlays::UseSettings(std::shared_ptr<COverlaySettings> settings) {
  // A null pointer keeps the current settings, so settings_ never becomes null.
  if (settings != nullptr)
    settings_ = std::move(settings);
}

void COverlays::AdjustLyricTimeLine(int32_t offset_ms, int32_t position_ms) {
  lyrics_.AdjustTimeLine(offset_ms, position_ms, clock_.tick_ms());
}

void COverlays::Draw(uint8_t* frame) {
  // painter_ is only made in Init, so Draw before Init does nothing.
  if (painter_ == nullptr || frame == nullptr)
    return;
  // Read once, so the lyrics and the date in one frame see the same moment.
  const uint32_t now_ms = clock_.tick_ms();
  if (settings_->logo_visible()) {
    for (const LogoPicture& logo : logos_)
      BlendLogo(logo, frame, width_, height_);
  }
  if (settings_->subtitle_visible()) {
    // Copies the host's text only when its version has moved on; drawn_text_ is then read without
    // touching the shared settings again.
    settings_->CopySubtitleTextIfChanged(&drawn_text_version_, &drawn_text_);
    subtitle_.Draw(*painter_, drawn_text_, frame, width_, height_);
  }
  if (settings_->lyric_visible())
    lyrics_.Draw(*painter_, now_ms, frame, width_, height_);
  date_time_.Draw(*painter_, now_ms, clock_.utc_seconds, frame, width_, height_);
}
