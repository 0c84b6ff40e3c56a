// Copyright the Velmora authors.
// The crash report writer: the file name, and a report written from a real fatal signal.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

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
  char name[kCrashFileNameCapacity];
  FormatCrashFileName(0, 0, name);
  EXPECT_STREQ(name, "19700101_000000.dmp");
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 12;
  when.tm_hour = 22;
  when.tm_min = 50;
  when.tm_sec = 31;
  FormatCrashFileName(static_cast<long long>(timegm(&when)), 0, name);
  EXPECT_STREQ(name, "20261212_225031.dmp");
  FormatCrashFileName(static_cast<long long>(timegm(&when)), 17, name);
  EXPECT_STREQ(name, "20261212_225031_17.dmp");
  when = std::tm{};
  when.tm_year = 2000 - 1900;
  when.tm_mon = 1;
  when.tm_mday = 29;
  FormatCrashFileName(static_cast<long long>(timegm(&when)), 0, name);
  EXPECT_STREQ(name, "20000229_000000.dmp");
}

// The regular files named like reports in |dir| (links and other entries are not reports).
std::vector<std::string> ReportsIn(const std::string& dir) {
  std::vector<std::string> reports;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      struct stat st {};
      const std::string name = entry->d_name;
      if ((MatchesPattern(name, "########_######.dmp") ||
           MatchesPattern(name, "########_######_*.dmp")) &&
          lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        reports.push_back(name);
    }
    closedir(d);
  }
  return reports;
}

// Runs |crash| in a child process with the writer installed and reports going to |folder|; the
// child must end by the fault.
#define CRASH_IN_CHILD(folder, crash)                       \
  EXPECT_EXIT(                                              \
      {                                                     \
        InstallCrashReportWriter();                         \
        SetCrashReportFolder(folder);                       \
        crash;                                              \
        /* Not reached when the signal ends the process. */ \
        fprintf(stderr, "survived\n");                      \
        _exit(0);                                           \
      },                                                    \
      EndedByTheFault, "")

TEST(CrashReportTest, WritesTheReportThenLetsTheProcessEnd) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  CRASH_IN_CHILD(dir + "/", raise(SIGSEGV));
  const std::vector<std::string> reports = ReportsIn(dir);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(MatchesPattern(reports[0], "########_######.dmp")) << reports[0];
  const std::string report = ReadFile(dir + "/" + reports[0]);
  EXPECT_NE(report.find("signal 11 (SEGV)"), std::string::npos) << report.substr(0, 200);
  EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
  EXPECT_NE(report.find("memory map:\n"), std::string::npos);
  EXPECT_NE(report.find("[stack]"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/" + reports[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  RemoveTree(dir);
}

// Never equal to a depth reached: keeps the compiler from seeing an endless recursion.
volatile long g_bottom = -1;

// Recurses until the stack is gone; each frame keeps 1 KiB alive.
__attribute__((noinline)) long OverflowTheStack(long depth) {
  volatile char frame[1024];
  frame[depth % sizeof(frame)] = static_cast<char>(depth);
  if (depth == g_bottom)
    return 0;
  return OverflowTheStack(depth + 1) + frame[(depth + 1) % sizeof(frame)];
}

TEST(CrashReportTest, StackOverflowIsReported) {
  // On the thread that installed the writer, and on another thread that entered the library.
  for (const bool other_thread : {false, true}) {
    SCOPED_TRACE(other_thread ? "another thread" : "the installing thread");
    const std::string dir = MakeTempDir();
    CRASH_IN_CHILD(dir, {
      if (other_thread) {
        std::thread([] {
          EnsureCrashReportStack();
          OverflowTheStack(0);
        }).join();
      } else {
        OverflowTheStack(0);
      }
    });
    const std::vector<std::string> reports = ReportsIn(dir);
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = ReadFile(dir + "/" + reports[0]);
    EXPECT_NE(report.find("signal 11 (SEGV)"), std::string::npos) << report.substr(0, 200);
    EXPECT_NE(report.find("memory map:\n"), std::string::npos);
    RemoveTree(dir);
  }
}

TEST(CrashReportTest, ReportNeverGoesThroughALinkInItsPlace) {
  const std::string dir = MakeTempDir();
  const std::string victim_dir = MakeTempDir();
  const std::string victim = victim_dir + "/victim";
  WriteFile(victim, "precious\n");
  // A link under every name a report could take in the coming half minute; as root, handed to
  // another user as if that user had planted them.
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  for (long long second = -2; second <= 30; ++second) {
    char name[kCrashFileNameCapacity];
    FormatCrashFileName(static_cast<long long>(now) + local.tm_gmtoff + second, 0, name);
    const std::string link = dir + "/" + name;
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    }
  }
  CRASH_IN_CHILD(dir, raise(SIGSEGV));
  EXPECT_EQ(ReadFile(victim), "precious\n");
  const std::vector<std::string> reports = ReportsIn(dir);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(MatchesPattern(reports[0], "########_######_1.dmp")) << reports[0];
  EXPECT_NE(ReadFile(dir + "/" + reports[0]).find("signal 11 (SEGV)"), std::string::npos);
  RemoveTree(dir);
  RemoveTree(victim_dir);
}

TEST(CrashReportTest, NoReportInAFolderOthersCanChange) {
  const std::string dir = MakeTempDir();
  // Refused when set.
  ASSERT_EQ(mkdir((dir + "/open").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir + "/open").c_str(), 0777), 0);
  EXPECT_FALSE(SetCrashReportFolder(dir + "/open/"));
  // Missing when set, made open before the crash: refused when the report is written.
  const std::string later = dir + "/later";
  CRASH_IN_CHILD(later + "/", {
    mkdir(later.c_str(), 0700);
    chmod(later.c_str(), 0777);
    raise(SIGSEGV);
  });
  EXPECT_THAT(ReportsIn(later), ::testing::IsEmpty());
  if (geteuid() == 0) {
    const std::string theirs = dir + "/theirs";
    CRASH_IN_CHILD(theirs, {
      mkdir(theirs.c_str(), 0700);
      chown(theirs.c_str(), kOtherUser, kOtherUser);
      raise(SIGSEGV);
    });
    EXPECT_THAT(ReportsIn(theirs), ::testing::IsEmpty());
  }
  RemoveTree(dir);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
