// Copyright the Velmora authors.

#include "plugins/picture/jpeg_end_check.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// A small baseline JPEG written by gdk-pixbuf.
std::string MakeJpeg() {
  // A 64 x 48 RGB pixbuf without alpha, filled below with bytes that change from sample to sample,
  // so the encoder writes real scan data and not a flat colour.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rowstride times 48 rows covers every byte of the buffer, row padding included.
  for (int i = 0; i < gdk_pixbuf_get_rowstride(pixbuf) * 48; ++i)
    pixels[i] = static_cast<guchar>(i * 37);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Feeds |bytes| to a fresh checker in pieces of |chunk| bytes, the last one possibly shorter, so
// markers can fall across piece boundaries.
bool Complete(const std::string& bytes, size_t chunk) {
  picture::CJpegEndCheck check;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string part = bytes.substr(at, chunk);
    check.Feed(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  }
  return check.complete();
}

TEST(JpegEndCheckTest, AWholeFileEndsAndACutOneDoesNot) {
  const std::string jpeg = MakeJpeg();
  ASSERT_GT(jpeg.size(), 100u);
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}})
    EXPECT_TRUE(Complete(jpeg, chunk)) << chunk;
  EXPECT_TRUE(Complete(jpeg + std::string(16, '\0'), 4096)) << "bytes after the end are fine";
  // Cuts at 30% of the file, just before its last two bytes, and after only the two-byte start
  // marker.
  for (size_t keep : {jpeg.size() * 3 / 10, jpeg.size() - 2, size_t{2}})
    EXPECT_FALSE(Complete(jpeg.substr(0, keep), 4096)) << keep;

  // An embedded thumbnail (an APP1 segment holding a JPEG of its own) carries an end marker
  // that is not the picture's.
  const std::string thumbnail = "\xFF\xD8\xFF\xD9";
  // APP1 marker FF E1, then a big-endian length that counts its own two bytes: 0x00 and 2 + 4 = 6,
  // followed by the four-byte thumbnail.
  const std::string app1 =
      std::string("\xFF\xE1\x00", 3) + static_cast<char>(2 + thumbnail.size()) + thumbnail;
  // Placed right after the start marker, so the thumbnail's FF D9 comes before any of the
  // picture's own data.
  const std::string with_thumbnail = jpeg.substr(0, 2) + app1 + jpeg.substr(2);
  EXPECT_TRUE(Complete(with_thumbnail, 4096));
  EXPECT_FALSE(Complete(with_thumbnail.substr(0, with_thumbnail.size() / 2), 4096));
}

}  // namespace
