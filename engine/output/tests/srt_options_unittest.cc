// Copyright the Velmora authors.

#include <gtest/gtest.h>

#include "engine/output/srt_connection.h"

namespace {

// Each case is a query string with the stream id, passphrase and latency it must yield. An empty
// query gives 120 ms of latency and empty strings, an empty pair between "&&" is passed over,
// "%23" and "%26" come back as "#" and "&", and "mode=caller" is taken without changing any of the
// three fields.
TEST(SrtOptionsTest, DecodesTheParametersAndDefaultsTheLatency) {
  const struct {
    const char* query;
    const char* stream_id;
    const char* passphrase;
    int latency_ms;
  } cases[] = {
      {"", "", "", 120},
      {"latency=0", "", "", 0},
      {"streamid=%23!::r=live/show,m=publish&latency=2000", "#!::r=live/show,m=publish", "", 2000},
      {"passphrase=0123456789&&streamid=a%26b&mode=caller", "a&b", "0123456789", 120},
      {"passphrase=abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxy",
       "", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxy", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string reason;
    // ASSERT_TRUE ends this case when the result is empty, so the dereferences below only run on a
    // value, and the printed reason says why it was refused.
    const auto options = ParseSrtOptions(c.query, &reason);
    ASSERT_TRUE(options.has_value()) << reason;
    EXPECT_EQ(options->stream_id, c.stream_id);
    EXPECT_EQ(options->passphrase, c.passphrase);
    EXPECT_EQ(options->latency_ms, c.latency_ms);
  }
}

// A value that libsrt would refuse, or a parameter that is not taken (a misspelt "passphrase"
// would otherwise send the stream in clear), is refused before anything connects; the reason
// never quotes a value.
TEST(SrtOptionsTest, RefusesWhatLibsrtWouldNotTakeWithoutQuotingValues) {
  const struct {
    const char* query;
    const char* reason_part;
  } cases[] = {
      {"passphrase=secretkey", "10 to 79"},
      {"passphrase="
       "secretkey01234567890123456789012345678901234567890123456789012345678901234567890",
       "10 to 79"},
      {"pasphrase=secretkey12", "unknown SRT parameter 'pasphrase'"},
      {"mode=listener", "only the caller mode"},
      {"pbkeylen=32", "unknown SRT parameter 'pbkeylen'"},
      {"latency=-1", "latency"},
      {"latency=60001", "latency"},
      {"latency=12ms", "latency"},
      {"streamid", "no value"},
      {"streamid=secretkey%2", "%-escape"},
      {"streamid=secretkey%zz", "%-escape"},
  };
  // The passphrase of 11 characters under "pasphrase" would fit the 10 to 79 range, so only the
  // unknown name can refuse it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string reason;
    EXPECT_FALSE(ParseSrtOptions(c.query, &reason).has_value());
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
    EXPECT_EQ(reason.find("secretkey"), std::string::npos) << reason;
  }
  std::string reason;
  // A stream id of 513 bytes is one over the limit, and the reason must name that limit of 512.
  EXPECT_FALSE(ParseSrtOptions("streamid=" + std::string(513, 'x'), &reason).has_value());
  EXPECT_NE(reason.find("512"), std::string::npos) << reason;
}

}  // namespace
