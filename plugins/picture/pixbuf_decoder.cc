// Copyright the Velmora authors.

#include "plugins/picture/pixbuf_decoder.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/input_file.h"
#include "base/log.h"
#include "plugins/picture/gif_first_frame.h"
#include "plugins/picture/jpeg_end_check.h"
#include "plugins/picture/picture_budget.h"

namespace picture {

namespace {

constexpr char kComponent[] = "gdk-pixbuf";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// gdk-pixbuf's own warnings (a loader finalised badly, a broken module) go to the log at their
// level instead of standard error. Once per process; the handler lives as long as the plug-in,
// which is never unloaded.
void RouteGdkPixbufMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler(
        "GdkPixbuf",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* /*domain*/, GLogLevelFlags flags, const gchar* message, gpointer) {
          const int level = (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? base::kLogError
                            : (flags & G_LOG_LEVEL_WARNING)                      ? base::kLogWarning
                            : (flags & G_LOG_LEVEL_DEBUG)                        ? base::kLogDebug
                                                                                 : base::kLogInfo;
          base::Log(level, kComponent, message != nullptr ? message : "");
        },
        nullptr);
  });
}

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

bool HasPngSignature(const std::string& head) {
  return head.size() >= sizeof(kPngSignature) &&
         std::memcmp(head.data(), kPngSignature, sizeof(kPngSignature)) == 0;
}

// Decodes PNG |bytes| with libpng's simplified reader straight into a bottom-up BGR or BGRA
// bitmap. The header is read first and its size checked before the pixels are allocated; any
// error (a file cut short, a bad checksum, damaged compressed data) refuses the file.
bool DecodePng(const std::string& bytes, Bitmap* out, std::string* why) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *why = std::string("does not decode as PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  if (!CheckDeclaredSize(static_cast<int>(std::min<png_uint_32>(image.width, INT32_MAX)),
                         static_cast<int>(std::min<png_uint_32>(image.height, INT32_MAX)), why)) {
    png_image_free(&image);
    return false;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  Bitmap bitmap;
  bitmap.width = static_cast<int>(image.width);
  bitmap.height = static_cast<int>(image.height);
  bitmap.bits = alpha ? 32 : 24;
  bitmap.pixels.assign(PictureBytes(bitmap.width, bitmap.height, bitmap.bits), 0);
  // A negative row stride writes the rows bottom-up, the first row of the image last.
  if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), -bitmap.stride(), nullptr)) {
    *why = std::string("does not decode whole (cut short or damaged): ") + image.message;
    png_image_free(&image);
    return false;
  }
  if (image.warning_or_error & PNG_IMAGE_WARNING)
    base::Log(base::kLogWarning, "libpng", image.message);
  png_image_free(&image);
  *out = std::move(bitmap);
  return true;
}

