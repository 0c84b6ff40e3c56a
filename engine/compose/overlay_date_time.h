// Copyright the Velmora authors.
// The date and time overlay: "yy/mm/dd hh:mm" in UTC in the top 50 lines of the output, right
// aligned by its layout box, bold date face (11 pixels up to 480 pixels of output width, 12
// above), a grey shadow one pixel up and to the right under white text, both at alpha 200.
//
// The text is formatted at most once per 60 ms of the tick count; the drawing is kept and blended
// again until the text changes. Compositor thread only.

#ifndef ENGINE_COMPOSE_OVERLAY_DATE_TIME_H_
#define ENGINE_COMPOSE_OVERLAY_DATE_TIME_H_

#include <cstdint>
#include <string>

#include "engine/compose/overlay_text.h"

// "%2d/%.2d/%.2d %.2d:%.2d" of (year - 2000, month, day, hour, minute) of |utc_seconds| broken
// down in UTC; empty for a negative time or one that does not break down.
std::string FormatDateText(int64_t utc_seconds);

class CDateTimeOverlay {
 public:
  static constexpr int kBandHeight = 50;
  static constexpr uint32_t kFormatIntervalMs = 60;

  // Draws the date over the bottom-up |frame|: reformats the text first when more than 60 ms of
  // |now_ms| passed since the last formatting (or it was never formatted), taking the calendar
  // time from |utc_seconds|.
  void Draw(const CTextPainter& painter,
            uint32_t now_ms,
            int64_t (*utc_seconds)(),
            uint8_t* frame,
            int width,
            int height);

  const std::string& text() const { return text_; }
  int renders() const { return renders_; }

 private:
  void Render(const CTextPainter& painter, int width, int height);

  bool formatted_ = false;
  uint32_t formatted_at_ms_ = 0;
  std::string text_;
  std::string drawn_text_;  // what sprite_ shows
  int width_ = 0;
  int height_ = 0;
  CSprite sprite_;
  int renders_ = 0;
};

#endif  // ENGINE_COMPOSE_OVERLAY_DATE_TIME_H_
