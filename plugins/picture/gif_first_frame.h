// Copyright the Velmora authors.
// CGifFirstFrame: where the first image of a GIF stream ends, found as the bytes pass by (the
// header and colour table, extension blocks, then the image descriptor, its colour table and its
// compressed data in sub-blocks). gdk-pixbuf's GIF loader decodes every frame of an animation
// into memory; a still picture needs the first only, so the loader is given the stream up to
// there and the trailer byte. Plain single-threaded code.

#ifndef PLUGINS_PICTURE_GIF_FIRST_FRAME_H_
#define PLUGINS_PICTURE_GIF_FIRST_FRAME_H_

#include <cstddef>
#include <cstdint>

namespace picture {

class CGifFirstFrame {
 public:
  // Takes the next |length| bytes of the stream; returns how many of them belong to the stream
  // up to the end of the first image (|length| until that end is in them).
  size_t Feed(const uint8_t* data, size_t length);
  // The first image has ended.
  bool found() const { return state_ == State::kFound; }
  // The stream is not the GIF layout (the decoder says what is wrong with it).
  bool broken() const { return state_ == State::kBroken; }

 private:
  enum class State {
    kHeader,      // the 13 bytes of signature and screen descriptor
    kSkip,        // colour table bytes
    kBlock,       // a block's first byte: extension, image or trailer
    kLabel,       // an extension's label
    kSubBlock,    // a sub-block's size byte (0 ends the chain)
    kDescriptor,  // the 9 bytes after an image separator
    kCodeSize,    // the image's code size byte
    kFound,
    kBroken,
  };

  State state_ = State::kHeader;
  State after_skip_ = State::kBlock;  // what follows the bytes being skipped
  bool in_image_ = false;             // the sub-blocks being read are image data
  uint8_t fields_[13] = {};
  size_t filled_ = 0;
  size_t left_ = 0;
};

}  // namespace picture

#endif  // PLUGINS_PICTURE_GIF_FIRST_FRAME_H_
