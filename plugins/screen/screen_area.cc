// Copyright the Velmora authors.

#include "plugins/screen/screen_area.h"

#include <algorithm>

namespace screen {

bool ClipToScreen(const ScreenRect& requested,
                  int32_t screen_width,
                  int32_t screen_height,
                  ScreenRect* clipped) {
  if (screen_width <= 0 || screen_height <= 0)
    return false;
  // 64-bit edges: x + width must not overflow for any pair of values the host passes.
  const int64_t left = requested.x;
  const int64_t top = requested.y;
  const int64_t right = requested.width > 0 ? left + requested.width : screen_width;
  const int64_t bottom = requested.height > 0 ? top + requested.height : screen_height;
  const int64_t l = std::max<int64_t>(left, 0);
  const int64_t t = std::max<int64_t>(top, 0);
  const int64_t r = std::min<int64_t>(right, screen_width);
  const int64_t b = std::min<int64_t>(bottom, screen_height);
  if (r <= l || b <= t)
    return false;
  clipped->x = static_cast<int32_t>(l);
  clipped->y = static_cast<int32_t>(t);
  clipped->width = static_cast<int32_t>(r - l);
  clipped->height = static_cast<int32_t>(b - t);
  return true;
}

}  // namespace screen
