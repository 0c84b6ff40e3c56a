// Copyright the Velmora authors.

#include "weblogin/window_region.h"

#include <algorithm>

namespace weblogin {

std::vector<RegionSpan> RoundedRectSpans(int width,
                                         int height,
                                         int ellipse_width,
                                         int ellipse_height) {
  std::vector<RegionSpan> spans;
  if (width < 1 || height < 1)
    return spans;
  // Keeps each ellipse between 1 pixel and the rectangle's own size; for example, 50 on a 1-wide
  // rectangle becomes 1.
  ellipse_width = std::clamp(ellipse_width, 1, width);
  ellipse_height = std::clamp(ellipse_height, 1, height);
  // Ellipse of the top-left corner box; the other corners mirror it.
  const double cx = ellipse_width / 2.0;
  const double cy = ellipse_height / 2.0;
  // The radii reach the centres of the corner box's outer pixels. A 1-pixel ellipse gives a radius
  // of 0, and the check below then skips the corner.
  const double rx = (ellipse_width - 1) / 2.0;
  const double ry = (ellipse_height - 1) / 2.0;
  // Only half of each ellipse lies in one corner. With an odd size, the middle row or column is
  // never cut.
  const int corner_rows = ellipse_height / 2;
  const int corner_columns = ellipse_width / 2;
  for (int y = 0; y < height; ++y) {
    // Folds bottom rows onto top rows, so the bottom corners mirror the top ones.
    const int row_in_corner = std::min(y, height - 1 - y);
    int inset = 0;
    if (row_in_corner < corner_rows && rx > 0 && ry > 0) {
      const double dy = (cy - (row_in_corner + 0.5)) / ry;
      // Moves inward from the edge until a pixel centre falls inside the ellipse, but never past
      // the corner's half-width.
      while (inset < corner_columns) {
        const double dx = (cx - (inset + 0.5)) / rx;
        if (dx * dx + dy * dy <= 1.0)
          break;
        ++inset;
      }
    }
    // The same inset is taken from both ends, so the left side mirrors the right.
    spans.push_back({y, inset, width - inset});
  }
  return spans;
}

}  // namespace weblogin
