// Copyright the Velmora authors.

#include "engine/compose/frame_composer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/compose/layer_blend.h"

namespace {

constexpr uint8_t kBorderGrey = 192;
// Full-size scalers kept at once; more source sizes than this start the cache afresh.
constexpr size_t kMaxFullScalers = 8;

// Row length of a source picture as sources deliver it: padded to a multiple of 4 bytes.
int64_t PaddedStride(int width, int bits) {
  return ((static_cast<int64_t>(width) * bits + 31) / 32) * 4;
}

// The row length of a |width| x |height| picture of |length| bytes: packed or padded rows,
// exactly; 0 when the length fits neither.
int64_t ExactStride(int length, int width, int height, int bits) {
  if (width <= 0 || height <= 0)
    return 0;
  const int64_t packed = static_cast<int64_t>(width) * (bits / 8);
  const int64_t padded = PaddedStride(width, bits);
  if (length == packed * height)
    return packed;
  if (length == padded * height)
    return padded;
  return 0;
}

}  // namespace

CFrameComposer::CFrameComposer() = default;
CFrameComposer::~CFrameComposer() = default;

bool CFrameComposer::Init(int layer_count, int width, int height, int pip_width, int pip_height) {
  if (ready_ || layer_count <= 0 || width <= 0 || height <= 0)
    return false;
  if (static_cast<int64_t>(width) * height > INT_MAX / 4)
    return false;
  width_ = width;
  height_ = height;
  pip_width_ = pip_width;
  pip_height_ = pip_height;
  for (int layer = 0; layer < layer_count; ++layer)
    slots_[layer];
  if (pip_width_ > 0 && pip_height_ > 0)
    pip_scaler_ = std::make_unique<CPictureScaler>(pip_width_, pip_height_, 32);
  overlays_.Init(width_, height_);
  ready_ = true;
  return true;
}

void CFrameComposer::ResizeLayer(int layer, size_t count) {
  auto found = slots_.find(layer);
  if (found == slots_.end())
    return;
  std::vector<LayerSlot>& slots = found->second;
  if (slots.size() > count) {
    slots.clear();
    return;
  }
  while (slots.size() < count) {
    LayerSlot slot;
    slot.width = width_;
    slot.height = height_;
    slot.data.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
    slot.row_content.assign(static_cast<size_t>(height_), 0);
    slots.push_back(std::move(slot));
  }
}

size_t CFrameComposer::SlotCount(int layer) const {
  auto found = slots_.find(layer);
  return found == slots_.end() ? 0 : found->second.size();
}

const CFrameComposer::LayerSlot* CFrameComposer::Slot(int layer, size_t index) const {
  auto found = slots_.find(layer);
  if (found == slots_.end() || index >= found->second.size())
    return nullptr;
  return &found->second[index];
}

CPictureScaler* CFrameComposer::FullSizeScaler(int width, int height, int bits) {
  auto key = std::make_tuple(width, height, bits);
  auto found = full_scalers_.find(key);
  if (found != full_scalers_.end())
    return found->second.get();
  if (full_scalers_.size() >= kMaxFullScalers)
    full_scalers_.clear();
  auto scaler = std::make_unique<CPictureScaler>(width_, height_, bits);
  CPictureScaler* raw = scaler.get();
  full_scalers_.emplace(key, std::move(scaler));
  return raw;
}

