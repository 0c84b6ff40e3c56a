// Copyright the Velmora authors.

#include "plugins/picture/gif_first_frame.h"

#include <algorithm>
#include <cstring>

namespace picture {

namespace {
// Bytes of the colour table a packed fields byte announces (none without its top bit).
size_t ColourTableBytes(uint8_t fields) {
  // Bit 0x80 says a colour table follows; the low three bits N give 2 << N entries of 3 bytes
  // each, so fields 0x87 announce 3 * 256 = 768 bytes.
  return (fields & 0x80) != 0 ? 3u * (2u << (fields & 0x07)) : 0u;
}
}  // namespace

// State persists in the members between calls, so a chunk may end anywhere: mid-header, mid-table
// or mid-sub-block. The next call resumes there.
size_t CGifFirstFrame::Feed(const uint8_t* data, size_t length) {
  size_t i = 0;
  // Once found or broken, nothing more is consumed. A later call after found returns 0; after
  // broken it returns the whole length.
  while (i < length && state_ != State::kFound && state_ != State::kBroken) {
    switch (state_) {
      case State::kHeader:
        fields_[filled_++] = data[i++];
        if (filled_ == 13) {
          if (std::memcmp(fields_, "GIF8", 4) != 0) {
            state_ = State::kBroken;
            break;
          }
          // Byte 10 of the header holds the screen descriptor's packed fields, which announce the
          // global colour table.
          left_ = ColourTableBytes(fields_[10]);
          after_skip_ = State::kBlock;
          state_ = left_ > 0 ? State::kSkip : State::kBlock;
        }
        break;
      case State::kSkip: {
        // A skip may run past this chunk; it takes only what is here and carries the remainder in
        // left_.
        const size_t take = std::min(left_, length - i);
        i += take;
        left_ -= take;
        if (left_ == 0)
          state_ = after_skip_;
        break;
      }
      case State::kBlock: {
        const uint8_t byte = data[i++];
        if (byte == 0x21) {
          state_ = State::kLabel;
        } else if (byte == 0x2C) {
          filled_ = 0;
          state_ = State::kDescriptor;
        } else {
          state_ = State::kBroken;  // a trailer before any image, or not a block at all
        }
        break;
      }
      case State::kLabel:
        // The label's value is not checked: every extension's data is skipped the same way, as
        // sub-blocks.
        ++i;
        in_image_ = false;
        state_ = State::kSubBlock;
        break;
      case State::kSubBlock: {
        const uint8_t size = data[i++];
        if (size == 0) {
          // A zero size byte ends a chain: after image data, the first image is complete; after an
          // extension, the next block follows.
          state_ = in_image_ ? State::kFound : State::kBlock;
        } else {
          left_ = size;
          after_skip_ = State::kSubBlock;
          state_ = State::kSkip;
        }
        break;
      }
      case State::kDescriptor:
        fields_[filled_++] = data[i++];
        if (filled_ == 9) {
          left_ = ColourTableBytes(fields_[8]);
          after_skip_ = State::kCodeSize;
          state_ = left_ > 0 ? State::kSkip : State::kCodeSize;
        }
        break;
      case State::kCodeSize:
        ++i;
        in_image_ = true;
        state_ = State::kSubBlock;
        break;
      case State::kFound:
      case State::kBroken:
        break;
    }
  }
  // When found, i counts bytes up to and including the image's closing zero byte, leaving room for
  // the caller to append a trailer.
  return state_ == State::kFound ? i : length;
}

}  // namespace picture
