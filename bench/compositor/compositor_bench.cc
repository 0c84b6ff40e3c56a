// Copyright the Velmora authors.
// What one composed frame and one mixed block cost on one core.
//
// Frames: background + picture-in-picture (both 24-bit at the output size, so the
// picture-in-picture goes through its scaler) + two 32-bit effect layers, stored and composed as
// the compositor thread does each frame. "Typical" effects are mostly transparent (a corner
// badge with a soft edge, a lower-third band at alpha 160); "dense" effects cover the whole
// frame at alpha 128 and 96, so every pixel takes the full blend twice.
// Overlays: the typical composition with all four overlays on (logo, subtitle, a lyric line whose
// sung width moves every frame, date and time) beside the same composition with them off.
// Blocks: one mixed 4096-byte block with 1, 2 and 4 sources (pass-through for one), and the same
// right after a composition on the same thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/frame_ring.h"
#include "engine/compose/frame_composer.h"
#include "engine/compose/overlay_clock.h"
#include "engine/mix/audio_mix.h"
#include "engine/testing/overlay_test_support.h"

namespace {

std::vector<uint8_t> Pattern(int width, int height, int bits, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * (bits / 8));
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<uint8_t>(i * 7 + seed * 13);
  return p;
}

// A 32-bit effect: transparent except the rectangles given, filled with |alpha| (and a 4-pixel
// soft edge stepping up to it).
std::vector<uint8_t> Effect(int width, int height, bool dense, int which) {
  std::vector<uint8_t> p = Pattern(width, height, 32, 20 + which);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t alpha = 0;
      if (dense) {
        alpha = which == 0 ? 128 : 96;
      } else if (which == 0) {
        // A badge of a sixth of the width in the top-left corner.
        const int bw = width / 6, bh = height / 8, top = height - bh - 20;
        if (x >= 20 && x < 20 + bw && y >= top && y < top + bh) {
          const int edge = std::min({x - 20, 20 + bw - 1 - x, y - top, top + bh - 1 - y});
          alpha = edge >= 4 ? 255 : static_cast<uint8_t>(60 * (edge + 1));
        }
      } else if (y >= height / 12 && y < height / 12 + height / 6) {
        alpha = 160;  // lower-third band
      }
      p[(static_cast<size_t>(y) * width + x) * 4 + 3] = alpha;
    }
  }
  return p;
}

