// Copyright the Velmora authors.
// What the media plug-ins open: the element of the creation list, a local path or an address,
// turned into the URI GStreamer's decoders take.

#ifndef PLUGINS_MEDIA_MEDIA_URI_H_
#define PLUGINS_MEDIA_MEDIA_URI_H_

#include <cstdint>
#include <string>

namespace media {

struct MediaLocation {
  std::string uri;       // what uridecodebin opens
  std::string display;   // what a log line may show (secrets of an address masked)
  bool network = false;  // an address other than file://: may drop and be reopened
};

// |text| (UTF-8) as a location. An address ("scheme://...") is taken as it stands when GStreamer
// has a source element for its scheme; anything else is a local path, which must name a regular
// file of at most |max_bytes| (base::CheckInputFile). False with the reason in |why| otherwise
// (the caller names the file).
bool ResolveLocation(const std::string& text,
                     uint64_t max_bytes,
                     MediaLocation* out,
                     std::string* why);

}  // namespace media

#endif  // PLUGINS_MEDIA_MEDIA_URI_H_
