// Copyright the Velmora authors.
// Fixture for the voice chat library tests: a fresh library state, a private folder for the
// configuration files and the SDK's data folders, the SDK stand-in reset, and a recording client
// callback.

#ifndef VOICECHAT_TESTS_VOICECHAT_TEST_SUPPORT_H_
#define VOICECHAT_TESTS_VOICECHAT_TEST_SUPPORT_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nim_zq {
namespace test {

// One client report, with the number of SDK calls the stand-in had recorded when it arrived.
struct ReportEntry {
  int32_t kind;
  int32_t code;
  int32_t calls_before;
  bool operator==(const std::pair<int32_t, int32_t>& other) const {
    return kind == other.first && code == other.second;
  }
};

// The client callback used by the tests: records every report.
void RecordReport(int32_t kind, int32_t code);
std::vector<ReportEntry> Reports();
std::vector<std::pair<int32_t, int32_t>> ReportPairs();
void ClearReports();

// Every call the stand-in recorded, in order.
std::vector<std::string> SdkCalls();
// Index of the first recorded call starting with |prefix|, -1 when none.
int FindCall(const std::vector<std::string>& calls, const std::string& prefix);
// The JSON text of a recorded call (everything from its first '{' to its last '}'), parsed; null
// when there is none.
Json::Value JsonOfCall(const std::string& call);

// A user other than the one running the tests ("nobody"), for files and links a test running as
// root hands over with chown/lchown to stand for ones another user planted.
constexpr uid_t kOtherUser = 65534;

// Creates a fresh temporary folder; RemoveTree deletes one.
std::string MakeTempDir();
void RemoveTree(const std::string& dir);
std::string ReadFile(const std::string& path);
// Whether |text| matches |pattern|, where '#' stands for one decimal digit and '*' for one or more.
bool MatchesPattern(const std::string& text, const std::string& pattern);
void WriteFile(const std::string& path, const std::string& contents);

class VoiceChatTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // lm_init with success expected; the calls it made are then forgotten.
  void InitSdk();
  // Waits until the stand-in has run every queued handler.
  void Settle();
  // Writes server_conf.txt with |attributes| (for example R"(video_quality="3")").
  void WriteServerConf(const std::string& attributes);
  // The account's log file and its contents.
  std::string LogPath(const std::string& account) const;
  std::string ReadLog(const std::string& account) const;
  // A full login of |account| with the default script (steps 1, 2, 3 with 200), settled.
  void LoginOk(const std::string& account = "alice");

  std::string dir_;
};

}  // namespace test
}  // namespace nim_zq

#endif  // VOICECHAT_TESTS_VOICECHAT_TEST_SUPPORT_H_
