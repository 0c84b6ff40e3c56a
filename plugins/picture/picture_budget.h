// Copyright the Velmora authors.
// What a picture input may cost, for every picture plug-in (still images, slideshows, effects):
// the size of one picture, checked from the size a file declares before a byte of pixels is
// allocated, and the decoded pixels one source may hold at once, checked before it plays.
//
// A file's header can declare 65535 x 65535 pixels in 69 bytes; decoding it would ask for 17 GB.
// Nothing of that size could be shown anyway: the engine composes at most 3840 x 2160.

#ifndef PLUGINS_PICTURE_PICTURE_BUDGET_H_
#define PLUGINS_PICTURE_PICTURE_BUDGET_H_

#include <cstdint>
#include <string>

namespace picture {

// The engine's largest output frame. A picture of more pixels than this is refused; a picture
// of fewer but a longer side (a panorama strip) is taken and scaled by its plug-in.
constexpr int kLargestFrameWidth = 3840;
constexpr int kLargestFrameHeight = 2160;

// Decoded pixels one source (a still picture or slideshow, an effect) may hold at once: its
// pictures or frames, what its decoder keeps, and the ring it delivers through.
constexpr uint64_t kDecodedBudgetBytes = uint64_t{128} << 20;

// The largest picture file read (a still picture or one frame of a sequence), and the largest
// animation file (streamed through its decoder, never held whole).
constexpr uint64_t kPictureFileLimit = uint64_t{64} << 20;
constexpr uint64_t kAnimationFileLimit = uint64_t{256} << 20;

// Slots of the delivery ring of still pictures and effects (each holds one picture).
constexpr int kPictureRingSlots = 3;

// "640x480".
std::string SizeText(int width, int height);

// True when a picture of |width| x |height| may be decoded; otherwise false with the reason,
// both sizes in it, in |why|.
bool CheckDeclaredSize(int width, int height, std::string* why);

// Bytes of one decoded 32-bit picture of |width| x |height| (rows padded as Bitmap pads them).
uint64_t PictureBytes(int width, int height, int bits = 32);

// True when |bytes| of decoded pictures fit kDecodedBudgetBytes; otherwise false with the reason
// in |why|, which says what needs them (|what|, "300 frames of 1280x720").
bool CheckBudget(uint64_t bytes, const std::string& what, std::string* why);

}  // namespace picture

#endif  // PLUGINS_PICTURE_PICTURE_BUDGET_H_
