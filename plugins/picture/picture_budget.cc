// Copyright the Velmora authors.

#include "plugins/picture/picture_budget.h"

#include "base/input_file.h"
#include "plugins/picture/bitmap.h"

namespace picture {

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool CheckDeclaredSize(int width, int height, std::string* why) {
  // Non-positive sizes are refused first, so the product below only ever multiplies positive
  // values.
  if (width <= 0 || height <= 0) {
    *why = "declares no picture (" + SizeText(width, height) + ")";
    return false;
  }
  // Computed in 64 bits because 65535 * 65535 overflows int. Pixels, not sides, are compared: 8000
  // x 1000 is 8,000,000, under 3840 * 2160 = 8,294,400, so it passes.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > static_cast<uint64_t>(kLargestFrameWidth) * kLargestFrameHeight) {
    *why = "declares a picture of " + SizeText(width, height) +
           ", more pixels than the largest frame, " +
           SizeText(kLargestFrameWidth, kLargestFrameHeight);
    return false;
  }
  return true;
}

uint64_t PictureBytes(int width, int height, int bits) {
  // For example, 1280 x 720 at 32 bits gives a stride of 5120 and 3,686,400 bytes.
  return static_cast<uint64_t>(PaddedStride(width, bits)) * static_cast<uint64_t>(height);
}

bool CheckBudget(uint64_t bytes, const std::string& what, std::string* why) {
  // Exactly the budget still fits.
  if (bytes <= kDecodedBudgetBytes)
    return true;
  *why = what + " would hold " + base::SizeText(bytes) + " of decoded pictures, over the " +
         base::LimitText(kDecodedBudgetBytes) + " a source may hold";
  return false;
}

}  // namespace picture
