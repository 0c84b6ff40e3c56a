// Copyright the Velmora authors.

#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One record per sink call. It holds its own string copies, so it stays readable after the log
// call that produced it has returned.
struct Heard {
  int level;
  std::string component;
  std::string message;
};

// The sink callback. |user| is the vector handed to SetLogSink. Building std::string from a null
// pointer is undefined, so the empty-component check below relies on the log passing a non-null
// component even when the caller gave nullptr.
void Collect(int level, const char* component, const char* message, void* user) {
  static_cast<std::vector<Heard>*>(user)->push_back({level, component, message});
}

// With the sink installed, a debug record is both enabled and delivered. After SetLogSink(nullptr,
// nullptr), the later error must not reach |heard|, so exactly two records are expected.
TEST(LogTest, SinkHearsEveryLevelAndCanBeRemoved) {
  std::vector<Heard> heard;
  base::SetLogSink(&Collect, &heard);
  EXPECT_TRUE(base::LogEnabled(base::kLogDebug));
  base::Log(base::kLogError, "engine", "no camera");
  base::Log(base::kLogDebug, nullptr, "detail");
  base::SetLogSink(nullptr, nullptr);
  base::Log(base::kLogError, "engine", "not heard");
  // ASSERT rather than EXPECT, so the indexing below never runs past the end of |heard|.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].level, base::kLogError);
  EXPECT_EQ(heard[0].component, "engine");
  EXPECT_EQ(heard[0].message, "no camera");
  EXPECT_EQ(heard[1].component, "");
}

// In these cases the last rtmp path segment after the app is masked, but only when it is
// non-empty. Every query value is masked while its name stays, user:password before '@' is masked,
// and a fragment such as "#t=3" is kept. The http path, a plain file path and the empty string
// come back unchanged.
TEST(LogTest, MasksWhatCouldBeASecret) {
  const struct {
    const char* url;
    const char* masked;
  } kCases[] = {
      {"rtmp://host/live/streamkey", "rtmp://host/live/****"},
      {"rtmp://host:1935/live/key?token=abc&x=1", "rtmp://host:1935/live/****?token=****&x=****"},
      {"rtmp://host/live", "rtmp://host/live"},
      {"rtmp://host/live/", "rtmp://host/live/"},
      {"rtmp://user:pw@host/live/k", "rtmp://****@host/live/****"},
      {"http://user:pw@example.test/a.mp4", "http://****@example.test/a.mp4"},
      {"https://example.test/v.mp4?sig=s3cret#t=3", "https://example.test/v.mp4?sig=****#t=3"},
      {"/home/me/clip.mp4", "/home/me/clip.mp4"},
      {"", ""},
  };
  // Streaming |c.url| names the failing input in the test output.
  for (const auto& c : kCases) {
    EXPECT_EQ(base::MaskUrlSecrets(c.url), c.masked) << c.url;
  }
}

// Addresses inside a message are masked where they stand; the rest of the message, which may
// hold the key's text as a word or part of one, is left alone.
TEST(LogTest, MasksTheAddressesInAMessageAndNothingElse) {
  const struct {
    const char* text;
    const char* masked;
  } kCases[] = {
      {"connection refused", "connection refused"},
      {"Closing connection: NetStream.Publish.BadName on",
       "Closing connection: NetStream.Publish.BadName on"},
      {"cannot open rtmp://h/live/on: connection refused",
       "cannot open rtmp://h/live/****: connection refused"},
      {"failed to play rtmp://h:1935/a/a.", "failed to play rtmp://h:1935/a/****."},
      {"urls \"rtmp://u:p@h/live/k?t=1\" and <http://x.test/p?sig=z>, done",
       "urls \"rtmp://****@h/live/****?t=****\" and <http://x.test/p?sig=****>, done"},
      {"two: rtmp://h/app/k1; rtmp://h/app/k2 (again)",
       "two: rtmp://h/app/****; rtmp://h/app/**** (again)"},
      {"no scheme ://h/app/key here", "no scheme ://h/app/key here"},
      {"rtmp://", "rtmp://"},
      {"", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(base::MaskUrlsInText(c.text), c.masked) << c.text;
}

}  // namespace
