// Copyright the Velmora authors.

#include "engine/compose/overlay_subtitle.h"

namespace {

constexpr double kEmPx = 26.0;
constexpr double kOriginX = 10.0;
constexpr double kOriginY = 10.0;
constexpr Argb kOutline{0x20000000};
constexpr Argb kFill{0xFFFFF716};

std::u16string_view UpToNull(std::u16string_view text) {
  const size_t end = text.find(u'\0');
  return end == std::u16string_view::npos ? text : text.substr(0, end);
}

}  // namespace

void CSubtitleOverlay::Draw(const CTextPainter& painter,
                            std::u16string_view text,
                            uint8_t* frame,
                            int width,
                            int height) {
  // The text is cut at the null first, so a text that starts with a null counts as empty.
  text = UpToNull(text);
  if (text.empty())
    return;
  // drawn_ forces the first render even when the text and size happen to match the
  // default-initialised fields.
  if (!drawn_ || text != text_ || width != width_ || height != height_) {
    text_.assign(text);
    width_ = width;
    height_ = height;
    Render(painter, width, height);
    drawn_ = true;
  }
  sprite_.BlendOnto(frame, width, height);
}

void CSubtitleOverlay::Render(const CTextPainter& painter, int width, int height) {
  ++renders_;
  // The band is the bottom 50 lines in top-down coordinates. For a frame 30 lines high, {0, -20,
  // 640, 50} cuts to the whole frame.
  const PixelRect band =
      PixelRect{0, height - kBandHeight, width, kBandHeight}.Intersect({0, 0, width, height});
  cairo_t* cairo = sprite_.Begin(band);
  if (cairo == nullptr)
    return;
  PangoFontDescription* font = CTextPainter::Font(kLyricFamily, PANGO_WEIGHT_BOLD, kEmPx);
  PangoLayout* layout = painter.Layout(DisplayText(text_), font);
  pango_font_description_free(font);
  if (layout != nullptr) {
    // The seven translucent strokes pile up: pixels near the glyph edge are covered by all seven
    // pens and farther ones by fewer. This makes the outline darker toward the letters.
    Pen pens[7];
    for (int i = 0; i < 7; ++i)
      pens[i] = {kOutline, static_cast<double>(i + 1)};
    // The origin is 10 pixels into the band from its top-left corner, in the frame's top-down
    // coordinates.
    OutlineAndFill(cairo, layout, kOriginX, height - kBandHeight + kOriginY, pens, 7, kFill);
    g_object_unref(layout);
  }
  sprite_.Finish();
}