// What a gdk-pixbuf loader said about the picture while it was fed.
struct LoaderWatch {
  bool header_only = false;  // stop once the size is known
  bool declared = false;
  int width = 0;
  int height = 0;
  bool too_large = false;
  std::string why;
  bool gif = false;               // a GIF's first image may cover part of its canvas only
  std::vector<bool> rows_filled;  // the rows the loader has filled so far (declared height)
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* watch = static_cast<LoaderWatch*>(data);
  watch->declared = true;
  watch->width = width;
  watch->height = height;
  if (!watch->header_only && !CheckDeclaredSize(width, height, &watch->why))
    watch->too_large = true;
  else if (!watch->header_only)
    watch->rows_filled.assign(static_cast<size_t>(height), false);
  // A size of 0 x 0 makes the loader stop before it allocates the picture.
  if (watch->header_only || watch->too_large)
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

void OnAreaUpdated(GdkPixbufLoader*, int /*x*/, int y, int /*width*/, int height, gpointer data) {
  std::vector<bool>& rows = static_cast<LoaderWatch*>(data)->rows_filled;
  const size_t from = static_cast<size_t>(std::clamp<int>(y, 0, static_cast<int>(rows.size())));
  const size_t to =
      static_cast<size_t>(std::clamp<int>(y + height, 0, static_cast<int>(rows.size())));
  std::fill(rows.begin() + static_cast<std::ptrdiff_t>(from),
            rows.begin() + static_cast<std::ptrdiff_t>(to), true);
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// gdk-pixbuf's WebP loader decodes every frame of an animated WebP into memory (a still picture
// of it too): the frames it declares (one ANMF chunk each) on the canvas it declares (VP8X) must
// fit the decode budget. True for anything else. Leaves |file| at its start.
bool WebpAnimationFits(base::CInputFile* file, std::string* why) {
  uint8_t head[12] = {};
  bool fits = true;
  if (file->Read(head, sizeof(head), why) == static_cast<ssize_t>(sizeof(head)) &&
      std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
    int width = 0;
    int height = 0;
    int frames = 0;
    uint8_t chunk[18] = {};
    // Chunks: a four-letter type, a little-endian size, the payload padded to an even length.
    while (frames <= 100000 && file->Read(chunk, 8, why) == 8) {
      const uint64_t size = Le32(chunk + 4);
      const uint64_t next = file->offset() + size + (size & 1);
      if (std::memcmp(chunk, "VP8X", 4) == 0 && size >= 10 &&
          file->Read(chunk + 8, 10, why) == 10) {
        width = static_cast<int>(
            (uint32_t{chunk[12]} | (uint32_t{chunk[13]} << 8) | (uint32_t{chunk[14]} << 16)) + 1);
        height = static_cast<int>(
            (uint32_t{chunk[15]} | (uint32_t{chunk[16]} << 8) | (uint32_t{chunk[17]} << 16)) + 1);
      } else if (std::memcmp(chunk, "ANMF", 4) == 0) {
        ++frames;
      }
      if (!file->Seek(next))
        break;
    }
    fits = frames <= 1 || (CheckDeclaredSize(width, height, why) &&
                           CheckBudget(PictureBytes(width, height) *
                                           static_cast<uint64_t>(frames + kPictureRingSlots),
                                       std::to_string(frames) + " frames of " +
                                           SizeText(width, height) + " (all decoded at once)",
                                       why));
  }
  return file->Seek(0) && fits;
}

// Feeds |file| from its start to a new gdk-pixbuf loader. Returns the loader (closed), or null
// with the reason in |why|.
std::unique_ptr<GdkPixbufLoader, ObjectUnref> Feed(base::CInputFile* file,
                                                   LoaderWatch* watch,
                                                   std::string* why) {
  RouteGdkPixbufMessages();
  if (!WebpAnimationFits(file, why))
    return nullptr;
  std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&OnSizePrepared), watch);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(&OnAreaUpdated), watch);
  CJpegEndCheck jpeg;
  CGifFirstFrame gif;
  std::string failure;
  std::vector<uint8_t> chunk(64 * 1024 + 1);  // the last byte for a GIF's trailer
  bool first = true;
  bool is_jpeg = false;
  bool is_gif = false;
  for (;;) {
    ssize_t got = file->Read(chunk.data(), chunk.size() - 1, &failure);
    if (got <= 0)
      break;
    if (first) {
      is_jpeg = got >= 3 && chunk[0] == 0xFF && chunk[1] == 0xD8 && chunk[2] == 0xFF;
      is_gif = got >= 4 && std::memcmp(chunk.data(), "GIF8", 4) == 0;
      watch->gif = is_gif;
    }
    first = false;
    if (is_jpeg)
      jpeg.Feed(chunk.data(), static_cast<size_t>(got));
    // A GIF ends for the loader after its first image: the trailer byte follows it.
    if (is_gif && !gif.broken()) {
      got = static_cast<ssize_t>(gif.Feed(chunk.data(), static_cast<size_t>(got)));
      if (gif.found())
        chunk[static_cast<size_t>(got++)] = 0x3B;
    }
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), chunk.data(), static_cast<gsize>(got), &error)) {
      failure = error != nullptr ? error->message : "does not decode";
      g_clear_error(&error);
      break;
    }
    if (watch->too_large || (watch->header_only && watch->declared) || gif.found())
      break;
  }
  GError* error = nullptr;
  // Always closed: a loader dropped open complains. A loader stopped on purpose reports that.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error) != FALSE;
  if (failure.empty() && !closed)
    failure = error != nullptr ? error->message : "does not decode";
  g_clear_error(&error);
  if (watch->too_large) {
    *why = watch->why;
    return nullptr;
  }
  if (watch->header_only)
    return watch->declared ? std::move(loader) : nullptr;
  if (!failure.empty()) {
    *why = failure;
    return nullptr;
  }
  if (is_jpeg && !jpeg.complete()) {
    *why = "the JPEG data ends before its end marker (the file is cut short)";
    return nullptr;
  }
  return loader;
}

