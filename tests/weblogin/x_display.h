// Copyright the Velmora authors.
// What the end-to-end tests do on the X display as a user would: find windows, look at the
// screen, move the pointer, click and type (through the XTEST extension).

#ifndef TESTS_WEBLOGIN_X_DISPLAY_H_
#define TESTS_WEBLOGIN_X_DISPLAY_H_

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace weblogin_test {

struct Rgb8 {
  uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

// A picture as rows of RGB pixels, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb8> pixels;
  Rgb8 At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool SavePng(const std::string& path) const;
  static bool LoadPng(const std::string& path, Picture* out);
};

class XDisplay {
 public:
  XDisplay() = default;
  ~XDisplay();
  // Opens DISPLAY; false when it cannot.
  bool Open();
  ::Display* get() const { return display_; }

  // A viewable top-level window of process |pid| (its _NET_WM_PID) whose size is
  // |width| by |height|, or whose title is |title| when |title| is not empty. 0 when none.
  Window FindWindow(int pid, int width, int height, const std::string& title = "");
  // The window's top-left corner in screen coordinates.
  bool Origin(Window window, int* x, int* y);
  // True when the window asks to stay above others (_NET_WM_STATE_ABOVE).
  bool WantsAbove(Window window);
  Picture Screenshot();

  void MovePointer(int x, int y);
  void Button(bool down);
  void Click(int x, int y);
  void Key(unsigned long keysym);
  void Focus(Window window);
  // True when no client holds the pointer grabbed (a window move in progress grabs it, and a
  // click made during the grab goes to the grabbing window instead of the one under it).
  bool PointerFree();

 private:
  ::Display* display_ = nullptr;
};

}  // namespace weblogin_test

#endif  // TESTS_WEBLOGIN_X_DISPLAY_H_
