// Copyright the Velmora authors.

#include "engine/compose/lyric_renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kLyricCellPx = 50.0;
constexpr double kPenWidth = 5.0;
// Sung: white outline, blue fill. Still to come: black outline, white fill.
constexpr Pen kPenA{{0xFFFFFFFF}, kPenWidth};
constexpr Argb kBrushA{0xFF0000FF};
constexpr Pen kPenB{{0xFF000000}, kPenWidth};
constexpr Argb kBrushB{0xFFFFFFFF};
// Sprites of lines kept at once: the current line in both looks and its partner, plus one.
constexpr size_t kMaxLineSprites = 4;
constexpr int kTitleGap = 10;

// Pango units to whole pixels, rounded up as the measures are: value + 0.9, truncated.
int RoundUp(int pango_units) {
  // PANGO_SCALE units per pixel; a fraction of 0.1 or more rounds up, e.g. 9.91 px gives 10, while
  // 10.06 px stays 10.
  return static_cast<int>(static_cast<double>(pango_units) / PANGO_SCALE + 0.9);
}

bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

PangoFontDescription* NewLyricFont(const CTextPainter& painter) {
  // Picks the em size at which the heavy lyric face fills a 50-pixel cell.
  const double em = painter.EmForCellHeight(kLyricFamily, PANGO_WEIGHT_HEAVY, kLyricCellPx);
  return CTextPainter::Font(kLyricFamily, PANGO_WEIGHT_HEAVY, em);
}

void SpreadCharacterWidths(TextSize* size) {
  if (size->char_widths.empty())
    return;
  int64_t sum = 0;
  for (int w : size->char_widths)
    sum += w;
  if (sum > size->width) {
    // The sum is clamped so a huge total of widths cannot overflow the int width.
    size->width = static_cast<int>(std::min<int64_t>(sum, INT32_MAX));
  } else if (sum < size->width) {
    // Example: width 100, character widths 20, 20, 30 sum to 70, a gap of 30 over 3 characters
    // adds 10 each; a gap of 31 adds 10 each and 1 more to the last.
    const int64_t n = static_cast<int64_t>(size->char_widths.size());
    const int64_t gap = size->width - sum;
    for (int& w : size->char_widths)
      w += static_cast<int>(gap / n);
    size->char_widths.back() += static_cast<int>(gap % n);
  }
}

TextSize MeasureText(const CTextPainter& painter,
                     const PangoFontDescription* font,
                     const std::u16string& text,
                     bool per_character) {
  TextSize size;
  const std::string utf8 = DisplayText(text);
  PangoLayout* layout = painter.Layout(utf8, font);
  if (layout == nullptr)
    return size;
  PangoRectangle logical;
  // The logical rectangle, in Pango units, gives the box used for layout, not the inked pixels.
  pango_layout_get_extents(layout, nullptr, &logical);
  size.width = RoundUp(logical.width);
  size.height = RoundUp(logical.height);
  if (per_character) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (i > 0 && IsLowSurrogate(text[i]) && IsHighSurrogate(text[i - 1])) {
        size.char_widths.push_back(0);  // drawn with the unit before it
        continue;
      }
      // Each unit's bytes start where the text before it ends (a pair is never split here).
      const int index = static_cast<int>(DisplayText(text.substr(0, i)).size());
      PangoRectangle box;
      pango_layout_index_to_pos(layout, index, &box);
      // The width is taken as an absolute value because Pango reports a negative width for
      // right-to-left characters.
      size.char_widths.push_back(RoundUp(std::abs(box.width)));
    }
    SpreadCharacterWidths(&size);
  }
  // The layout is released on the measured path too; the early return above happens only when no
  // layout was made.
  g_object_unref(layout);
  return size;
}

CLyricRenderer::~CLyricRenderer() {
  if (font_ != nullptr)
    pango_font_description_free(font_);
}

