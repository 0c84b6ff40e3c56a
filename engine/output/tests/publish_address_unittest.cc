// Copyright the Velmora authors.

#include "engine/output/publish_address.h"

#include <gtest/gtest.h>

namespace {

// One address the parser must accept and each part it should yield; in these cases an rtmp query
// stays inside the stream name, so only srt addresses fill query.
struct Accepted {
  const char* url;
  PublishScheme scheme;
  const char* host;
  int port;
  const char* application;
  const char* stream;
  const char* query;
};

TEST(PublishAddressTest, TakesWellFormedAddressesApart) {
  const Accepted cases[] = {
      {"rtmp://127.0.0.1/live/key", PublishScheme::kRtmp, "127.0.0.1", 1935, "live", "key", ""},
      {"rtmp://host:19350/live/key", PublishScheme::kRtmp, "host", 19350, "live", "key", ""},
      {"rtmp://h/app/inst/key?token=1", PublishScheme::kRtmp, "h", 1935, "app/inst", "key?token=1",
       ""},
      {"rtmps://live.example.net/app/k", PublishScheme::kRtmps, "live.example.net", 443, "app", "k",
       ""},
      {"rtmps://[::1]:4443/app/k", PublishScheme::kRtmps, "::1", 4443, "app", "k", ""},
      {"srt://127.0.0.1:9000", PublishScheme::kSrt, "127.0.0.1", 9000, "", "", ""},
      {"srt://h:9000?streamid=s&latency=200", PublishScheme::kSrt, "h", 9000, "", "",
       "streamid=s&latency=200"},
      {"srt://h:9000/?passphrase=0123456789", PublishScheme::kSrt, "h", 9000, "", "",
       "passphrase=0123456789"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.url);
    std::string reason;
    const auto address = ParsePublishAddress(c.url, &reason);
    // ASSERT leaves the whole test on the first refused address, so the member reads below never
    // touch an empty optional; the printed reason shows why it was refused.
    ASSERT_TRUE(address.has_value()) << reason;
    EXPECT_EQ(address->scheme, c.scheme);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->application, c.application);
    EXPECT_EQ(address->stream, c.stream);
    EXPECT_EQ(address->query, c.query);
  }
}

// Each refusal is matched by a fragment of its reason, and every address carries secretkey where a
// key, password or query would sit.
TEST(PublishAddressTest, RefusesMalformedAddressesWithAReasonThatHoldsNoKey) {
  const struct {
    const char* url;
    const char* reason_part;
  } cases[] = {
      {"", "no scheme"},
      {"127.0.0.1/live/secretkey", "no scheme"},
      {"http://h/live/secretkey", "unknown scheme 'http'"},
      {"rtmpt://h/live/secretkey", "unknown scheme"},
      {"rtmp:///live/secretkey", "no host"},
      {"rtmp://:1935/live/secretkey", "no host"},
      {"rtmp://h", "no application and no stream name"},
      {"rtmp://h/live", "no stream name"},
      {"rtmp://h/live/", "no stream name"},
      {"rtmp://h/?key=secretkey", "no application and no stream name"},
      {"srt://h:9000/secretkey", "no path"},
      {"rtmp://h:0/live/secretkey", "port"},
      {"rtmp://h:65536/live/secretkey", "port"},
      {"rtmp://h:12x/live/secretkey", "port"},
      {"rtmp://h:/live/secretkey", "port"},
      {"rtmps://[::1/live/secretkey", "IPv6"},
      {"rtmp://user:secretkey@h/live/s", "user information"},
      {"rtmp://h o/live/secretkey", "space"},
      {"rtmp://h;rm/live/secretkey", "host name"},
      {"srt://h", "no port"},
      {"srt://h:99999?passphrase=secretkey", "port"},
      {"srt://:9000?passphrase=secretkey", "no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string reason;
    EXPECT_FALSE(ParsePublishAddress(c.url, &reason).has_value());
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
    // The reason may quote the scheme, as in unknown scheme 'http', but must never echo that key.
    EXPECT_EQ(reason.find("secretkey"), std::string::npos) << reason;
  }
}

}  // namespace
