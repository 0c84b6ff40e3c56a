// Copyright the Velmora authors.
// PublishAddress: a publish URL taken apart and checked before anything connects, so that a typo
// is reported by the export that was given it instead of ending as a stream named '' on the
// server or a round of failed connections.
//
//   rtmp://host[:port]/application[/instance]/stream[?query]    port 1935 when none is given
//   rtmps://host[:port]/application[/instance]/stream[?query]   port 443 when none is given
//   srt://host:port[?streamid=...&passphrase=...&latency=...]    caller mode; the port is required
//
// The host is a name or an IPv4 address, or an IPv6 address in brackets. The reason a URL is
// refused never quotes the stream name or a query value (they carry keys and passphrases).
// Pure code, any thread.

#ifndef ENGINE_OUTPUT_PUBLISH_ADDRESS_H_
#define ENGINE_OUTPUT_PUBLISH_ADDRESS_H_

#include <optional>
#include <string>

enum class PublishScheme { kRtmp, kRtmps, kSrt };

struct PublishAddress {
  PublishScheme scheme = PublishScheme::kRtmp;
  std::string host;         // without brackets
  int port = 0;             // the scheme's default when the URL names none
  std::string application;  // rtmp(s): the path up to the stream name; srt: empty
  std::string stream;       // rtmp(s): the stream name (the key) with its query; srt: empty
  std::string query;        // srt: what follows '?', without it
};

// |url| taken apart, or nothing with |*reason| saying what is wrong ("no stream name", ...).
std::optional<PublishAddress> ParsePublishAddress(const std::string& url, std::string* reason);

#endif  // ENGINE_OUTPUT_PUBLISH_ADDRESS_H_