void CLyricRenderer::Load(const void* block, int64_t length) {
  // Parsed before it is handed over: the compositor only ever sees whole sheets.
  std::optional<LyricSheet> parsed = ParseLyricBlock(block, length);
  std::shared_ptr<const LyricSheet> sheet;
  if (parsed)
    sheet = std::make_shared<const LyricSheet>(std::move(*parsed));
  // Only the handover is under the lock; parsing and allocation happened before, so the compositor
  // thread waits at most for these few assignments.
  base::AutoLock hold(lock_);
  inbox_.sheet = std::move(sheet);
  ++inbox_.sheet_version;
  // A new block also unsets the clock, and bumping both versions makes the next TakeInbox pick up
  // each change.
  inbox_.clock_set = false;
  ++inbox_.clock_version;
}

void CLyricRenderer::AdjustTimeLine(int32_t offset_ms, int32_t position_ms, uint32_t now_ms) {
  base::AutoLock hold(lock_);
  inbox_.clock_set = true;
  inbox_.adjusted_at_ms = now_ms;
  inbox_.offset_ms = offset_ms;
  inbox_.position_ms = position_ms;
  ++inbox_.clock_version;
}

bool CLyricRenderer::HasLyrics() {
  base::AutoLock hold(lock_);
  return inbox_.sheet != nullptr;
}

// Copies what changed while holding the lock and applies it after releasing it, so the caches are
// rebuilt without blocking the host thread.
void CLyricRenderer::TakeInbox() {
  std::shared_ptr<const LyricSheet> sheet;
  bool new_sheet = false;
  bool new_clock = false;
  Inbox clock;
  {
    base::AutoLock hold(lock_);
    if (inbox_.sheet_version != sheet_version_) {
      sheet_version_ = inbox_.sheet_version;
      sheet = inbox_.sheet;
      new_sheet = true;
    }
    if (inbox_.clock_version != clock_version_) {
      clock_version_ = inbox_.clock_version;
      clock.clock_set = inbox_.clock_set;
      clock.adjusted_at_ms = inbox_.adjusted_at_ms;
      clock.offset_ms = inbox_.offset_ms;
      clock.position_ms = inbox_.position_ms;
      new_clock = true;
    }
  }
  if (new_sheet) {
    sheet_ = std::move(sheet);
    // One empty slot per line: every line of the new sheet is unmeasured, and sprites and title
    // card of the old sheet are dropped.
    line_sizes_.assign(sheet_ ? sheet_->lines.size() : 0, std::nullopt);
    line_sprites_.clear();
    title_card_.Clear();
    title_card_drawn_ = false;
  }
  if (new_clock) {
    // A fresh clock also resets the search position; when the inbox says the clock is unset, it
    // stays unset and nothing shows.
    clock_ = CLyricClock();
    if (clock.clock_set)
      clock_.Adjust(clock.adjusted_at_ms, clock.offset_ms, clock.position_ms);
  }
}

const TextSize& CLyricRenderer::LineSize(const CTextPainter& painter, size_t line) {
  // Expects a loaded sheet and a line index inside it; the slot is filled on first use and reused
  // for the rest of this sheet.
  std::optional<TextSize>& size = line_sizes_[line];
  if (!size)
    size = MeasureText(painter, font_, sheet_->lines[line].text, true);
  return *size;
}

const CSprite& CLyricRenderer::LineSprite(const CTextPainter& painter,
                                          const LyricShot& shot,
                                          bool sung,
                                          int width,
                                          int height) {
  // The map's operator[] inserts an empty entry before the size check, so a size above 4 means a
  // fifth key was just added; clearing invalidates the reference, hence the recursive call, which
  // inserts it again into the empty map.
  std::unique_ptr<CSprite>& sprite = line_sprites_[{shot.line, sung}];
  if (sprite != nullptr)
    return *sprite;
  if (line_sprites_.size() > kMaxLineSprites) {
    // Lines move on one at a time: start afresh rather than track ages.
    line_sprites_.clear();
    return LineSprite(painter, shot, sung, width, height);
  }
  sprite = std::make_unique<CSprite>();
  ++renders_;
  // Frame rows are counted from the top here, and the band is the bottom 120 rows.
  const int band_top = height - kBandHeight;
  // The line's box is clipped to the band and then to the frame, so a line wider or taller than
  // either is drawn only where it fits.
  const PixelRect box = PixelRect{shot.x, band_top + shot.y, shot.width, shot.height}
                            .Intersect({0, band_top, width, kBandHeight})
                            .Intersect({0, 0, width, height});
  cairo_t* cairo = sprite->Begin(box);
  if (cairo != nullptr) {
    PangoLayout* layout =
        painter.Layout(DisplayText(sheet_->lines[static_cast<size_t>(shot.line)].text), font_);
    if (layout != nullptr) {
      // The sung look uses the white outline with blue fill, the other look the black outline with
      // white fill.
      OutlineAndFill(cairo, layout, shot.x, band_top + shot.y, sung ? &kPenA : &kPenB, 1,
                     sung ? kBrushA : kBrushB);
      g_object_unref(layout);
    }
    sprite->Finish();
  }
  return *sprite;
}

