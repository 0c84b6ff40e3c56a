// Copyright the Velmora authors.

#include "plugins/picture/pixbuf_decoder.h"

#include <algorithm>

namespace picture {

namespace {

// Some loaders (GIF, some PNG writers) give an alpha channel to pictures without transparency.
bool FullyOpaque(const Bitmap& bitmap) {
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.pixels.data() + static_cast<size_t>(y) * bitmap.stride();
    for (int x = 0; x < bitmap.width; ++x)
      if (row[x * 4 + 3] != 255)
        return false;
  }
  return true;
}

Bitmap DropAlpha(const Bitmap& in) {
  Bitmap out;
  out.width = in.width;
  out.height = in.height;
  out.bits = 24;
  const int stride = out.stride();
  out.pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(in.height), 0);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* src = in.pixels.data() + static_cast<size_t>(y) * in.stride();
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < in.width; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return out;
}

}  // namespace

bool BitmapFromPixbuf(const GdkPixbuf* pixbuf, Bitmap* out) {
  if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return false;
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_n_channels(pixbuf) != (alpha ? 4 : 3))
    return false;
  return BitmapFromTopDownRgb(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                              gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                              alpha, out);
}

bool DecodePictureFile(const std::string& path,
                       Bitmap* out,
                       std::string* error,
                       int max_width,
                       int max_height) {
  GError* failure = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file(path.c_str(), &failure);
  if (decoded == nullptr) {
    if (error != nullptr)
      *error = path + ": " + (failure != nullptr ? failure->message : "cannot be decoded");
    if (failure != nullptr)
      g_error_free(failure);
    return false;
  }
  // A new reference (the same pixbuf when there is no orientation tag).
  GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(decoded);
  g_object_unref(decoded);
  if (upright != nullptr && max_width > 0 && max_height > 0) {
    const int width = gdk_pixbuf_get_width(upright);
    const int height = gdk_pixbuf_get_height(upright);
    if (width > max_width || height > max_height) {
      const double scale = std::min(static_cast<double>(max_width) / width,
                                    static_cast<double>(max_height) / height);
      GdkPixbuf* fitted = gdk_pixbuf_scale_simple(
          upright, std::max(1, static_cast<int>(width * scale)),
          std::max(1, static_cast<int>(height * scale)), GDK_INTERP_BILINEAR);
      g_object_unref(upright);
      upright = fitted;
    }
  }
  const bool converted = BitmapFromPixbuf(upright, out);
  if (upright != nullptr)
    g_object_unref(upright);
  if (!converted) {
    if (error != nullptr)
      *error = path + ": unsupported pixel layout";
    return false;
  }
  if (out->bits == 32 && FullyOpaque(*out))
    *out = DropAlpha(*out);
  return true;
}

}  // namespace picture
