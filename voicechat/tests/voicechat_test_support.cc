// Copyright the Velmora authors.

#include "voicechat/tests/voicechat_test_support.h"

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/client_config.h"
#include "voicechat/library_log.h"
#include "voicechat/login_manager.h"
#include "voicechat/vchat_manager.h"

namespace nim_zq {
namespace test {

namespace {
std::mutex g_reports_mutex;
std::vector<ReportEntry> g_reports;
}  // namespace

void RecordReport(int32_t kind, int32_t code) {
  const int32_t calls = nim_standin_call_count();
  std::lock_guard<std::mutex> hold(g_reports_mutex);
  g_reports.push_back(ReportEntry{kind, code, calls});
}

// Returns a copy made under the lock, so callers can iterate over it while reports keep arriving
// from other threads.
std::vector<ReportEntry> Reports() {
  std::lock_guard<std::mutex> hold(g_reports_mutex);
  return g_reports;
}

// Drops calls_before, so the result compares directly with expected (kind, code) pairs.
std::vector<std::pair<int32_t, int32_t>> ReportPairs() {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const ReportEntry& entry : Reports())
    pairs.emplace_back(entry.kind, entry.code);
  return pairs;
}

void ClearReports() {
  std::lock_guard<std::mutex> hold(g_reports_mutex);
  g_reports.clear();
}

// Reads each call in two passes. A null buffer returns the call's length, then a buffer of length
// + 1 takes the text and its terminator, which resize drops. A negative length ends the list at
// that call.
std::vector<std::string> SdkCalls() {
  std::vector<std::string> calls;
  const int32_t count = nim_standin_call_count();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t size = nim_standin_call_at(i, nullptr, 0);
    if (size < 0)
      break;
    std::string call(static_cast<size_t>(size) + 1, '\0');
    nim_standin_call_at(i, call.data(), size + 1);
    call.resize(static_cast<size_t>(size));
    calls.push_back(call);
  }
  return calls;
}

int FindCall(const std::vector<std::string>& calls, const std::string& prefix) {
  for (size_t i = 0; i < calls.size(); ++i) {
    // When |prefix| is longer than the call, compare covers only the call's whole text and reports
    // a difference, so a short call never matches.
    if (calls[i].compare(0, prefix.size(), prefix) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

Json::Value JsonOfCall(const std::string& call) {
  Json::Value value;
  const size_t begin = call.find('{');
  const size_t end = call.rfind('}');
  // With no '{', no '}', or the last '}' before the first '{', the result stays null and nothing
  // is parsed.
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    return value;
  Json::Reader().parse(call.substr(begin, end - begin + 1), value);
  return value;
}

std::string MakeTempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "nimzqXXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which needs the writable buffer of templ. On
  // failure an empty string comes back, and SetUp asserts against that.
  if (mkdtemp(templ.data()) == nullptr)
    return std::string();
  return templ;
}

void RemoveTree(const std::string& dir) {
  std::error_code ignored;
  // Skips an empty path, so a SetUp that failed to make a folder deletes nothing. Errors are
  // ignored.
  if (!dir.empty())
    std::filesystem::remove_all(dir, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool MatchesPattern(const std::string& text, const std::string& pattern) {
  size_t t = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    // Matching is greedy with no backtracking. "a#b" matches "a5b", and "a*" matches "a123". "a*1"
    // does not match "a11", because '*' takes both digits and leaves nothing for the '1'.
    if (pattern[p] == '#' || pattern[p] == '*') {
      if (t >= text.size() || !isdigit(static_cast<unsigned char>(text[t])))
        return false;
      ++t;
      while (pattern[p] == '*' && t < text.size() && isdigit(static_cast<unsigned char>(text[t])))
        ++t;
    } else if (t >= text.size() || text[t++] != pattern[p]) {
      return false;
    }
  }
  // Text left over after the pattern ends is a mismatch.
  return t == text.size();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

void VoiceChatTest::SetUp() {
  nim_standin_reset();
  dir_ = MakeTempDir();
  // On failure this returns from SetUp, and nothing below runs.
  ASSERT_FALSE(dir_.empty());
  SetLibraryFolderForTesting(dir_);
  nim_standin_set_appdata_root((dir_ + "/users").c_str());
  nim_standin_set_local_appdata_dir((dir_ + "/local").c_str());
  LoginManager::ResetForTesting();
  VChatManager::ResetForTesting();
  LibraryLog::GetInstance().ResetForTesting();
  ClearReports();
  const lm_cb_record record{&RecordReport};
  lm_cb_set(&record);
}

void VoiceChatTest::TearDown() {
  // Waits for queued handlers to finish after uninit. Only then are the callback removed and the
  // folder deleted, so late reports or log writes do not land on a removed callback or folder.
  lm_uninit();
  nim_standin_wait_idle(5000);
  const lm_cb_record none{nullptr};
  lm_cb_set(&none);
  SetLibraryFolderForTesting("");
  RemoveTree(dir_);
}

void VoiceChatTest::InitSdk() {
  ASSERT_EQ(lm_init(), LM_INIT_OK);
  // Forgets init's calls, so SdkCalls and FindCall indexes in a test start at the test's own
  // calls.
  nim_standin_clear_calls();
}

void VoiceChatTest::Settle() {
  ASSERT_TRUE(nim_standin_wait_idle(10000)) << "the SDK stand-in did not settle";
}

void VoiceChatTest::WriteServerConf(const std::string& attributes) {
  // R"(video_quality="3")" gives <conf video_quality="3"/>.
  WriteFile(dir_ + "/server_conf.txt", "<?xml version=\"1.0\"?>\n<conf " + attributes + "/>\n");
}

std::string VoiceChatTest::LogPath(const std::string& account) const {
  return dir_ + "/users/" + account + "/log.txt";
}

std::string VoiceChatTest::ReadLog(const std::string& account) const {
  return ReadFile(LogPath(account));
}

void VoiceChatTest::LoginOk(const std::string& account) {
  lm_login(account.c_str(), "token");
  Settle();
}

}  // namespace test
}  // namespace nim_zq