// The first picture of a fed loader, as a bitmap; false with the reason when it is partial or
// missing.
bool PictureOfLoader(GdkPixbufLoader* loader,
                     const LoaderWatch& watch,
                     Bitmap* out,
                     std::string* why) {
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (decoded == nullptr) {
    *why = "does not decode";
    return false;
  }
  // Rows the loader never filled are a picture cut short (gdk-pixbuf's loaders show them grey,
  // without an error). Loaders that say nothing of rows as they go are taken at their word.
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
  const auto filled = std::count(watch.rows_filled.begin(), watch.rows_filled.end(), true);
  if (animation != nullptr && gdk_pixbuf_animation_is_static_image(animation) && !watch.gif &&
      filled > 0 && static_cast<size_t>(filled) < watch.rows_filled.size()) {
    *why = "only " + std::to_string(filled) + " of its " +
           std::to_string(watch.rows_filled.size()) +
           " rows decode (the file is cut short or damaged)";
    return false;
  }
  // A new reference (the same pixbuf when there is no orientation tag).
  std::unique_ptr<GdkPixbuf, ObjectUnref> upright(gdk_pixbuf_apply_embedded_orientation(decoded));
  if (!upright || !BitmapFromPixbuf(upright.get(), out)) {
    *why = "unsupported pixel layout";
    return false;
  }
  return true;
}

