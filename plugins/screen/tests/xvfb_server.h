// Copyright the Velmora authors.
// XvfbServer: a private X server for a test. Start picks a display number nobody uses, starts
// Xvfb on it (no listening on TCP, no access control file needed for local clients) and waits
// until its socket answers; the destructor stops it by its process id.

#ifndef PLUGINS_SCREEN_TESTS_XVFB_SERVER_H_
#define PLUGINS_SCREEN_TESTS_XVFB_SERVER_H_

#include <sys/types.h>

#include <string>

namespace screen_test {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // A screen of |width| x |height| at 24 bits. False when Xvfb is missing or does not come up.
  bool Start(int width, int height);
  void Stop();

  // ":<number>", for DISPLAY.
  const std::string& display() const { return display_; }

  // Paints the root window with |colour| ("#3366cc") through xsetroot.
  bool PaintRoot(const std::string& colour) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace screen_test

#endif  // PLUGINS_SCREEN_TESTS_XVFB_SERVER_H_
