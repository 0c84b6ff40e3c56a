// Copyright the Velmora authors.
// Helpers for the overlay tests: lyric data blocks built field by field, a tick count and a
// calendar the test moves by hand, and PNG snapshots of composed frames under build/artefacts/.

#ifndef ENGINE_TESTING_OVERLAY_TEST_SUPPORT_H_
#define ENGINE_TESTING_OVERLAY_TEST_SUPPORT_H_

#include <cairo.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/compose/lyric_block.h"
#include "engine/compose/overlay_clock.h"

// A lyric data block, little-endian, as a host lays it out.
class LyricBlockBuilder {
 public:
  LyricBlockBuilder(int32_t end_ms, std::u16string title, std::u16string subtitle)
      : bytes_(VELMORA_LYRIC_HEADER_BYTES, 0) {
    Put(VELMORA_LYRIC_END_POSITION_OFFSET, end_ms);
    PutText(VELMORA_LYRIC_TITLE_OFFSET, title);
    PutText(VELMORA_LYRIC_SECOND_TITLE_OFFSET, subtitle);
  }

  // Appends a record; the durations are written as given (up to 36), the rest stay 0.
  LyricBlockBuilder& Line(int32_t start_ms,
                          int32_t end_ms,
                          const std::u16string& text,
                          const std::vector<int32_t>& durations) {
    const size_t at = bytes_.size();
    bytes_.resize(at + VELMORA_LYRIC_RECORD_BYTES, 0);
    Put(at + VELMORA_LYRIC_RECORD_START_OFFSET, start_ms);
    Put(at + VELMORA_LYRIC_RECORD_END_OFFSET, end_ms);
    PutText(at + VELMORA_LYRIC_RECORD_TEXT_OFFSET, text);
    for (size_t i = 0; i < durations.size() && i < VELMORA_LYRIC_TEXT_UNITS; ++i)
      Put(at + VELMORA_LYRIC_RECORD_DURATIONS_OFFSET + i * 4, durations[i]);
    ++lines_;
    return *this;
  }

  // The block with the line count field set to |count| (default: the records written).
  std::vector<uint8_t> Build(std::optional<int32_t> count = std::nullopt) const {
    std::vector<uint8_t> block = bytes_;
    const int32_t value = count.value_or(lines_);
    std::memcpy(block.data() + VELMORA_LYRIC_LINE_COUNT_OFFSET, &value, 4);
    return block;
  }

 private:
  void Put(size_t at, int32_t value) { std::memcpy(bytes_.data() + at, &value, 4); }
  void PutText(size_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size() && i < VELMORA_LYRIC_TEXT_UNITS; ++i) {
      bytes_[at + i * 2] = static_cast<uint8_t>(text[i] & 0xFF);
      bytes_[at + i * 2 + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
  }

  std::vector<uint8_t> bytes_;
  int lines_ = 0;
};

// A tick count and a calendar time that only move when the test says so.
struct ManualOverlayClock {
  static inline std::atomic<uint32_t> tick_ms{100000};
  // 2026-12-13 02:52:00 UTC
  static inline std::atomic<int64_t> utc_seconds{1797130320};

  static uint32_t Tick() { return tick_ms.load(); }
  static int64_t Utc() { return utc_seconds.load(); }
  static OverlayClock Clock() { return {Tick, Utc}; }
};

// Writes the bottom-up 24-bit |frame| of |width| x |height| as build/artefacts/<name>.png,
// upright. Returns the path, empty on failure.
inline std::string WriteFrameSnapshot(const std::string& name,
                                      const uint8_t* frame,
                                      int width,
                                      int height) {
  std::filesystem::create_directories(VELMORA_ARTEFACT_DIR);
  const std::string path = std::string(VELMORA_ARTEFACT_DIR) + "/" + name + ".png";
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  uint8_t* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = frame + static_cast<size_t>(height - 1 - y) * width * 3;
    uint8_t* dst = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      dst[x * 4 + 0] = src[x * 3 + 0];
      dst[x * 4 + 1] = src[x * 3 + 1];
      dst[x * 4 + 2] = src[x * 3 + 2];
      dst[x * 4 + 3] = 255;
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok ? path : std::string();
}

#endif  // ENGINE_TESTING_OVERLAY_TEST_SUPPORT_H_
