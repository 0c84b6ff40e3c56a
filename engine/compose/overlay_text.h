// Copyright the Velmora authors.
// Text for the overlays: Cairo and Pango draw each text once into a sprite, a premultiplied BGRA
// picture that is then blended onto every frame that shows it until its input changes.
//
// Coordinates here are picture coordinates: x from the left, y from the TOP of the picture. The
// frames are bottom-up (memory row 0 is the bottom line), so picture line y is memory row
// height - 1 - y; a sprite's rows are top-first and land upright in the frame without copying or
// mirroring a band.
//
// Drawing a text onto a transparent sprite and blending the sprite over the frame gives the
// picture that drawing straight onto the frame gives (blending is associative), so a cached
// sprite stands in for drawing afresh.
//
// Not thread-safe: a composer's painter and sprites belong to its compositor thread.

#ifndef ENGINE_COMPOSE_OVERLAY_TEXT_H_
#define ENGINE_COMPOSE_OVERLAY_TEXT_H_

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A rectangle in picture coordinates (top-down).
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  // The part of this rectangle inside |other| (empty when they do not meet).
  PixelRect Intersect(const PixelRect& other) const;
  bool operator==(const PixelRect&) const = default;
};

// ARGB colour as the overlays name it (0xAARRGGBB).
struct Argb {
  uint32_t value;
  double a() const { return ((value >> 24) & 0xFF) / 255.0; }
  double r() const { return ((value >> 16) & 0xFF) / 255.0; }
  double g() const { return ((value >> 8) & 0xFF) / 255.0; }
  double b() const { return (value & 0xFF) / 255.0; }
};

// A picture drawn once and blended onto many frames.
class CSprite {
 public:
  CSprite() = default;
  ~CSprite();
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  // Starts drawing a new picture covering |rect| (cleared to transparent). The returned context
  // draws in picture coordinates and clips to |rect|; null when |rect| is empty or Cairo fails.
  // Call Finish when done; the context is destroyed there.
  cairo_t* Begin(const PixelRect& rect);
  // Ends drawing and finds the part of the picture that has any coverage.
  void Finish();
  // Forgets the picture (nothing is blended until the next Begin/Finish).
  void Clear();

  // Blends the picture over the bottom-up 24-bit |frame| of |width| x |height| (rows of
  // width x 3 bytes), only the columns from |clip_left| up to (not including) |clip_right|.
  void BlendOnto(uint8_t* frame, int width, int height, int clip_left, int clip_right) const;
  void BlendOnto(uint8_t* frame, int width, int height) const;

  const PixelRect& rect() const { return rect_; }
  // The part of rect() with coverage (empty for a fully transparent picture).
  const PixelRect& ink() const { return ink_; }

 private:
  // A stretch of pixels with coverage on one row of the picture (sprite coordinates).
  struct Run {
    int y;
    int left;
    int right;      // one past the last pixel
    size_t offset;  // where the run's first pixel starts in colour_ and keep_
  };

  PixelRect rect_;
  PixelRect ink_;
  std::vector<uint8_t> pixels_;  // premultiplied B, G, R, A; rect_.width x 4 bytes a row
  std::vector<Run> runs_;        // in row order: what blending visits
  // The runs' pixels in the frame's own layout, so that blending is one formula over bytes:
  // frame = colour + frame x keep / 255, with keep = 255 - alpha repeated for B, G and R
  // (an opaque pixel has keep 0 and is simply copied).
  std::vector<uint8_t> colour_;
  std::vector<uint8_t> keep_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
};

// Fonts and layouts for one composer: its own Pango font map and context (Pango objects are not
// shared between threads), grey-scale anti-aliasing without hinting, so the same text gives the
// same pixels on every machine with the same fonts.
class CTextPainter {
 public:
  CTextPainter();
  ~CTextPainter();
  CTextPainter(const CTextPainter&) = delete;
  CTextPainter& operator=(const CTextPainter&) = delete;

  bool ok() const { return context_ != nullptr; }

  // A new layout of |utf8| in |font| on one line (no wrapping); the caller unrefs it. Null when
  // the painter is not ok.
  PangoLayout* Layout(std::string_view utf8, const PangoFontDescription* font) const;

  // A font description of |family| with |weight|, sized so that its em is |em_px| pixels; the
  // caller frees it.
  static PangoFontDescription* Font(const char* family, PangoWeight weight, double em_px);
  // The em size, in pixels, at which |family| with |weight| has a cell (ascent + descent) of
  // |cell_px| pixels: what a font asked for by its cell height gets.
  double EmForCellHeight(const char* family, PangoWeight weight, double cell_px) const;

 private:
  PangoFontMap* font_map_ = nullptr;
  PangoContext* context_ = nullptr;
};

// A stroke of the outline of a text path.
struct Pen {
  Argb colour;
  double width;
};

// Adds |layout| as a path with its top-left corner at (x, y), strokes it with each pen in turn
// (round joins) and then fills it with |fill|.
void OutlineAndFill(cairo_t* cairo,
                    PangoLayout* layout,
                    double x,
                    double y,
                    const Pen* pens,
                    size_t pen_count,
                    Argb fill);

// Text as the overlays show it: UTF-8 of |text| up to its first null, an unpaired surrogate
// becoming U+FFFD and a control character a space, so no input stops or garbles the drawing.
std::string DisplayText(std::u16string_view text);

// The families the overlays ask for: the lyric and subtitle face and the date face.
inline constexpr char kLyricFamily[] = "WenQuanYi Micro Hei";
inline constexpr char kDateFamily[] = "Liberation Sans";

#endif  // ENGINE_COMPOSE_OVERLAY_TEXT_H_
