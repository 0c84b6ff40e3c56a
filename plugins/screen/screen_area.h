// Copyright the Velmora authors.
// The capture rectangle of the screen plug-in: SetScreenCoordinate's five values and how the
// rectangle is fitted to the screen. Plain code, no threads.
//
// SetScreenCoordinate (x, y, width, height, cursor):
//   x, y           top-left corner on the X screen, in pixels from the screen's top-left;
//   width, height  size of the rectangle; 0 or less extends it to the screen's right or bottom
//                  edge (so 0, 0, 0, 0 is the whole screen, the default);
//   cursor         1 draws the mouse pointer into the pictures, any other value leaves it out.
// A rectangle partly off the screen is clipped to the screen; one wholly off the screen makes
// Start fail (reported).

#ifndef PLUGINS_SCREEN_SCREEN_AREA_H_
#define PLUGINS_SCREEN_SCREEN_AREA_H_

#include <cstdint>

namespace screen {

struct ScreenRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Fits |requested| to a screen of |screen_width| x |screen_height|. False when nothing of it is
// on the screen.
bool ClipToScreen(const ScreenRect& requested,
                  int32_t screen_width,
                  int32_t screen_height,
                  ScreenRect* clipped);

}  // namespace screen

#endif  // PLUGINS_SCREEN_SCREEN_AREA_H_
