// Copyright the Velmora authors.
// The blending rules, checked against a plain per-pixel version of them.

#include "engine/compose/layer_blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The rules as written, one pixel at a time, with real divisions.
std::vector<uint8_t> ReferenceBlend(const std::vector<BlendLayer>& layers, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  for (int p = 0; p < width * height; ++p) {
    int c[3] = {layers[0].pixels[p * 3], layers[0].pixels[p * 3 + 1], layers[0].pixels[p * 3 + 2]};
    int d = 255;
    for (size_t i = 1; i < layers.size(); ++i) {
      int sc[3];
      int s;
      if (layers[i].bits == 32) {
        for (int k = 0; k < 3; ++k)
          sc[k] = layers[i].pixels[p * 4 + k];
        s = layers[i].pixels[p * 4 + 3];
      } else if (layers[i].bits == 24) {
        for (int k = 0; k < 3; ++k)
          sc[k] = layers[i].pixels[p * 3 + k];
        s = 255;
      } else {
        continue;
      }
      if (s == 0) {
        d = 0;
      } else if (d < 5 || s > 250) {
        for (int k = 0; k < 3; ++k)
          c[k] = sc[k];
        d = s;
      } else {
        const int o = ((255 - s) * d) >> 8;
        const int t = s + o;
        for (int k = 0; k < 3; ++k)
          c[k] = (sc[k] * s + c[k] * o) / t;
        d = t;
      }
    }
    for (int k = 0; k < 3; ++k)
      out[static_cast<size_t>(p) * 3 + k] = static_cast<uint8_t>(c[k]);
  }
  return out;
}

// Blends with every code path BlendLayers has (wide vectors where the processor has them, and
// the baseline); they must agree byte for byte, and the result is returned.
std::vector<uint8_t> Blend(const std::vector<BlendLayer>& layers, int width, int height) {
  std::vector<uint8_t> results[2];
  for (int wide = 0; wide < 2; ++wide) {
    BlendAllowWideVectorsForTesting(wide == 1);
    results[wide].assign(static_cast<size_t>(width) * height * 3, 0xEE);
    BlendScratch scratch;
    BlendLayers(layers.data(), layers.size(), width, height, results[wide].data(), scratch);
  }
  BlendAllowWideVectorsForTesting(true);
  EXPECT_EQ(results[0], results[1]) << "code paths differ";
  return results[1];
}

TEST(CompositorBlendTest, TableDivisionIsExactOverTheWholeRange) {
  for (uint32_t t = 1; t < 512; ++t) {
    for (uint32_t n = 0; n <= 255 * t; ++n) {
      if (BlendDivide(n, t) != n / t)
        FAIL() << n << " / " << t;
    }
  }
}

