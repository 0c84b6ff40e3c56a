// Copyright the Velmora authors.
// The login window's outline: a rectangle whose corners are cut by small ellipses.

#ifndef WEBLOGIN_WINDOW_REGION_H_
#define WEBLOGIN_WINDOW_REGION_H_

#include <vector>

namespace weblogin {

// One horizontal run of pixels [x0, x1) on row y.
struct RegionSpan {
  int y;
  int x0;
  int x1;
};

// Rows of the rounded rectangle (0,0)-(width,height) whose corners are quarter ellipses of
// |ellipse_width| by |ellipse_height| pixels. A corner pixel belongs to the region when its
// centre lies inside or on the ellipse through the middles of the corner box's outer pixels.
// Empty for a width or height below 1; ellipse sizes are clamped to the rectangle.
std::vector<RegionSpan> RoundedRectSpans(int width,
                                         int height,
                                         int ellipse_width,
                                         int ellipse_height);

}  // namespace weblogin

#endif  // WEBLOGIN_WINDOW_REGION_H_
