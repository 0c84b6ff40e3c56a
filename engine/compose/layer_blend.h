// Copyright the Velmora authors.
// Blending of the compositor's layer pictures into one 24-bit frame.
//
// Every layer is a packed picture of the frame size (rows of width x 3 or width x 4 bytes, no
// padding). The first layer is the base and is read as 24-bit. Each pixel starts as the base
// colour with a running alpha of 255; every further layer, in order, changes it with its own
// pixel (a 24-bit layer counts as alpha 255), s being that pixel's alpha and d the running one:
//   s == 0            the running alpha becomes 0, the colour stays;
//   d < 5 or s > 250  the running pixel becomes the layer's pixel, alpha included;
//   otherwise         o = ((255 - s) * d) >> 8, t = s + o,
//                     colour = (layer colour * s + running colour * o) / t (integer division),
//                     running alpha = t.
// Layers of other depths are skipped. The result is all integer arithmetic, so it is exact; the
// implementation works row by row, skips transparent runs and divides through a reciprocal
// table or an exact single-precision division, which gives the same bytes as the plain
// per-pixel rule.

#ifndef ENGINE_COMPOSE_LAYER_BLEND_H_
#define ENGINE_COMPOSE_LAYER_BLEND_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct BlendLayer {
  const uint8_t* pixels;  // width x height pixels, packed
  int bits;               // 24 or 32 (other depths are skipped, except for the base)
  // Optional, 32-bit layers: one byte per row, 0 when every pixel of the row has alpha 0.
  // Null: the rows are looked at.
  const uint8_t* row_content = nullptr;
};

// True when each of the |pixels| 32-bit pixels at |src| has alpha 0.
bool AllTransparent(const uint8_t* src, int pixels);

// floor(n / t) for 1 <= t <= 511 and 0 <= n <= 255 x t, through a multiply and a shift.
uint32_t BlendDivide(uint32_t n, uint32_t t);

// Working memory of BlendLayers, kept between calls so that blending allocates nothing.
struct BlendScratch {
  std::vector<uint32_t> run_row;     // the running pixels of one row
  std::vector<uint8_t> row_content;  // per layer: the current row has content
};

// Blends |count| layers (at least one) of |width| x |height| into |out|, which holds
// width x height x 3 bytes.
void BlendLayers(const BlendLayer* layers,
                 size_t count,
                 int width,
                 int height,
                 uint8_t* out,
                 BlendScratch& scratch);

// Tests: floor(n[i] / t[i]) into q[i] for |count| pairs (1 <= t <= 254, n <= 255 x t) through
// the division of the blend's vector code, the wide one when |wide| and the processor has it.
void BlendDivideVectorForTesting(const uint32_t* n,
                                 const uint32_t* t,
                                 uint32_t* q,
                                 size_t count,
                                 bool wide);

// Tests: false restricts BlendLayers to its baseline code path (true, the default, lets it use
// wider vectors where the processor has them). Both give the same bytes.
void BlendAllowWideVectorsForTesting(bool allow);

#endif  // ENGINE_COMPOSE_LAYER_BLEND_H_
