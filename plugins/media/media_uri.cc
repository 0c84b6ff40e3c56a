// Copyright the Velmora authors.

#include "plugins/media/media_uri.h"

#include <gst/gst.h>

#include "base/input_file.h"
#include "base/log.h"
#include "plugins/common/gst_support.h"

namespace media {

bool ResolveLocation(const std::string& text,
                     uint64_t max_bytes,
                     MediaLocation* out,
                     std::string* why) {
  if (text.empty()) {
    *why = "no file or address given";
    return false;
  }
  if (!gst::EnsureGstInitialized()) {
    *why = "GStreamer could not be initialised";
    return false;
  }
  const size_t scheme_end = text.find("://");
  if (scheme_end != std::string::npos && scheme_end > 0) {
    const std::string scheme = text.substr(0, scheme_end);
    out->display = base::MaskUrlSecrets(text);
    if (!gst_uri_is_valid(text.c_str())) {
      *why = "not a valid address: " + out->display;
      return false;
    }
    if (!gst_uri_protocol_is_supported(GST_URI_SRC, scheme.c_str())) {
      *why = "no GStreamer source element for '" + scheme + "' addresses: " + out->display;
      return false;
    }
    out->uri = text;
    out->network = scheme != "file";
    return true;
  }
  out->display = text;
  // GStreamer opens the file by name itself: checked here first, as every input is, so that a
  // FIFO never blocks its source element and a device never feeds it for ever.
  if (!base::CheckInputFile(text, max_bytes, why))
    return false;
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(text.c_str(), &error);
  if (uri == nullptr) {
    *why = std::string("cannot name the file as a URI: ") +
           (error != nullptr ? error->message : text.c_str());
    if (error != nullptr)
      g_error_free(error);
    return false;
  }
  out->uri = uri;
  out->network = false;
  g_free(uri);
  return true;
}

}  // namespace media