CFrameComposer::Picture CFrameComposer::ToOutputSize(const uint8_t* data,
                                                     int length,
                                                     int width,
                                                     int height,
                                                     int bits) {
  const int64_t bytes = bits / 8;
  const int64_t packed = static_cast<int64_t>(width_) * bytes;
  const int64_t padded = PaddedStride(width_, bits);
  if (width == width_ && height == height_) {
    // Rows padded to 4 bytes (the sources' layout) or packed; anything shorter is staged below.
    if (length >= padded * height_)
      return {data, static_cast<int>(padded), bits, width_, height_};
    if (length >= packed * height_)
      return {data, static_cast<int>(packed), bits, width_, height_};
  } else {
    const int64_t stride = ExactStride(length, width, height, bits);
    if (stride != 0) {
      const uint8_t* scaled = FullSizeScaler(width, height, bits)
                                  ->Scale(data, static_cast<int>(stride), width, height, bits);
      if (scaled != nullptr)
        return {scaled, static_cast<int>(packed), bits, width_, height_};
    }
  }
  // Not scalable: the first output-sized picture's worth of bytes, never more than there is.
  const size_t need = static_cast<size_t>(packed * height_);
  staging_.resize(need);
  const size_t have = std::min(need, static_cast<size_t>(length));
  std::memcpy(staging_.data(), data, have);
  std::memset(staging_.data() + have, 0, need - have);
  return {staging_.data(), static_cast<int>(packed), bits, width_, height_};
}

bool CFrameComposer::StorePicture(int layer,
                                  size_t index,
                                  const uint8_t* data,
                                  int length,
                                  int width,
                                  int height,
                                  int bits) {
  if (!ready_ || data == nullptr || length <= 0 || (bits != 24 && bits != 32))
    return false;
  auto found = slots_.find(layer);
  if (found == slots_.end() || index >= found->second.size())
    return false;
  LayerSlot& slot = found->second[index];
  slot.width = width_;
  slot.height = height_;
  if (layer == 2) {
    slot.bits = 32;
    slot.length = width_ * height_ * 4;
    // A picture of another size goes straight to the picture-in-picture size.
    const int64_t stride = ExactStride(length, width, height, bits);
    if ((width != width_ || height != height_) && stride != 0)
      PlacePip(slot, {data, static_cast<int>(stride), bits, width, height});
    else
      PlacePip(slot, ToOutputSize(data, length, width, height, bits));
    return true;
  }
  const Picture picture = ToOutputSize(data, length, width, height, bits);
  // The background is the base of the blend, which reads 24-bit pixels.
  const int slot_bits = layer == 0 ? 24 : bits;
  const size_t row = static_cast<size_t>(width_) * static_cast<size_t>(slot_bits / 8);
  slot.bits = slot_bits;
  slot.length = static_cast<int>(row * static_cast<size_t>(height_));
  slot.zero_outside_pip = false;
  uint8_t* dst = slot.data.data();
  const uint8_t* src = picture.pixels;
  if (slot_bits == 24 && picture.bits == 24) {
    for (int y = 0; y < height_; ++y, dst += row, src += picture.stride)
      std::memcpy(dst, src, row);
  } else if (slot_bits == 32) {
    // Only the rows with content are kept: the blend never reads a row marked transparent.
    for (int y = 0; y < height_; ++y, dst += row, src += picture.stride) {
      const bool content = !AllTransparent(src, width_);
      slot.row_content[static_cast<size_t>(y)] = content;
      if (content)
        std::memcpy(dst, src, row);
    }
  } else {  // 32-bit picture into the 24-bit background: drop the alpha
    for (int y = 0; y < height_; ++y, dst += row, src += picture.stride) {
      for (int x = 0; x < width_; ++x) {
        dst[x * 3 + 0] = src[x * 4 + 0];
        dst[x * 3 + 1] = src[x * 4 + 1];
        dst[x * 3 + 2] = src[x * 4 + 2];
      }
    }
  }
  return true;
}

