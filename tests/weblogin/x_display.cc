// Copyright the Velmora authors.

#include "tests/weblogin/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace weblogin_test {

namespace {

// Counts the mask's trailing zero bits: 0xFF0000 gives 16, 0xFF gives 0, and an empty mask gives
// 0.
int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Windows come and go while the tests look at them (a window listed by XQueryTree may be gone
// a moment later); such errors are expected, and Xlib's default handler would end the process.
int IgnoreXError(::Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

bool Picture::SavePng(const std::string& path) const {
  // A packed 8-bit RGB pixbuf with no alpha, the layout each pixel is copied into.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pixbuf)
    return false;
  // Pixbuf rows may be padded to the rowstride, so rows are copied one by one, each width * 3
  // bytes.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y)
    std::memcpy(data + static_cast<size_t>(y) * stride, &pixels[static_cast<size_t>(y) * width],
                static_cast<size_t>(width) * 3);
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// Leaves |*out| untouched when the file cannot be loaded; the GError is not asked for.
bool Picture::LoadPng(const std::string& path, Picture* out) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf)
    return false;
  out->width = gdk_pixbuf_get_width(pixbuf);
  out->height = gdk_pixbuf_get_height(pixbuf);
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // A PNG with alpha has 4 channels; only the first three bytes of each pixel are kept.
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) {
      const guchar* p = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
      out->pixels[static_cast<size_t>(y) * out->width + x] = {p[0], p[1], p[2]};
    }
  }
  g_object_unref(pixbuf);
  return true;
}

XDisplay::~XDisplay() {
  if (display_)
    XCloseDisplay(display_);
}

bool XDisplay::Open() {
  // The handler is set for the whole process before the display opens, so errors from this
  // connection never end the tests.
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(nullptr);
  int event_base, error_base, major, minor;
  // Without the XTEST extension the pointer and key methods cannot work, so Open fails.
  return display_ &&
         XTestQueryExtension(display_, &event_base, &error_base, &major, &minor) == True;
}

// Looks only at the root's direct children and returns the first that matches.
Window XDisplay::FindWindow(int pid, int width, int height, const std::string& title) {
  const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  const Atom name_atom = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8_atom = XInternAtom(display_, "UTF8_STRING", False);
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
    return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    long window_pid = -1;
    // One 32-bit item is asked for; Xlib hands format-32 data back as an array of long, hence the
    // read as long.
    if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && items == 1) {
      window_pid = *reinterpret_cast<long*>(data);
    }
    if (data)
      XFree(data);
    // A window with no PID property keeps -1 and never matches a real PID.
    if (window_pid != pid)
      continue;
    if (!title.empty()) {
      data = nullptr;
      std::string name;
      // Up to 256 four-byte units, that is 1024 bytes; for 8-bit data |items| is the byte count.
      if (XGetWindowProperty(display_, children[i], name_atom, 0, 256, False, utf8_atom, &type,
                             &format, &items, &after, &data) == Success &&
          data) {
        name.assign(reinterpret_cast<char*>(data), items);
      }
      if (data)
        XFree(data);
      if (name == title)
        found = children[i];
    } else if (attributes.width == width && attributes.height == height) {
      found = children[i];
    }
  }
  if (children)
    XFree(children);
  return found;
}

bool XDisplay::Origin(Window window, int* x, int* y) {
  Window child;
  // Maps the window's point (0, 0) into root coordinates, which is its top-left corner on screen.
  return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, x, y, &child) ==
         True;
}

bool XDisplay::WantsAbove(Window window) {
  const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom above = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  bool wants = false;
  // Reads up to 64 atoms of the state list; the window wants to be above when any of them is the
  // above atom.
  if (XGetWindowProperty(display_, window, state, 0, 64, False, XA_ATOM, &type, &format, &items,
                         &after, &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < items; ++i)
      wants = wants || atoms[i] == above;
  }
  if (data)
    XFree(data);
  return wants;
}

Picture XDisplay::Screenshot() {
  Picture picture;
  const Window root = DefaultRootWindow(display_);
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, root, &attributes);
  // On failure the picture stays 0 by 0 with no pixels.
  XImage* image =
      XGetImage(display_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image)
    return picture;
  picture.width = image->width;
  picture.height = image->height;
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask),
            bs = ShiftOf(image->blue_mask);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Each channel is masked, then shifted down: with red mask 0xFF0000 the pixel 0x336699 gives
      // red 0x33.
      picture.pixels[static_cast<size_t>(y) * picture.width + x] = {
          static_cast<uint8_t>((p & image->red_mask) >> rs),
          static_cast<uint8_t>((p & image->green_mask) >> gs),
          static_cast<uint8_t>((p & image->blue_mask) >> bs)};
    }
  }
  XDestroyImage(image);
  return picture;
}

void XDisplay::MovePointer(int x, int y) {
  // Screen -1 is the current screen; XSync makes sure the server has handled the event before the
  // call returns.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void XDisplay::Button(bool down) {
  // Button 1, pressed or released.
  XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
  XSync(display_, False);
}

// Moves first so the press and release land at the same point.
void XDisplay::Click(int x, int y) {
  MovePointer(x, y);
  Button(true);
  Button(false);
}

void XDisplay::Key(unsigned long keysym) {
  // The keysym is turned into this server's keycode, then pressed and released at once.
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

void XDisplay::Focus(Window window) {
  // If the focused window goes away, focus falls back to its parent.
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

}  // namespace weblogin_test

namespace weblogin_test {

bool XDisplay::PointerFree() {
  // Only one client can hold the pointer grab, so a grab that succeeds shows nobody else has it;
  // it is released at once.
  const int grabbed = XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime);
  if (grabbed == GrabSuccess)
    XUngrabPointer(display_, CurrentTime);
  XSync(display_, False);
  return grabbed == GrabSuccess;
}

}  // namespace weblogin_test