// |bitmap| scaled down to fit |max_width| x |max_height|, keeping its aspect.
bool FitInto(Bitmap* bitmap, int max_width, int max_height) {
  if (max_width <= 0 || max_height <= 0 ||
      (bitmap->width <= max_width && bitmap->height <= max_height))
    return true;
  const double scale = std::min(static_cast<double>(max_width) / bitmap->width,
                                static_cast<double>(max_height) / bitmap->height);
  Bitmap fitted;
  if (!ScaleBitmap(*bitmap, std::max(1, static_cast<int>(bitmap->width * scale)),
                   std::max(1, static_cast<int>(bitmap->height * scale)), &fitted))
    return false;
  *bitmap = std::move(fitted);
  return true;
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

bool ScaleBitmap(const Bitmap& in, int width, int height, Bitmap* out) {
  if (in.width == width && in.height == height) {
    *out = ToBgra(in);
    return true;
  }
  // Through a top-down RGBA pixbuf, scaled by gdk-pixbuf and converted back.
  const Bitmap bgra = ToBgra(in);
  std::unique_ptr<GdkPixbuf, ObjectUnref> source(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, bgra.width, bgra.height));
  if (!source || width <= 0 || height <= 0)
    return false;
  guchar* pixels = gdk_pixbuf_get_pixels(source.get());
  const int rowstride = gdk_pixbuf_get_rowstride(source.get());
  for (int y = 0; y < bgra.height; ++y) {
    const uint8_t* src =
        bgra.pixels.data() + static_cast<size_t>(bgra.height - 1 - y) * bgra.stride();
    guchar* dst = pixels + static_cast<size_t>(y) * static_cast<size_t>(rowstride);
    for (int x = 0; x < bgra.width; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  std::unique_ptr<GdkPixbuf, ObjectUnref> scaled(
      gdk_pixbuf_scale_simple(source.get(), width, height, GDK_INTERP_BILINEAR));
  return scaled && BitmapFromPixbuf(scaled.get(), out);
}

bool DecodePictureFile(const std::string& path,
                       Bitmap* out,
                       std::string* error,
                       int max_width,
                       int max_height) {
  std::string why;
  const bool decoded = [&] {
    std::unique_ptr<base::CInputFile> file = base::CInputFile::Open(path, kPictureFileLimit, &why);
    if (!file)
      return false;
    char head[sizeof(kPngSignature)] = {};
    const ssize_t got = file->Read(head, sizeof(head), &why);
    if (got < 0 || !file->Seek(0))
      return false;
    if (HasPngSignature(std::string(head, static_cast<size_t>(got)))) {
      std::string bytes;
      return file->ReadAll(&bytes, &why) && DecodePng(bytes, out, &why);
    }
    LoaderWatch watch;
    auto loader = Feed(file.get(), &watch, &why);
    return loader && PictureOfLoader(loader.get(), watch, out, &why);
  }();
  if (!decoded || !FitInto(out, max_width, max_height)) {
    if (error != nullptr)
      *error = path + ": " + (why.empty() ? "cannot be scaled" : why);
    return false;
  }
  if (out->bits == 32 && FullyOpaque(*out))
    *out = DropAlpha(*out);
  return true;
}

bool ReadDeclaredSize(const std::string& path, int* width, int* height, std::string* error) {
  std::string why;
  std::unique_ptr<base::CInputFile> file = base::CInputFile::Open(path, kPictureFileLimit, &why);
  if (file) {
    // A PNG declares its size in the IHDR chunk right after the signature.
    uint8_t head[24] = {};
    const ssize_t got = file->Read(head, sizeof(head), &why);
    if (got == static_cast<ssize_t>(sizeof(head)) &&
        std::memcmp(head, kPngSignature, sizeof(kPngSignature)) == 0 &&
        std::memcmp(head + 12, "IHDR", 4) == 0) {
      auto be32 = [](const uint8_t* p) {
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
      };
      *width = static_cast<int>(std::min<uint32_t>(be32(head + 16), INT32_MAX));
      *height = static_cast<int>(std::min<uint32_t>(be32(head + 20), INT32_MAX));
      return true;
    }
    LoaderWatch watch;
    watch.header_only = true;
    if (got >= 0 && file->Seek(0) && Feed(file.get(), &watch, &why)) {
      *width = watch.width;
      *height = watch.height;
      return true;
    }
    if (why.empty())
      why = "not a picture";
  }
  if (error != nullptr)
    *error = path + ": " + why;
  return false;
}

GdkPixbufAnimation* LoadPixbufAnimation(const std::string& path,
                                        uint64_t file_limit,
                                        std::string* error) {
  std::string why;
  std::unique_ptr<base::CInputFile> file = base::CInputFile::Open(path, file_limit, &why);
  if (file) {
    LoaderWatch watch;
    auto loader = Feed(file.get(), &watch, &why);
    GdkPixbufAnimation* animation =
        loader ? gdk_pixbuf_loader_get_animation(loader.get()) : nullptr;
    Bitmap first;
    if (animation != nullptr && !PictureOfLoader(loader.get(), watch, &first, &why))
      animation = nullptr;
    if (animation != nullptr)
      return GDK_PIXBUF_ANIMATION(g_object_ref(animation));
    if (why.empty())
      why = "does not decode";
  }
  if (error != nullptr)
    *error = path + ": " + why;
  return nullptr;
}

bool IsPngFile(const std::string& path) {
  std::string why;
  std::unique_ptr<base::CInputFile> file = base::CInputFile::Open(path, base::kNoSizeLimit, &why);
  char head[sizeof(kPngSignature)] = {};
  return file && file->Read(head, sizeof(head), &why) == static_cast<ssize_t>(sizeof(head)) &&
         HasPngSignature(std::string(head, sizeof(head)));
}

}  // namespace picture
