// Copyright the Velmora authors.
// Decoding picture files into Bitmaps, as hostile input: PNG through libpng (which reports a file
// cut short, where gdk-pixbuf's incremental PNG loader shows what arrived and a grey rest), every
// other format through a gdk-pixbuf loader fed from the file (JPEG, BMP, GIF, WebP where its
// loader is installed, and whatever else the installed loaders read).
//
// Every file is opened through base::CInputFile (no blocking open, a regular file of at most its
// limit); the size it declares is checked (CheckDeclaredSize) before a byte of pixels is
// allocated; a picture that decodes only in part is refused. gdk-pixbuf decodes every frame of an
// animation at once: a GIF is given to it only up to the end of its first image, and an animated
// WebP whose frames would not fit the decode budget is refused. Reasons start with the file's
// name. The loaders' own GLib messages go to the log (base/log.h), not to standard error.
//
// Thread-safe: gdk-pixbuf's loaders and libpng may run on any thread.

#ifndef PLUGINS_PICTURE_PIXBUF_DECODER_H_
#define PLUGINS_PICTURE_PIXBUF_DECODER_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>

#include "plugins/picture/bitmap.h"

namespace picture {

// Decodes the file at |path| (UTF-8). An animation gives its first frame; JPEG orientation tags
// are applied. Pictures with transparency become 32-bit; others, including those whose alpha
// channel is opaque throughout, 24-bit. False with a reason in |error| when the file cannot be
// read, declares too large a picture, or does not decode whole.
// A picture larger than |max_width| x |max_height| (0: no limit) is scaled down to fit, keeping
// its aspect (bilinear), so that a huge photograph does not make every delivery a huge copy.
bool DecodePictureFile(const std::string& path,
                       Bitmap* out,
                       std::string* error,
                       int max_width = 0,
                       int max_height = 0);

// The size |path| declares, from its header only (nothing is decoded). False with the reason in
// |error| when it cannot be read or is not a picture.
bool ReadDeclaredSize(const std::string& path, int* width, int* height, std::string* error);

// The animation gdk-pixbuf makes of |path| (an animated WebP, or any picture as one still frame;
// a GIF gives its first frame only), read through the same checks, the file at most |file_limit|
// bytes. A new reference, or null with the reason in |error|.
GdkPixbufAnimation* LoadPixbufAnimation(const std::string& path,
                                        uint64_t file_limit,
                                        std::string* error);

// Whether |path| starts with the PNG signature (false when it cannot be read).
bool IsPngFile(const std::string& path);

// |in| scaled to |width| x |height| through gdk-pixbuf (bilinear), as a 32-bit picture (|in|
// itself, widened, when the size is already right). False when a picture cannot be made.
bool ScaleBitmap(const Bitmap& in, int width, int height, Bitmap* out);

// Converts a decoded pixbuf (8 bits per sample, RGB or RGBA) into |out|. False for another layout.
bool BitmapFromPixbuf(const GdkPixbuf* pixbuf, Bitmap* out);

}  // namespace picture

#endif  // PLUGINS_PICTURE_PIXBUF_DECODER_H_
