// Copyright the Velmora authors.

#include "engine/compose/overlay_text.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// (v + 127) / 255 for v up to 255 x 255, without a division.
inline uint32_t Div255(uint32_t v) {
  // For example, v = 255 x 255 = 65025 becomes 65153, then (65153 + 254) >> 8 = 255. v = 0 gives
  // 0.
  v += 128;
  return (v + (v >> 8)) >> 8;
}

// The code point is written as 1 to 4 bytes with no range check. DisplayText passes nothing above
// 0x10FFFF and no lone surrogates.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// frame[i] = colour[i] + Div255(frame[i] x keep[i]) for |count| bytes. The sum never exceeds 255:
// the colour is premultiplied by the alpha that keep leaves out.
void BlendBytes(uint8_t* frame, const uint8_t* colour, const uint8_t* keep, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  for (; i + 16 <= count; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + i));
    __m128i lo = _mm_add_epi16(
        _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(k, zero)), half);
    __m128i hi = _mm_add_epi16(
        _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(k, zero)), half);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + i),
                     _mm_add_epi8(c, _mm_packus_epi16(lo, hi)));
  }
#endif
  // The remaining bytes, or all of them without SSE2, go through the scalar version of the same
  // formula.
  for (; i < count; ++i)
    frame[i] = static_cast<uint8_t>(colour[i] + Div255(frame[i] * keep[i]));
}

}  // namespace

PixelRect PixelRect::Intersect(const PixelRect& other) const {
  const int left = std::max(x, other.x);
  const int top = std::max(y, other.y);
  const int right = std::min(x + width, other.x + other.width);
  const int bottom = std::min(y + height, other.y + other.height);
  // Rectangles that do not overlap, including ones that only touch, give a default PixelRect.
  if (right <= left || bottom <= top)
    return {};
  return {left, top, right - left, bottom - top};
}

CSprite::~CSprite() {
  Clear();
}

void CSprite::Clear() {
  runs_.clear();
  colour_.clear();
  keep_.clear();
  if (cairo_ != nullptr)
    cairo_destroy(cairo_);
  if (surface_ != nullptr)
    cairo_surface_destroy(surface_);
  cairo_ = nullptr;
  surface_ = nullptr;
  rect_ = {};
  ink_ = {};
}

cairo_t* CSprite::Begin(const PixelRect& rect) {
  // Starting again drops the previous runs and ink, so nothing blends until Finish runs.
  Clear();
  if (rect.empty())
    return nullptr;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, rect.width);
  // Finish reads rows as width x 4 bytes apart, so a width for which cairo wants padded rows gets
  // no sprite.
  if (stride != rect.width * 4)
    return nullptr;
  // Zeroed pixels are fully transparent, so only what is drawn has nonzero alpha.
  pixels_.assign(static_cast<size_t>(stride) * static_cast<size_t>(rect.height), 0);
  surface_ = cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_ARGB32, rect.width,
                                                 rect.height, stride);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    Clear();
    return nullptr;
  }
  cairo_ = cairo_create(surface_);
  if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
    Clear();
    return nullptr;
  }
  rect_ = rect;
  // The translation lets callers draw in output coordinates; rect's top-left corner becomes pixel
  // (0, 0) of the surface.
  cairo_translate(cairo_, -rect.x, -rect.y);
  cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_GRAY);
  return cairo_;
}

