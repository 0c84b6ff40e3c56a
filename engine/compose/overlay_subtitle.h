// Copyright the Velmora authors.
// The subtitle overlay: the host's text in the bottom 50 lines of the output, bold 26-pixel
// lyric face with its top-left corner 10 pixels into the band, seven translucent black outlines
// (widths 1 to 7, alpha 32) under a yellow fill. Not wrapped; cut only by the band.
//
// The drawn text is kept and blended again until the text changes. Compositor thread only.

#ifndef ENGINE_COMPOSE_OVERLAY_SUBTITLE_H_
#define ENGINE_COMPOSE_OVERLAY_SUBTITLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/compose/overlay_text.h"

class CSubtitleOverlay {
 public:
  static constexpr int kBandHeight = 50;

  // Draws |text| (UTF-16, up to its first null) over the bottom-up |frame|; an empty text draws
  // nothing.
  void Draw(const CTextPainter& painter,
            std::u16string_view text,
            uint8_t* frame,
            int width,
            int height);

  // How many times the text was drawn (not counting blends of the kept drawing).
  int renders() const { return renders_; }

 private:
  void Render(const CTextPainter& painter, int width, int height);

  std::u16string text_;  // what sprite_ shows
  int width_ = 0;
  int height_ = 0;
  bool drawn_ = false;
  CSprite sprite_;
  int renders_ = 0;
};

#endif  // ENGINE_COMPOSE_OVERLAY_SUBTITLE_H_
