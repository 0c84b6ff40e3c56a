// Copyright the Velmora authors.

#include "engine/output/publish_address.h"

#include <cctype>
#include <charconv>

namespace {

// One accepted scheme: the exact prefix a URL must begin with, the scheme it yields and the port
// used when the URL names none.
struct SchemeInfo {
  const char* prefix;
  PublishScheme scheme;
  int default_port;  // 0: the URL must name one
};

// Each prefix ends in "://" and is compared with the URL up to and including its first "://", so
// at most one entry can match.
constexpr SchemeInfo kSchemes[] = {
    {"rtmp://", PublishScheme::kRtmp, 1935},
    {"rtmps://", PublishScheme::kRtmps, 443},
    {"srt://", PublishScheme::kSrt, 0},
};

bool HostNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

std::optional<PublishAddress> Refuse(std::string* reason, const std::string& why) {
  *reason = why;
  return std::nullopt;
}

}  // namespace

// The checks run in order (scheme, characters, host, port, then what the scheme allows after
// them); the first that fails sets |*reason| and returns nothing, so |reason| must not be null.
std::optional<PublishAddress> ParsePublishAddress(const std::string& url, std::string* reason) {
  const size_t separator = url.find("://");
  if (separator == std::string::npos)
    return Refuse(reason, "no scheme: the address must start with rtmp://, rtmps:// or srt://");
  const SchemeInfo* info = nullptr;
  for (const SchemeInfo& candidate : kSchemes) {
    if (url.compare(0, separator + 3, candidate.prefix) == 0)
      info = &candidate;
  }
  if (!info) {
    return Refuse(reason, "unknown scheme '" + url.substr(0, separator) +
                              "': only rtmp, rtmps and srt are published to");
  }
  // Every byte of the whole URL is checked, stream and query included; bytes above 0x7f, such as
  // UTF-8, pass.
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
      return Refuse(reason, "the address holds a space or a control character");
  }
  PublishAddress address;
  address.scheme = info->scheme;
  const size_t authority = separator + 3;
  const size_t authority_end = url.find_first_of("/?#", authority);
  const std::string host_port = url.substr(
      authority, (authority_end == std::string::npos ? url.size() : authority_end) - authority);
  if (host_port.find('@') != std::string::npos)
    return Refuse(reason, "user information before the host is not supported");

  std::string port_text;
  bool has_port = false;
  // A bracketed host: "[::1]:9000" gives host "::1" and port text "9000", while "[::1]:" gives
  // empty port text, which is refused below.
  if (!host_port.empty() && host_port[0] == '[') {
    const size_t close = host_port.find(']');
    if (close == std::string::npos)
      return Refuse(reason, "an IPv6 host without its closing ']'");
    address.host = host_port.substr(1, close - 1);
    for (char c : address.host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return Refuse(reason, "the IPv6 host holds a character that cannot be in one");
    }
    if (close + 1 < host_port.size()) {
      if (host_port[close + 1] != ':')
        return Refuse(reason, "text after the IPv6 host that is not a port");
      has_port = true;
      port_text = host_port.substr(close + 2);
    }
  } else {
    // The split is at the first colon, so "h:1:2" leaves port text "1:2"; from_chars stops short
    // of its end and the port is refused.
    const size_t colon = host_port.find(':');
    address.host = host_port.substr(0, colon);
    if (colon != std::string::npos) {
      has_port = true;
      port_text = host_port.substr(colon + 1);
    }
    for (char c : address.host) {
      if (!HostNameCharacter(c))
        return Refuse(reason, "the host name holds a character that cannot be in one");
    }
  }
  if (address.host.empty())
    return Refuse(reason, "no host");

  // rtmp and rtmps fall back to 1935 and 443; srt's default of 0 remains only when no port is
  // named, and is refused below.
  address.port = info->default_port;
  if (has_port) {
    int port = 0;
    const char* first = port_text.data();
    const char* last = first + port_text.size();
    const auto [end, error] = std::from_chars(first, last, port);
    // The whole text must be digits within range: "", "80x" and "70000" are all refused.
    if (port_text.empty() || error != std::errc() || end != last || port < 1 || port > 65535)
      return Refuse(reason, "the port is not a number from 1 to 65535");
    address.port = port;
  }
  if (address.port == 0)
    return Refuse(reason, "no port: an srt address names the listener's port");

  const std::string rest = authority_end == std::string::npos ? "" : url.substr(authority_end);
  if (address.scheme == PublishScheme::kSrt) {
    const size_t query = rest.find('?');
    const std::string path = rest.substr(0, query);
    if (!path.empty() && path != "/")
      return Refuse(reason, "an srt address has no path: its parameters follow '?'");
    if (query != std::string::npos)
      address.query = rest.substr(query + 1);
    return address;
  }

  // rtmp(s): /application[/instance]/stream, the stream name being the last segment (with the
  // query a service may add to it).
  const size_t query = rest.find('?');
  const std::string path = rest.substr(0, query);
  const size_t app_start = path.find_first_not_of('/');
  if (path.empty() || app_start == std::string::npos)
    return Refuse(reason, "no application and no stream name (rtmp://host/application/stream)");
  // For "/live/inst/key", app_start is 1 and last_slash is 10, giving application "live/inst" and
  // stream "key"; in "/live" the only slash lies before app_start, so it is refused.
  const size_t last_slash = path.find_last_of('/');
  if (last_slash < app_start)
    return Refuse(reason, "no stream name after the application");
  address.application = path.substr(app_start, last_slash - app_start);
  // Slashes doubled before the stream name are dropped: "/live//key" gives application "live".
  while (!address.application.empty() && address.application.back() == '/')
    address.application.pop_back();
  address.stream = path.substr(last_slash + 1);
  if (address.application.empty())
    return Refuse(reason, "no application before the stream name");
  if (address.stream.empty())
    return Refuse(reason, "no stream name after the application");
  // The query stays on the stream, '?' included: "/live/key?x=1" gives stream "key?x=1".
  if (query != std::string::npos)
    address.stream += rest.substr(query);
  return address;
}
