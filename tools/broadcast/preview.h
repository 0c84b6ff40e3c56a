// Copyright the Velmora authors.
// The preview window (GTK 3): the composed picture as it is made, the status line under it.
// Also writes a composed picture as a PNG file.

#ifndef TOOLS_BROADCAST_PREVIEW_H_
#define TOOLS_BROADCAST_PREVIEW_H_

#include <cstdint>
#include <string>
#include <vector>

namespace broadcast {

class BroadcastSession;

// Connects to the display. False with |*error| when there is none.
bool InitPreview(int* argc, char*** argv, std::string* error);

// Shows the window and ticks |session| from the window's main loop until the run ends (or the
// window is closed). The caller then finishes the session.
void RunPreview(BroadcastSession* session);

// Writes a 24-bit bottom-up picture (rows of width * 3 bytes, blue-green-red) as PNG.
bool WritePng(const std::string& path,
              const std::vector<uint8_t>& frame,
              int width,
              int height,
              std::string* error);

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_PREVIEW_H_
