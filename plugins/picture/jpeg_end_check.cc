// Copyright the Velmora authors.

#include "plugins/picture/jpeg_end_check.h"

namespace picture {

namespace {
// Marker codes without a length: start of image, restart markers 0 to 7, TEM.
bool Standalone(uint8_t code) {
  return code == 0xD8 || (code >= 0xD0 && code <= 0xD7) || code == 0x01;
}
}  // namespace

void CJpegEndCheck::Marker(uint8_t code) {
  if (code == 0xFF) {
    state_ = State::kMarkerCode;  // fill bytes before a marker
  } else if (code == 0xD9) {
    state_ = scanned_ ? State::kEnd : State::kBroken;
  } else if (Standalone(code)) {
    state_ = scanned_ ? State::kEntropy : State::kMarkerStart;
  } else if (code == 0x00) {
    state_ = State::kBroken;
  } else {
    in_scan_header_ = code == 0xDA;
    state_ = State::kLengthHigh;
  }
}

void CJpegEndCheck::EndSegment() {
  if (in_scan_header_) {
    scanned_ = true;
    state_ = State::kEntropy;
  } else {
    state_ = State::kMarkerStart;
  }
}

void CJpegEndCheck::Feed(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    switch (state_) {
      case State::kMarkerStart:
        state_ = byte == 0xFF ? State::kMarkerCode : State::kBroken;
        break;
      case State::kMarkerCode:
        Marker(byte);
        break;
      case State::kLengthHigh:
        length_ = uint32_t{byte} << 8;
        state_ = State::kLengthLow;
        break;
      case State::kLengthLow:
        length_ |= byte;
        if (length_ < 2) {
          state_ = State::kBroken;
        } else if ((left_ = length_ - 2) == 0) {
          EndSegment();
        } else {
          state_ = State::kSegment;
        }
        break;
      case State::kSegment:
        if (--left_ == 0)
          EndSegment();
        break;
      case State::kEntropy:
        if (byte == 0xFF)
          state_ = State::kEntropyFF;
        break;
      case State::kEntropyFF:
        if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7))
          state_ = State::kEntropy;  // a stuffed 0xFF, or a restart marker inside the scan
        else if (byte != 0xFF)
          Marker(byte);  // the scan is over: the next marker (another scan, tables, the end)
        break;
      case State::kEnd:
      case State::kBroken:
        return;
    }
  }
}

}  // namespace picture
