// Copyright the Velmora authors.
// CJpegEndCheck: whether a JPEG stream reaches its end marker (EOI) after its image data. A JPEG
// cut short decodes without an error in gdk-pixbuf (libjpeg only warns and fills the missing
// rows with grey), so the decoder's word is not enough: this walks the stream's markers as the
// bytes pass by, skipping segments by their lengths (an embedded thumbnail's own end marker sits
// inside one) and entropy-coded data by its byte stuffing. Plain single-threaded code.

#ifndef PLUGINS_PICTURE_JPEG_END_CHECK_H_
#define PLUGINS_PICTURE_JPEG_END_CHECK_H_

#include <cstddef>
#include <cstdint>

namespace picture {

class CJpegEndCheck {
 public:
  // The next |length| bytes of the stream.
  void Feed(const uint8_t* data, size_t length);
  // The end marker has come after image data.
  bool complete() const { return state_ == State::kEnd; }

 private:
  enum class State {
    kMarkerStart,  // expecting 0xFF
    kMarkerCode,   // after 0xFF
    kLengthHigh,
    kLengthLow,
    kSegment,    // skipping a segment's payload
    kEntropy,    // in scan data
    kEntropyFF,  // 0xFF in scan data: stuffing, a restart marker or the next marker
    kEnd,
    kBroken,  // not a marker where one must be: the decoder reports it
  };
  void Marker(uint8_t code);
  void EndSegment();

  State state_ = State::kMarkerStart;
  bool in_scan_header_ = false;  // the segment being skipped is a start-of-scan header
  bool scanned_ = false;         // image data has come
  uint32_t length_ = 0;
  uint32_t left_ = 0;
};

}  // namespace picture

#endif  // PLUGINS_PICTURE_JPEG_END_CHECK_H_
