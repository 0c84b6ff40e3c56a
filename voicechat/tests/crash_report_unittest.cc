// Copyright the Velmora authors.
// The crash report writer: the file name, and a report written from a real fatal signal.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <ctime>

#include "voicechat/crash_report.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

// Ended by the fault: killed by the signal, or (under AddressSanitizer, whose handler the report
// writer hands the signal back to) exited with a failure.
bool EndedByTheFault(int status) {
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST(CrashReportTest, FileNameIsTheLocalTimeStamp) {
  char name[32];
  FormatCrashFileName(0, name);
  EXPECT_STREQ(name, "19700101_000000.dmp");
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 12;
  when.tm_hour = 22;
  when.tm_min = 50;
  when.tm_sec = 31;
  FormatCrashFileName(static_cast<long long>(timegm(&when)), name);
  EXPECT_STREQ(name, "20261212_225031.dmp");
  when = std::tm{};
  when.tm_year = 2000 - 1900;
  when.tm_mon = 1;
  when.tm_mday = 29;
  FormatCrashFileName(static_cast<long long>(timegm(&when)), name);
  EXPECT_STREQ(name, "20000229_000000.dmp");
}

TEST(CrashReportTest, WritesTheReportThenLetsTheProcessEnd) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EXIT(
      {
        InstallCrashReportWriter();
        SetCrashReportFolder(dir + "/");
        raise(SIGSEGV);
        // Not reached when the signal ends the process as it should.
        fprintf(stderr, "survived\n");
        _exit(0);
      },
      EndedByTheFault, "");
  std::vector<std::string> reports;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (MatchesPattern(entry->d_name, "########_######.dmp"))
        reports.push_back(entry->d_name);
    }
    closedir(d);
  }
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile(dir + "/" + reports[0]);
  EXPECT_NE(report.find("signal 11 (SEGV)"), std::string::npos) << report.substr(0, 200);
  EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
  EXPECT_NE(report.find("memory map:\n"), std::string::npos);
  EXPECT_NE(report.find("[stack]"), std::string::npos);
  RemoveTree(dir);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