bool CFrameComposer::StorePictureBuffer(int layer,
                                        size_t index,
                                        std::vector<uint8_t>& buffer,
                                        int length,
                                        int width,
                                        int height,
                                        int bits) {
  auto found = slots_.find(layer);
  const size_t output_32 = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  const int packed = width_ * (bits / 8);
  bool keep = ready_ && found != slots_.end() && index < found->second.size() && layer != 2 &&
              (bits == 32 || bits == 24) && (layer != 0 || bits == 24) && width == width_ &&
              height == height_ && static_cast<int64_t>(length) >= int64_t{packed} * height_ &&
              static_cast<size_t>(length) <= buffer.size() && buffer.size() >= output_32;
  if (keep) {
    // Kept only when its rows, read as StorePicture reads them, are packed as the slot keeps them
    // (a length that fits padded rows is read with the padding).
    keep = ToOutputSize(buffer.data(), length, width, height, bits).stride == packed;
  }
  if (!keep)
    return StorePicture(layer, index, buffer.data(), length, width, height, bits);
  LayerSlot& slot = found->second[index];
  if (slot.data.size() < output_32)
    slot.data.resize(output_32);  // comes back to the caller: as long as it promises
  slot.data.swap(buffer);
  slot.width = width_;
  slot.height = height_;
  slot.bits = bits;
  slot.length = packed * height_;
  slot.zero_outside_pip = false;
  if (bits == 32) {
    for (int y = 0; y < height_; ++y)
      slot.row_content[static_cast<size_t>(y)] = !AllTransparent(
          slot.data.data() + static_cast<size_t>(y) * static_cast<size_t>(packed), width_);
  }
  return true;
}

void CFrameComposer::PlacePip(LayerSlot& slot, const Picture& picture) {
  const int pw = pip_width_;
  const int ph = pip_height_;
  if (pw <= 0 || ph <= 0 || pw >= width_ || ph >= height_ || pip_scaler_ == nullptr)
    return;
  const uint8_t* scaled = pip_scaler_->Scale(picture.pixels, picture.stride, picture.width,
                                             picture.height, picture.bits);
  if (scaled == nullptr)
    return;
  // The whole slot becomes transparent black except the placed picture. Outside the rectangle
  // that is already so once the slot has been cleared, and the rectangle is rewritten in full.
  if (!slot.zero_outside_pip) {
    std::fill(slot.data.begin(), slot.data.end(), 0);
    slot.zero_outside_pip = true;
  }
  const size_t stride = static_cast<size_t>(width_) * 4;
  const int left = width_ - pw;
  for (int y = 0; y < height_; ++y)
    slot.row_content[static_cast<size_t>(y)] = y < ph;
  // First ph memory rows, last pw columns: the bottom-right corner of a bottom-up picture.
  for (int y = 0; y < ph; ++y) {
    uint8_t* dst =
        slot.data.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(left) * 4;
    const uint8_t* src = scaled + static_cast<size_t>(y) * static_cast<size_t>(pw) * 4;
    const bool edge_row = y == 0 || y == ph - 1;
    const bool grey_row = y <= 3 || y >= ph - 4;
    for (int x = 0; x < pw; ++x, dst += 4, src += 4) {
      if (edge_row || x == 0 || x == pw - 1) {
        dst[0] = dst[1] = dst[2] = 0;
      } else if (grey_row || x <= 3 || x >= pw - 4) {
        dst[0] = dst[1] = dst[2] = kBorderGrey;
      } else {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
      dst[3] = 255;
    }
  }
}

bool CFrameComposer::Compose(uint8_t* buffer, size_t capacity, int* length) {
  if (!ready_ || buffer == nullptr || length == nullptr)
    return false;
  const size_t frame_bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3;
  if (capacity < frame_bytes)
    return false;
  collected_.clear();
  const LayerSlot* first = nullptr;
  for (int layer = 0; layer <= 3; ++layer) {
    auto found = slots_.find(layer);
    if (found == slots_.end())
      continue;
    for (const LayerSlot& slot : found->second) {
      if (first == nullptr)
        first = &slot;
      collected_.push_back({slot.data.data(), slot.bits, slot.row_content.data()});
    }
  }
  if (collected_.empty())
    return false;
  if (collected_.size() == 1) {
    if (first->bits == 32)
      return false;
    const size_t bytes = std::min(static_cast<size_t>(first->length), frame_bytes);
    std::memcpy(buffer, first->data.data(), bytes);
    *length = static_cast<int>(bytes);
  } else {
    BlendLayers(collected_.data(), collected_.size(), width_, height_, buffer, blend_scratch_);
    *length = static_cast<int>(frame_bytes);
  }
  overlays_.Draw(buffer);
  return true;
}
