// Copyright the Velmora authors.

#include "engine/compose/overlay_date_time.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr int kSmallMaxWidth = 480;
constexpr Argb kShadow{0xC8636363};
constexpr Argb kText{0xC8FFFFFF};

// Layout boxes from the top-left corner of the band, as distances from the right edge.
struct DateLayout {
  double em_px;
  int shadow_right, shadow_y;
  int text_right, text_y;
  int box_width, box_height;
};
constexpr DateLayout kSmall{11.0, 89, 26, 90, 27, 89, 20};
constexpr DateLayout kLarge{12.0, 98, 29, 99, 30, 90, 20};

// Shows |layout| clipped to its box at (x, y), wrapped to the box width.
void ShowInBox(cairo_t* cairo, PangoLayout* layout, int x, int y, int w, int h, Argb colour) {
  cairo_save(cairo);
  cairo_rectangle(cairo, x, y, w, h);
  cairo_clip(cairo);
  cairo_set_source_rgba(cairo, colour.r(), colour.g(), colour.b(), colour.a());
  cairo_move_to(cairo, x, y);
  pango_cairo_show_layout(cairo, layout);
  cairo_restore(cairo);
}

}  // namespace

std::string FormatDateText(int64_t utc_seconds) {
  if (utc_seconds < 0)
    return {};
  const std::time_t time = static_cast<std::time_t>(utc_seconds);
  std::tm parts;
  // gmtime_r fails when the year does not fit a tm, so such a time gives an empty text rather than
  // garbage.
  if (gmtime_r(&time, &parts) == nullptr)
    return {};
  char text[64];
  // The year field is the year minus 2000 padded to two places with spaces, not zeros, so 2024
  // gives "24" and 2005 gives " 5". Month, day, hour and minute are zero-padded.
  std::snprintf(text, sizeof(text), "%2d/%.2d/%.2d %.2d:%.2d", parts.tm_year + 1900 - 2000,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min);
  return text;
}

void CDateTimeOverlay::Draw(const CTextPainter& painter,
                            uint32_t now_ms,
                            int64_t (*utc_seconds)(),
                            uint8_t* frame,
                            int width,
                            int height) {
  // The unsigned subtraction keeps working when the tick count wraps. Formatted at 0xFFFFFFF0 and
  // now 0x20, the difference is 0x30 = 48, so nothing is reformatted. Exactly 60 ms does not
  // reformat either; 61 ms does.
  if (!formatted_ || now_ms - formatted_at_ms_ > kFormatIntervalMs) {
    // A null calendar source counts as unknown time, which gives an empty text.
    text_ = FormatDateText(utc_seconds != nullptr ? utc_seconds() : -1);
    formatted_ = true;
    formatted_at_ms_ = now_ms;
  }
  // An empty text blends nothing but leaves the kept sprite and drawn_text_ alone.
  if (text_.empty())
    return;
  // Rendering runs only when the text or the frame size differs from the kept drawing; otherwise
  // the earlier sprite is blended again.
  if (text_ != drawn_text_ || width != width_ || height != height_) {
    drawn_text_ = text_;
    width_ = width;
    height_ = height;
    Render(painter, width, height);
  }
  sprite_.BlendOnto(frame, width, height);
}

void CDateTimeOverlay::Render(const CTextPainter& painter, int width, int height) {
  ++renders_;
  // Outputs up to 480 pixels wide take kSmall and wider ones kLarge. For example, at 640 pixels
  // the shadow box starts at x 542, y 29 and the text box at x 541, y 30, both 90 x 20.
  const DateLayout& box = width <= kSmallMaxWidth ? kSmall : kLarge;
  // The band is the top 50 lines in cairo's top-down coordinates, cut to the frame, so a frame 30
  // lines high gets a 30-line band.
  cairo_t* cairo =
      sprite_.Begin(PixelRect{0, 0, width, kBandHeight}.Intersect({0, 0, width, height}));
  if (cairo == nullptr)
    return;
  PangoFontDescription* font = CTextPainter::Font(kDateFamily, PANGO_WEIGHT_BOLD, box.em_px);
  PangoLayout* layout = painter.Layout(drawn_text_, font);
  pango_font_description_free(font);
  if (layout != nullptr) {
    // This overrides the unwrapped width that Layout sets, so long text wraps inside the box
    // instead of running off it.
    pango_layout_set_width(layout, box.box_width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // The shadow is drawn first so the white text lands over it.
    ShowInBox(cairo, layout, width - box.shadow_right, box.shadow_y, box.box_width, box.box_height,
              kShadow);
    ShowInBox(cairo, layout, width - box.text_right, box.text_y, box.box_width, box.box_height,
              kText);
    g_object_unref(layout);
  }
  // Finish runs even when no layout was made, leaving a sprite with no ink that blends nothing.
  sprite_.Finish();
}
