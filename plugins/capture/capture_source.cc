// Copyright the Velmora authors.

#include "plugins/capture/capture_source.h"

namespace capture {

CaptureSource::CaptureSource(gst::ElementPtr element, gst::CapsPtr capabilities)
    : element_(std::move(element)), capabilities_(std::move(capabilities)) {
  // Null capabilities become empty caps, so capabilities() never returns null and the loops over
  // it see zero structures.
  if (!capabilities_)
    capabilities_.reset(gst_caps_new_empty());
}

CaptureSource::~CaptureSource() = default;

bool CaptureSource::SetFormat(const GstStructure* format) {
  if (format == nullptr)
    return false;
  const guint n = gst_caps_get_size(capabilities_.get());
  for (guint i = 0; i < n; ++i) {
    // The first capability that intersects accepts the format; a copy is kept, so the caller still
    // owns |format|. With no match format_ stays unchanged.
    if (gst_structure_can_intersect(format, gst_caps_get_structure(capabilities_.get(), i))) {
      format_.reset(gst_structure_copy(format));
      return true;
    }
  }
  return false;
}

void CaptureSource::SuggestBufferFrames(int frames, int rate) {
  // Audio sources derived from the audio base source size their buffers by latency-time (in
  // microseconds); rounding up makes the segment hold at least |frames| sample frames.
  GstElement* source = element_.get();
  if (frames <= 0 || rate <= 0 ||
      g_object_class_find_property(G_OBJECT_GET_CLASS(source), "latency-time") == nullptr)
    return;
  // Ceiling division: 1024 frames at 44100 Hz gives (1024000000 + 44099) / 44100 = 23220 µs.
  const gint64 latency_us = (static_cast<gint64>(frames) * 1000000 + rate - 1) / rate;
  g_object_set(source, "latency-time", latency_us, nullptr);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "buffer-time") != nullptr)
    g_object_set(source, "buffer-time", latency_us * 6, nullptr);
}

gst::CapsPtr CaptureSource::FormatCaps() const {
  // A chosen format wins. Otherwise the first raw capability in device order sets the media type,
  // JPEG is used only when no capability is raw, and a device with neither gets any caps.
  if (format_)
    return gst::CapsPtr(gst_caps_new_full(gst_structure_copy(format_.get()), nullptr));
  bool jpeg = false;
  const guint n = gst_caps_get_size(capabilities_.get());
  for (guint i = 0; i < n; ++i) {
    const char* name = gst_structure_get_name(gst_caps_get_structure(capabilities_.get(), i));
    if (g_str_equal(name, "video/x-raw") || g_str_equal(name, "audio/x-raw"))
      return gst::CapsPtr(gst_caps_new_empty_simple(name));
    jpeg = jpeg || g_str_equal(name, "image/jpeg");
  }
  if (jpeg)
    return gst::CapsPtr(gst_caps_new_empty_simple("image/jpeg"));
  return gst::CapsPtr(gst_caps_new_any());
}

}  // namespace capture
