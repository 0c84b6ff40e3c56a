// Copyright the Velmora authors.
// CLyricRenderer: the embedded karaoke lyrics of one compositor. The host loads a lyric data
// block (lyric_block.h) and adjusts the song clock; each composed frame then shows the current
// line and its partner in the bottom 120 lines of the output, the sung part blue with a white
// outline and the part still to come white with a black outline, or, before the song, a title
// card of the two header texts in the middle of the frame (lyric_clock.h says what shows when).
//
// Threads. Load and AdjustTimeLine run on the host's thread, Draw on the compositor thread. The
// host side parses a block completely before handing it over, and hands it (and each clock
// adjustment) over through a small inbox under lock_; Draw takes what is new from the inbox at
// the start of a frame and draws from its own copy. So a load never waits for a draw and a draw
// never sees a half-loaded block. Measuring and drawing (Pango) happen only on the compositor
// thread.
//
// Caching: a line is measured once per block, when it is first shown; each shown line is drawn
// once per look (sung, still to come) and blended with a column split at the sung width, so a
// frame whose sung width moved draws nothing anew.

#ifndef ENGINE_COMPOSE_LYRIC_RENDERER_H_
#define ENGINE_COMPOSE_LYRIC_RENDERER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/lock.h"
#include "engine/compose/lyric_block.h"
#include "engine/compose/lyric_clock.h"
#include "engine/compose/overlay_text.h"

// The lyric font: the lyric face at weight 900 with a cell of 50 pixels.
PangoFontDescription* NewLyricFont(const CTextPainter& painter);

// Measures |text| in |font| (width and height rounded up) and, with |per_character|, each UTF-16
// unit (the second unit of a surrogate pair gets 0), the character widths then spread to the
// whole width (SpreadCharacterWidths).
TextSize MeasureText(const CTextPainter& painter,
                     const PangoFontDescription* font,
                     const std::u16string& text,
                     bool per_character);

// Makes the character widths add up to the text's width: a shortfall is spread evenly over the
// characters, the remainder of the division going to the last one; an excess makes the width
// their sum.
void SpreadCharacterWidths(TextSize* size);

class CLyricRenderer {
 public:
  static constexpr int kBandHeight = 120;

  CLyricRenderer() = default;
  ~CLyricRenderer();
  CLyricRenderer(const CLyricRenderer&) = delete;
  CLyricRenderer& operator=(const CLyricRenderer&) = delete;

  // Host thread. Replaces the lyrics by the block of |length| bytes; a null block (never read,
  // whatever |length| says) or a block no longer than its header switches the lyrics off until a
  // valid one comes. The song clock
  // is unset again (nothing shows until AdjustTimeLine).
  void Load(const void* block, int64_t length);
  // Host thread. Sets the song clock at |now_ms| (CLyricClock::Adjust).
  void AdjustTimeLine(int32_t offset_ms, int32_t position_ms, uint32_t now_ms);

  // Any thread: whether the last block loaded was a valid one.
  bool HasLyrics();

  // Compositor thread. Draws what the lyrics show at |now_ms| over the bottom-up |frame|.
  void Draw(const CTextPainter& painter, uint32_t now_ms, uint8_t* frame, int width, int height);

  // Compositor thread, for tests: how many sprites were drawn since the renderer was made.
  int renders() const { return renders_; }
  // Compositor thread, for tests: what the last Draw showed.
  const LyricFrame& last_frame() const { return last_frame_; }

 private:
  struct Inbox {
    uint64_t sheet_version = 0;
    std::shared_ptr<const LyricSheet> sheet;  // null: lyrics off
    uint64_t clock_version = 0;
    bool clock_set = false;
    uint32_t adjusted_at_ms = 0;
    int32_t offset_ms = 0;
    int32_t position_ms = 0;
  };

  void TakeInbox();
  const TextSize& LineSize(const CTextPainter& painter, size_t line);
  const CSprite& LineSprite(const CTextPainter& painter,
                            const LyricShot& shot,
                            bool sung,
                            int width,
                            int height);
  void DrawTitleCard(const CTextPainter& painter, uint8_t* frame, int width, int height);

  base::Lock lock_;
  Inbox inbox_ GUARDED_BY(lock_);

  // Compositor thread only.
  uint64_t sheet_version_ = 0;
  uint64_t clock_version_ = 0;
  std::shared_ptr<const LyricSheet> sheet_;
  CLyricClock clock_;
  PangoFontDescription* font_ = nullptr;
  std::vector<std::optional<TextSize>> line_sizes_;
  std::map<std::pair<int, bool>, std::unique_ptr<CSprite>> line_sprites_;  // (line, sung)
  CSprite title_card_;
  bool title_card_drawn_ = false;
  int width_ = 0;
  int height_ = 0;
  int renders_ = 0;
  LyricFrame last_frame_;
};

#endif  // ENGINE_COMPOSE_LYRIC_RENDERER_H_