TEST(CompositorBlendTest, VectorDivisionIsExactOverTheBlendsRange) {
  // Every total the blend divides by (s + o stays below 255) and every numerator up to 255 t,
  // through the vector code's reciprocal and bias, narrow and wide.
  std::vector<uint32_t> n, t, q;
  for (uint32_t total = 1; total <= 254; ++total) {
    for (uint32_t numerator = 0; numerator <= 255 * total; ++numerator) {
      n.push_back(numerator);
      t.push_back(total);
    }
  }
  q.resize(n.size());
  for (bool wide : {false, true}) {
    BlendDivideVectorForTesting(n.data(), t.data(), q.data(), n.size(), wide);
    size_t wrong = 0;
    for (size_t i = 0; i < n.size(); ++i) {
      if (q[i] != n[i] / t[i] && wrong++ < 5)
        ADD_FAILURE() << n[i] << " / " << t[i] << " gave " << q[i] << (wide ? " (wide)" : "");
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(CompositorBlendTest, MatchesThePerPixelRulesOnMixedContent) {
  // Widths around the 8-pixel blocks; alphas drawn so that transparent and opaque runs, the
  // thresholds 5 and 250 and every blend in between occur.
  std::mt19937 random(7);
  for (int width : {1, 7, 8, 9, 10, 11, 18, 37, 64}) {
    const int height = 9;
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<uint8_t> base(pixels * 3), effect1(pixels * 4), pip(pixels * 4), top24(pixels * 3),
        effect2(pixels * 4);
    for (auto& b : base)
      b = static_cast<uint8_t>(random());
    for (auto& b : top24)
      b = static_cast<uint8_t>(random());
    auto fill32 = [&](std::vector<uint8_t>& layer, int row_style) {
      for (size_t p = 0; p < pixels; ++p) {
        const int row = static_cast<int>(p) / width;
        for (int k = 0; k < 3; ++k)
          layer[p * 4 + k] = static_cast<uint8_t>(random());
        uint8_t alpha;
        switch ((row + row_style) % 4) {
          case 0:
            alpha = 0;
            break;  // transparent row
          case 1:
            alpha = static_cast<uint8_t>(251 + random() % 5);
            break;  // opaque row
          case 2:
            alpha = static_cast<uint8_t>(random());
            break;  // anything
          default:
            alpha = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random() % 12);
            break;
        }
        layer[p * 4 + 3] = alpha;
      }
    };
    fill32(effect1, 0);
    fill32(pip, 1);
    fill32(effect2, 2);
    std::vector<uint8_t> odd(pixels * 2, 0x55);
    const std::vector<std::vector<BlendLayer>> stacks = {
        {{base.data(), 24}, {effect1.data(), 32}},
        {{base.data(), 24}, {effect1.data(), 32}, {pip.data(), 32}, {effect2.data(), 32}},
        {{base.data(), 24}, {effect2.data(), 32}, {top24.data(), 24}, {effect1.data(), 32}},
        {{base.data(), 24}, {odd.data(), 16}, {effect2.data(), 32}},  // other depth skipped
    };
    for (const auto& stack : stacks)
      EXPECT_EQ(Blend(stack, width, height), ReferenceBlend(stack, width, height)) << width;
  }
}

TEST(CompositorBlendTest, EveryRunningAlphaAndLayerAlphaPair) {
  // Row d: a first layer of alpha d over opaque black leaves running alpha d-ish; a second layer
  // then sweeps every alpha s. Compares all (d, s) combinations the blend can meet.
  const int width = 256, height = 256;
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> base(pixels * 3), first(pixels * 4), second(pixels * 4);
  for (size_t p = 0; p < pixels; ++p) {
    const int x = static_cast<int>(p % width), y = static_cast<int>(p / width);
    base[p * 3] = static_cast<uint8_t>(x);
    base[p * 3 + 1] = static_cast<uint8_t>(255 - y);
    base[p * 3 + 2] = static_cast<uint8_t>(x ^ y);
    first[p * 4] = first[p * 4 + 1] = first[p * 4 + 2] = static_cast<uint8_t>(y * 3);
    first[p * 4 + 3] = static_cast<uint8_t>(y);
    second[p * 4] = static_cast<uint8_t>(200);
    second[p * 4 + 1] = static_cast<uint8_t>(x);
    second[p * 4 + 2] = static_cast<uint8_t>(y);
    second[p * 4 + 3] = static_cast<uint8_t>(x);
  }
  const std::vector<BlendLayer> stack = {
      {base.data(), 24}, {first.data(), 32}, {first.data(), 32}, {second.data(), 32}};
  EXPECT_EQ(Blend(stack, width, height), ReferenceBlend(stack, width, height));
}

TEST(CompositorBlendTest, KnownPixels) {
  struct Case {
    const char* what;
    std::vector<uint8_t> effect;  // one 32-bit pixel
    std::vector<uint8_t> top;     // one 32-bit pixel
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      // o = (127 * 255) >> 8 = 126, t = 254, (200 * 128 + 100 * 126) / 254 = 150.
      {"half alpha", {200, 200, 200, 128}, {0, 0, 0, 0}, {150, 150, 150}},
      // Alpha 0 leaves a running alpha of 0, so the next pixel is taken whole despite alpha 128.
      {"alpha 0 then 128", {9, 9, 9, 0}, {10, 20, 30, 128}, {10, 20, 30}},
      // 251 counts as opaque.
      {"alpha 251", {1, 2, 3, 251}, {0, 0, 0, 0}, {1, 2, 3}},
      // 250 blends: o = (5 * 255) >> 8 = 4, t = 254, (0 * 250 + 100 * 4) / 254 = 1.
      {"alpha 250", {0, 0, 0, 250}, {0, 0, 0, 0}, {1, 1, 1}},
  };
  const std::vector<uint8_t> base = {100, 100, 100};
  for (const Case& c : cases) {
    const std::vector<BlendLayer> stack = {
        {base.data(), 24}, {c.effect.data(), 32}, {c.top.data(), 32}};
    EXPECT_EQ(Blend(stack, 1, 1), c.expected) << c.what;
  }
}

}  // namespace
