// Copyright the Velmora authors.
// What one composed frame and one mixed block cost on one core.
//
// Frames: background + picture-in-picture (both 24-bit at the output size, so the
// picture-in-picture goes through its scaler) + two 32-bit effect layers, stored and composed as
// the compositor thread does each frame. "Typical" effects are mostly transparent (a corner
// badge with a soft edge, a lower-third band at alpha 160); "dense" effects cover the whole
// frame at alpha 128 and 96, so every pixel takes the full blend twice.
// Blocks: one mixed 4096-byte block with 1, 2 and 4 sources (pass-through for one).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/frame_ring.h"
#include "engine/compose/frame_composer.h"
#include "engine/mix/audio_mix.h"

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

// |what|: 0 the compositor's whole work per frame (store the four pictures, compose, write the
// frame to a 15-slot ring), 1 compose only, 2 store only.
void ComposeFrame(benchmark::State& state, bool dense, int what = 0) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  CFrameComposer composer;
  composer.Init(4, width, height, 240, 180);
  composer.ResizeLayer(0, 1);
  composer.ResizeLayer(1, 2);
  composer.ResizeLayer(2, 1);
  const auto background = Pattern(width, height, 24, 1);
  const auto pip = Pattern(width, height, 24, 2);
  const auto effect1 = Effect(width, height, dense, 0);
  const auto effect2 = Effect(width, height, dense, 1);
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  CFrameRing ring(15, width * height * 4);
  uint32_t timestamp = 0;
  auto store = [&](int layer, size_t index, const std::vector<uint8_t>& p, int bits) {
    composer.StorePicture(layer, index, p.data(), static_cast<int>(p.size()), width, height, bits);
  };
  auto store_all = [&] {
    store(0, 0, background, 24);
    store(1, 0, effect1, 32);
    store(1, 1, effect2, 32);
    store(2, 0, pip, 24);
  };
  store_all();
  for (auto _ : state) {
    if (what != 1)
      store_all();
    int length = 0;
    if (what != 2 && composer.Compose(frame.data(), frame.size(), &length) && what == 0)
      ring.Write(++timestamp, 24, frame.data(), length);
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
BENCHMARK(BM_BlendOnlyTypical)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendOnlyDense)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreOnly)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeTypical)->Args({480, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeDense)->Args({480, 360})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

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

}  // namespace

BENCHMARK_MAIN();