// |what|: 0 the compositor's whole work per frame (store the four pictures, compose into the
// next slot of a 15-slot ring), 1 compose only, 2 store only.
// |camera_width| x |camera_height|: the background's own size when it is not the output's (it is
// then scaled to the output size each frame).
void ComposeFrame(benchmark::State& state,
                  bool dense,
                  int what = 0,
                  int camera_width = 0,
                  int camera_height = 0) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int background_width = camera_width > 0 ? camera_width : width;
  const int background_height = camera_height > 0 ? camera_height : height;
  CFrameComposer composer;
  composer.Init(4, width, height, 240, 180);
  composer.ResizeLayer(0, 1);
  composer.ResizeLayer(1, 2);
  composer.ResizeLayer(2, 1);
  const auto background = Pattern(background_width, background_height, 24, 1);
  const auto pip = Pattern(width, height, 24, 2);
  const auto effect1 = Effect(width, height, dense, 0);
  const auto effect2 = Effect(width, height, dense, 1);
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  CFrameRing ring(15, width * height * 3);
  uint32_t timestamp = 0;
  auto store = [&](int layer, size_t index, const std::vector<uint8_t>& p, int bits) {
    composer.StorePicture(layer, index, p.data(), static_cast<int>(p.size()), width, height, bits);
  };
  auto store_all = [&] {
    composer.StorePicture(0, 0, background.data(), static_cast<int>(background.size()),
                          background_width, background_height, 24);
    store(1, 0, effect1, 32);
    store(1, 1, effect2, 32);
    store(2, 0, pip, 24);
  };
  store_all();
  for (auto _ : state) {
    if (what != 1)
      store_all();
    int length = 0;
    if (what == 0) {  // composed straight into the ring's next slot, as the compositor does
      uint8_t* slot = ring.BeginWrite(width * height * 3);
      if (composer.Compose(slot, static_cast<size_t>(width) * height * 3, &length))
        ring.CommitWrite(++timestamp, 24, length);
      else
        ring.AbortWrite();
    } else if (what == 1) {
      composer.Compose(frame.data(), frame.size(), &length);
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ComposeTypical(benchmark::State& state) {
  ComposeFrame(state, false);
}
void BM_ComposeDense(benchmark::State& state) {
  ComposeFrame(state, true);
}
void BM_BlendOnlyTypical(benchmark::State& state) {
  ComposeFrame(state, false, 1);
}
void BM_BlendOnlyDense(benchmark::State& state) {
  ComposeFrame(state, true, 1);
}
void BM_StoreOnly(benchmark::State& state) {
  ComposeFrame(state, false, 2);
}
// The typical composition with a 1280x720 camera as the background of a 1920x1080 output.
void BM_ComposeTypicalCamera720(benchmark::State& state) {
  ComposeFrame(state, false, 0, 1280, 720);
}
BENCHMARK(BM_ComposeTypicalCamera720)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendOnlyTypical)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendOnlyDense)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreOnly)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeTypical)->Args({480, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeDense)->Args({480, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

std::atomic<uint32_t> g_tick_ms{0};
uint32_t BenchTick() {
  return g_tick_ms.load();
}
int64_t BenchUtc() {
  return 1797130320;
}

// One lyric pair that lasts: two lines of 30 characters, 2 s a character.
std::vector<uint8_t> LongLyricBlock() {
  const std::vector<int32_t> durations(30, 2000);
  return LyricBlockBuilder(1000000, u"Benchmark song", u"")
      .Line(1000, 61000, u"The first line of a long song", durations)
      .Line(61000, 121000, u"and the line that follows it", durations)
      .Build();
}

// The typical composition (store and compose, as the compositor thread does), overlays on or off;
// |only_overlays|: just the overlays drawn over a finished frame.
void ComposeWithOverlays(benchmark::State& state, bool only_overlays) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool on = state.range(2) != 0;
  g_tick_ms = 0;
  SetOverlayClockForTesting(on ? OverlayClock{BenchTick, BenchUtc}
                               : OverlayClock{BenchTick, NoCalendarTime});
  CFrameComposer composer;
  composer.Init(4, width, height, 240, 180);
  SetOverlayClockForTesting({});
  composer.ResizeLayer(0, 1);
  composer.ResizeLayer(1, 2);
  composer.ResizeLayer(2, 1);
  const auto background = Pattern(width, height, 24, 1);
  const auto pip = Pattern(width, height, 24, 2);
  const auto effect1 = Effect(width, height, false, 0);
  const auto effect2 = Effect(width, height, false, 1);
  const auto block = LongLyricBlock();
  COverlays& overlays = composer.overlays();
  overlays.settings().SetLogoVisible(on);
  overlays.settings().SetSubtitleVisible(on);
  overlays.settings().SetSubtitleText(u"A subtitle for the benchmark, 字幕");
  overlays.settings().SetLyricVisible(on);
  overlays.LoadLyrics(block.data(), static_cast<int64_t>(block.size()));
  overlays.AdjustLyricTimeLine(0, 5000);  // in the first line
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  auto store = [&](int layer, size_t index, const std::vector<uint8_t>& p, int bits) {
    composer.StorePicture(layer, index, p.data(), static_cast<int>(p.size()), width, height, bits);
  };
  int length = 0;
  for (auto _ : state) {
    // 25 frames a second, so the sung width moves every frame; song positions stay within the
    // first line (5 s to 55 s).
    g_tick_ms = (g_tick_ms + 40) % 50000;
    if (only_overlays) {
      overlays.Draw(frame.data());
      benchmark::DoNotOptimize(frame.data());
      continue;
    }
    store(0, 0, background, 24);
    store(1, 0, effect1, 32);
    store(1, 1, effect2, 32);
    store(2, 0, pip, 24);
    composer.Compose(frame.data(), frame.size(), &length);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["lyric draws"] = overlays.lyrics().renders();
}
void BM_ComposeOverlays(benchmark::State& state) {
  ComposeWithOverlays(state, false);
}
void BM_OverlaysOnly(benchmark::State& state) {
  ComposeWithOverlays(state, true);
}
BENCHMARK(BM_OverlaysOnly)
    ->Args({480, 360, 1})
    ->Args({1920, 1080, 1})
    ->ArgNames({"w", "h", "overlays"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeOverlays)
    ->ArgsProduct({{480}, {360}, {0, 1}})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->ArgNames({"w", "h", "overlays"})
    ->Unit(benchmark::kMillisecond);

void BM_MixBlock(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  std::vector<std::vector<uint8_t>> blocks;
  for (int s = 0; s < sources; ++s)
    blocks.push_back(Pattern(kMixBlockBytes / 4, 1, 32, static_cast<uint32_t>(s)));
  uint8_t mix[kMixBlockBytes];
  const int positions = MixPositions(16, 2);
  for (auto _ : state) {
    std::memset(mix, 0, sizeof(mix));
    if (sources == 1) {
      std::memcpy(mix, blocks[0].data(), kMixBlockBytes);
    } else {
      for (const auto& block : blocks)
        MixSamples(mix, block.data(), positions, 80);
    }
    benchmark::DoNotOptimize(mix);
  }
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The mixer's block (2 and 4 sources) timed right after a 480x360 composition on the same
// thread: the blend's wide-vector code must leave the registers so that the SSE mixing that
// follows costs what BM_MixBlock costs (dirty upper halves made it three times as slow).
void BM_MixBlockAfterBlend(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  constexpr int kWidth = 480, kHeight = 360;
  CFrameComposer composer;
  composer.Init(4, kWidth, kHeight, 240, 180);
  composer.ResizeLayer(0, 1);
  composer.ResizeLayer(1, 1);
  const auto background = Pattern(kWidth, kHeight, 24, 1);
  const auto effect = Effect(kWidth, kHeight, true, 0);
  composer.StorePicture(0, 0, background.data(), static_cast<int>(background.size()), kWidth,
                        kHeight, 24);
  composer.StorePicture(1, 0, effect.data(), static_cast<int>(effect.size()), kWidth, kHeight, 32);
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
  std::vector<std::vector<uint8_t>> blocks;
  for (int s = 0; s < sources; ++s)
    blocks.push_back(Pattern(kMixBlockBytes / 4, 1, 32, static_cast<uint32_t>(s)));
  uint8_t mix[kMixBlockBytes];
  const int positions = MixPositions(16, 2);
  for (auto _ : state) {
    int length = 0;
    composer.Compose(frame.data(), frame.size(), &length);
    benchmark::DoNotOptimize(frame.data());
    const auto start = std::chrono::steady_clock::now();
    std::memset(mix, 0, sizeof(mix));
    for (const auto& block : blocks)
      MixSamples(mix, block.data(), positions, 80);
    benchmark::DoNotOptimize(mix);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_MixBlockAfterBlend)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