void CSprite::Finish() {
  if (cairo_ == nullptr)
    return;
  // A failed drawing leaves what was drawn so far.
  cairo_destroy(cairo_);
  cairo_ = nullptr;
  // Pixels are read only after the flush. pixels_ owns the memory, so it outlives the surface.
  cairo_surface_flush(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  runs_.clear();
  colour_.clear();
  keep_.clear();
  int left = rect_.width, right = -1, top = rect_.height, bottom = -1;
  for (int y = 0; y < rect_.height; ++y) {
    const uint8_t* row = pixels_.data() + static_cast<size_t>(y) * rect_.width * 4;
    for (int x = 0; x < rect_.width;) {
      // Byte 3 is read as alpha and bytes 0 to 2 as the frame's three colour bytes. This is the
      // layout of cairo's ARGB32 on a little-endian machine.
      if (row[x * 4 + 3] == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < rect_.width && row[x * 4 + 3] != 0)
        ++x;
      // A run holds the sprite row, its first column, the column after its last, and the offset of
      // its first byte in colour_ and keep_.
      runs_.push_back({y, start, x, colour_.size()});
      for (int i = start; i < x; ++i) {
        const uint8_t* pixel = row + i * 4;
        // cairo's colour is already premultiplied and keep is 255 - alpha, so colour + frame x
        // keep / 255 is "over" compositing. For example, white at alpha 200 stores 200 and keep
        // 55, and the result stays at or below 255.
        colour_.insert(colour_.end(), pixel, pixel + 3);
        keep_.insert(keep_.end(), 3, static_cast<uint8_t>(255 - pixel[3]));
      }
      left = std::min(left, start);
      right = std::max(right, x - 1);
      top = std::min(top, y);
      bottom = y;
    }
  }
  // ink_ is the tight box of nonzero-alpha pixels in output coordinates, or empty when nothing was
  // drawn.
  ink_ = right < 0 ? PixelRect{}
                   : PixelRect{rect_.x + left, rect_.y + top, right - left + 1, bottom - top + 1};
}

void CSprite::BlendOnto(uint8_t* frame, int width, int height) const {
  BlendOnto(frame, width, height, 0, width);
}

void CSprite::BlendOnto(uint8_t* frame,
                        int width,
                        int height,
                        int clip_left,
                        int clip_right) const {
  // A sprite between Begin and Finish, or with no ink, blends nothing.
  if (ink_.empty() || cairo_ != nullptr)
    return;
  // Only frame columns in [clip_left, clip_right) are touched.
  const PixelRect area = ink_.Intersect({0, 0, width, height})
                             .Intersect({clip_left, 0, clip_right - clip_left, height});
  if (area.empty())
    return;
  // The area in sprite coordinates.
  const int left = area.x - rect_.x, right = left + area.width;
  const int top = area.y - rect_.y, bottom = top + area.height;
  const size_t frame_stride = static_cast<size_t>(width) * 3;
  for (const Run& run : runs_) {
    if (run.y < top || run.y >= bottom)
      continue;
    const int from = std::max(run.left, left);
    const int to = std::min(run.right, right);
    if (from >= to)
      continue;
    // Each clipped-off pixel at the run's start skips 3 bytes in colour_ and keep_.
    const size_t skip = run.offset + static_cast<size_t>(from - run.left) * 3;
    // Sprite rows count down from the top, while frame memory rows count up from the bottom. With
    // height 480, output row 0 is memory row 479.
    uint8_t* dst = frame + static_cast<size_t>(height - 1 - (rect_.y + run.y)) * frame_stride +
                   static_cast<size_t>(rect_.x + from) * 3;
    BlendBytes(dst, colour_.data() + skip, keep_.data() + skip, static_cast<size_t>(to - from) * 3);
  }
}

CTextPainter::CTextPainter() {
  font_map_ = pango_cairo_font_map_new();
  // If the font map or context cannot be made, context_ stays null. Layout then returns null and
  // EmForCellHeight returns its input.
  if (font_map_ == nullptr)
    return;
  context_ = pango_font_map_create_context(font_map_);
  if (context_ == nullptr)
    return;
  cairo_font_options_t* options = cairo_font_options_create();
  // Grey antialiasing with hinting off, matching the sprite's antialias setting.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
}

CTextPainter::~CTextPainter() {
  if (context_ != nullptr)
    g_object_unref(context_);
  if (font_map_ != nullptr)
    g_object_unref(font_map_);
}

// The caller owns the returned layout and releases it with g_object_unref.
PangoLayout* CTextPainter::Layout(std::string_view utf8, const PangoFontDescription* font) const {
  if (context_ == nullptr)
    return nullptr;
  PangoLayout* layout = pango_layout_new(context_);
  pango_layout_set_font_description(layout, font);
  // No width means no wrapping. Single-paragraph mode keeps line separators from breaking the
  // line.
  pango_layout_set_width(layout, -1);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

PangoFontDescription* CTextPainter::Font(const char* family, PangoWeight weight, double em_px) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  pango_font_description_set_weight(font, weight);
  // An absolute size in Pango units makes em_px the em height in pixels. The caller frees the
  // description.
  pango_font_description_set_absolute_size(font, em_px * PANGO_SCALE);
  return font;
}

double CTextPainter::EmForCellHeight(const char* family, PangoWeight weight, double cell_px) const {
  if (context_ == nullptr)
    return cell_px;
  PangoFontDescription* font = Font(family, weight, cell_px);
  PangoFontMetrics* metrics = pango_context_get_metrics(context_, font, nullptr);
  pango_font_description_free(font);
  if (metrics == nullptr)
    return cell_px;
  const int cell = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
  pango_font_metrics_unref(metrics);
  if (cell <= 0)
    return cell_px;
  // This scales em so that ascent plus descent comes to cell_px. For example, cell_px 20 with
  // metrics of 24 pixels (24576 units) gives 20 x 20 x 1024 / 24576 ≈ 16.7.
  return cell_px * cell_px * PANGO_SCALE / cell;
}

void OutlineAndFill(cairo_t* cairo,
                    PangoLayout* layout,
                    double x,
                    double y,
                    const Pen* pens,
                    size_t pen_count,
                    Argb fill) {
  if (cairo == nullptr || layout == nullptr)
    return;
  // The path is built once. stroke_preserve keeps it, so every pen and the fill use the same
  // outline.
  cairo_new_path(cairo);
  cairo_move_to(cairo, x, y);
  pango_cairo_layout_path(cairo, layout);
  cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
  for (size_t i = 0; i < pen_count; ++i) {
    cairo_set_source_rgba(cairo, pens[i].colour.r(), pens[i].colour.g(), pens[i].colour.b(),
                          pens[i].colour.a());
    cairo_set_line_width(cairo, pens[i].width);
    cairo_stroke_preserve(cairo);
  }
  // The fill comes last, covering the inner halves of every stroke.
  cairo_set_source_rgba(cairo, fill.r(), fill.g(), fill.b(), fill.a());
  cairo_fill(cairo);
}

std::string DisplayText(std::u16string_view text) {
  std::string out;
  // Each UTF-16 unit gives at most 3 bytes; a pair gives 4 bytes for 2 units.
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code == 0)
      break;
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low half is
      // consumed.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A surrogate without its partner becomes U+FFFD.
      code = 0xFFFD;
    } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      code = ' ';
    }
    AppendUtf8(code, &out);
  }
  return out;
}
