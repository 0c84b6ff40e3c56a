// Copyright the Velmora authors.
// Decoding picture files with gdk-pixbuf (PNG, JPEG, BMP, GIF, WebP where its loader is
// installed, and whatever else the installed loaders read) into Bitmaps.
//
// Thread-safe: gdk-pixbuf's loaders may run on any thread.

#ifndef PLUGINS_PICTURE_PIXBUF_DECODER_H_
#define PLUGINS_PICTURE_PIXBUF_DECODER_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "plugins/picture/bitmap.h"

namespace picture {

// Decodes the file at |path| (UTF-8). An animation gives its first frame; JPEG orientation tags
// are applied. Pictures with transparency become 32-bit; others, including those whose alpha
// channel is opaque throughout, 24-bit. False with a reason
// in |error| when the file cannot be read or decoded.
// A picture larger than |max_width| x |max_height| (0: no limit) is scaled down to fit, keeping
// its aspect (bilinear), so that a huge photograph does not make every delivery a huge copy.
bool DecodePictureFile(const std::string& path,
                       Bitmap* out,
                       std::string* error,
                       int max_width = 0,
                       int max_height = 0);

// Converts a decoded pixbuf (8 bits per sample, RGB or RGBA) into |out|. False for another layout.
bool BitmapFromPixbuf(const GdkPixbuf* pixbuf, Bitmap* out);

}  // namespace picture

#endif  // PLUGINS_PICTURE_PIXBUF_DECODER_H_
