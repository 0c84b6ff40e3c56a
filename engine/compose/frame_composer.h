// Copyright the Velmora authors.
// CFrameComposer: holds the compositor's per-layer pictures and turns them into the 24-bit output
// frame.
//
// Layers 0 to 3 (background, effects, picture-in-picture, the further layer) each have a vector
// of slots, one per source of the layer. A slot is a packed picture of the output size, 24-bit
// or 32-bit (BGR / BGRA, bottom-up); a new slot is 32-bit and zero-filled, i.e. fully
// transparent. Pictures of another size are scaled to the output size; the picture-in-picture
// layer's picture is scaled straight to the picture-in-picture size (a box filter: every source
// pixel counts) and placed, with a black and grey border, in the bottom-right corner of an
// otherwise transparent slot. Compose() blends the slots (see layer_blend.h) and then draws the
// overlays.
//
// Owns the slots, the scalers and the overlays. Used only by the compositor thread (and by
// tests); not thread-safe, except overlays(), whose switches and lyric inbox the host may use
// from its thread (overlays.h).

#ifndef ENGINE_COMPOSE_FRAME_COMPOSER_H_
#define ENGINE_COMPOSE_FRAME_COMPOSER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/compose/layer_blend.h"
#include "engine/compose/overlays.h"
#include "engine/compose/picture_scaler.h"

class CFrameComposer {
 public:
  struct LayerSlot {
    int width = 0;
    int height = 0;
    int bits = 32;              // 24 or 32
    int length = 0;             // bytes in use
    std::vector<uint8_t> data;  // width x height x 4 bytes allocated
    // 32-bit slots: per row, 0 when every pixel of the row has alpha 0 (lets the blend skip it).
    // A stored picture's transparent rows are not copied: such a row's bytes are stale.
    std::vector<uint8_t> row_content;
    // Every byte outside the picture-in-picture rectangle is zero (true for a new slot); lets
    // the placement rewrite only the rectangle.
    bool zero_outside_pip = true;
  };

  CFrameComposer();
  ~CFrameComposer();
  CFrameComposer(const CFrameComposer&) = delete;
  CFrameComposer& operator=(const CFrameComposer&) = delete;

  // Prepares |layer_count| empty layers (0 .. layer_count - 1) for frames of |width| x |height|
  // and a picture-in-picture size of |pip_width| x |pip_height|, and the overlays for that size.
  // Refused (false) when layer_count <= 0, the output size is not positive or too large, or the
  // composer is ready already.
  bool Init(int layer_count, int width, int height, int pip_width, int pip_height);
  bool ready() const { return ready_; }

  // Gives |layer| |count| slots: appends new ones when it has fewer; when it has more, frees
  // them all (the layer shows nothing until the next call gives it fresh slots). A layer without
  // a slot vector is left alone.
  void ResizeLayer(int layer, size_t count);

  // Stores a source picture in slot |index| of |layer|. |data| holds |length| bytes of a
  // bottom-up |width| x |height| picture of |bits| (24 or 32) per pixel, rows packed or padded to
  // 4 bytes. Pictures of another size whose length fits either row layout are scaled to the
  // output size; others are copied as they are, at most one output-sized picture of them, the
  // rest of the slot zero-filled. The background layer keeps 24-bit pictures (a 32-bit one loses
  // its alpha); the picture-in-picture layer places the picture as described above.
  // False (slot unchanged) when not ready, the layer or index does not exist, or the depth is
  // neither 24 nor 32.
  bool StorePicture(int layer,
                    size_t index,
                    const uint8_t* data,
                    int length,
                    int width,
                    int height,
                    int bits);

  // StorePicture for a picture the caller holds in |buffer| (its first |length| bytes) and can
  // give up: a picture the slot can keep as it is (the output size, packed rows, 24-bit for the
  // background, a layer other than the picture-in-picture, |buffer| at least an output-sized
  // 32-bit picture long) is not copied but exchanged with the slot's bytes, and |buffer| comes
  // back holding the slot's former bytes (as long, at least, as an output-sized 32-bit picture);
  // any other picture is stored by StorePicture and |buffer| is left as it was.
  bool StorePictureBuffer(int layer,
                          size_t index,
                          std::vector<uint8_t>& buffer,
                          int length,
                          int width,
                          int height,
                          int bits);

  // Blends the slots in layer order and index order into |buffer|, then draws the overlays
  // (overlays.h).
  // False (no frame) when there is no slot, the only slot is 32-bit, or |capacity| is below
  // width x height x 3; else *length = width x height x 3.
  bool Compose(uint8_t* buffer, size_t capacity, int* length);

  COverlays& overlays() { return overlays_; }

  size_t SlotCount(int layer) const;
  // Null when the slot does not exist.
  const LayerSlot* Slot(int layer, size_t index) const;

 private:
  // A picture somewhere in memory, rows of |stride| bytes.
  struct Picture {
    const uint8_t* pixels;
    int stride;
    int bits;
    int width;
    int height;
  };

  Picture ToOutputSize(const uint8_t* data, int length, int width, int height, int bits);
  void PlacePip(LayerSlot& slot, const Picture& picture);
  CPictureScaler* FullSizeScaler(int width, int height, int bits);

  bool ready_ = false;
  int width_ = 0;
  int height_ = 0;
  int pip_width_ = 240;
  int pip_height_ = 180;
  std::map<int, std::vector<LayerSlot>> slots_;

  // Full-size scalers, one per source size and depth; the picture-in-picture's scaler (to its
  // size, 32-bit).
  std::map<std::tuple<int, int, int>, std::unique_ptr<CPictureScaler>> full_scalers_;
  std::unique_ptr<CPictureScaler> pip_scaler_;
  // An output-sized copy of a picture that cannot be scaled (see StorePicture).
  std::vector<uint8_t> staging_;
  std::vector<BlendLayer> collected_;  // the slots of one Compose, in order
  BlendScratch blend_scratch_;
  COverlays overlays_;
};

#endif  // ENGINE_COMPOSE_FRAME_COMPOSER_H_
