// Copyright the Velmora authors.

#include "engine/compose/overlays.h"

COverlays::COverlays() = default;
COverlays::~COverlays() = default;

void COverlays::Init(int width, int height) {
  width_ = width;
  height_ = height;
  clock_ = CurrentOverlayClock();
  painter_ = std::make_unique<CTextPainter>();
  logos_.clear();
  if (std::optional<LogoPicture> logo = LoadLogo(width, height))
    logos_.push_back(std::move(*logo));
}

std::u16string_view COverlays::KeptSubtitleText(std::u16string_view text) {
  const size_t end = text.find(u'\0');
  if (end != std::u16string_view::npos)
    text = text.substr(0, end);
  if (text.size() > kSubtitleUnits) {
    size_t keep = kSubtitleUnits;
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
      --keep;
    text = text.substr(0, keep);
  }
  return text;
}

void COverlays::SetSubtitleText(std::u16string_view text) {
  text = KeptSubtitleText(text);
  base::AutoLock hold(text_lock_);
  text_.assign(text);
  ++text_version_;
}

void COverlays::AdjustLyricTimeLine(int32_t offset_ms, int32_t position_ms) {
  lyrics_.AdjustTimeLine(offset_ms, position_ms, clock_.tick_ms());
}

void COverlays::Draw(uint8_t* frame) {
  if (painter_ == nullptr || frame == nullptr)
    return;
  const uint32_t now_ms = clock_.tick_ms();
  if (logo_visible_) {
    for (const LogoPicture& logo : logos_)
      BlendLogo(logo, frame, width_, height_);
  }
  if (subtitle_visible_) {
    {
      base::AutoLock hold(text_lock_);
      if (text_version_ != drawn_text_version_) {
        drawn_text_ = text_;
        drawn_text_version_ = text_version_;
      }
    }
    subtitle_.Draw(*painter_, drawn_text_, frame, width_, height_);
  }
  if (lyric_visible_)
    lyrics_.Draw(*painter_, now_ms, frame, width_, height_);
  date_time_.Draw(*painter_, now_ms, clock_.utc_seconds, frame, width_, height_);
}