void CLyricRenderer::DrawTitleCard(const CTextPainter& painter,
                                   uint8_t* frame,
                                   int width,
                                   int height) {
  // The card is drawn once and then only blended, until a new sheet or a new frame size clears it.
  if (!title_card_drawn_) {
    title_card_drawn_ = true;
    ++renders_;
    cairo_t* cairo = title_card_.Begin({0, 0, width, height});
    if (cairo != nullptr) {
      const std::u16string* texts[2] = {&sheet_->title, &sheet_->subtitle};
      for (int i = 0; i < 2; ++i) {
        if (texts[i]->empty())
          continue;
        const TextSize size = MeasureText(painter, font_, *texts[i], false);
        // Centred horizontally; text wider than the frame starts at x 10 instead.
        int x = (width - size.width) / 2;
        if (x < 0)
          x = 10;
        // Example: height 480, title 60 high: the title sits at y 240 - 60 - 10 = 170 and the
        // subtitle starts at y 250.
        const int y =
            i == 0 ? std::max(0, height / 2 - size.height - kTitleGap) : height / 2 + kTitleGap;
        PangoLayout* layout = painter.Layout(DisplayText(*texts[i]), font_);
        if (layout != nullptr) {
          OutlineAndFill(cairo, layout, x, y, &kPenA, 1, kBrushA);
          g_object_unref(layout);
        }
      }
      title_card_.Finish();
    }
  }
  title_card_.BlendOnto(frame, width, height);
}

void CLyricRenderer::Draw(const CTextPainter& painter,
                          uint32_t now_ms,
                          uint8_t* frame,
                          int width,
                          int height) {
  TakeInbox();
  // Reset first, so that a frame with no sheet reports nothing shown.
  last_frame_ = LyricFrame();
  if (sheet_ == nullptr)
    return;
  // Sprite boxes depend on the frame size, so a new size drops every drawn sprite and the title
  // card.
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    line_sprites_.clear();
    title_card_.Clear();
    title_card_drawn_ = false;
  }
  // The font is made lazily here, on the compositor thread, and kept until the renderer is
  // destroyed.
  if (font_ == nullptr)
    font_ = NewLyricFont(painter);
  last_frame_ = clock_.Plan(
      *sheet_, [&](size_t line) -> const TextSize& { return LineSize(painter, line); }, now_ms,
      width);
  if (last_frame_.kind == LyricFrame::Kind::kTitleCard) {
    DrawTitleCard(painter, frame, width, height);
    return;
  }
  if (last_frame_.kind != LyricFrame::Kind::kLines)
    return;
  const LyricShot& current = last_frame_.current;
  const LyricShot& partner = last_frame_.partner;
  LineSprite(painter, partner, last_frame_.partner_sung, width, height)
      .BlendOnto(frame, width, height, partner.x, partner.x + partner.width);
  // Example: current line at x 10 with a sung width of 120 splits at 130: columns 10 to 129 come
  // from the sung sprite, the rest from the still-to-come one.
  const int split = current.x + last_frame_.sung_width;
  LineSprite(painter, current, true, width, height)
      .BlendOnto(frame, width, height, current.x, split);
  LineSprite(painter, current, false, width, height)
      .BlendOnto(frame, width, height, split, current.x + current.width);
}
