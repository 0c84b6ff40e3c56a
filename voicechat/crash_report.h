// Copyright the Velmora authors.
// The crash report writer: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) it writes
// a report file "YYYYMMDD_hhmmss.dmp" (local time) into the crash folder, the local application
// data folder of the SDK followed by "Netease/NIM/" (not created here). The report holds the
// signal, the fault address, a backtrace and the memory map of the process. Then the signal's
// previous disposition is restored and the signal raised again, so the process ends as it would
// have without the writer (a previously ignored fatal signal ends it by default).
//
// The handler only uses async-signal-safe calls: the folder and the local-time offset are
// prepared ahead, when the folder is set.

#ifndef VOICECHAT_CRASH_REPORT_H_
#define VOICECHAT_CRASH_REPORT_H_

#include <ctime>
#include <string>

namespace nim_zq {

// Installs the handlers once per process; later calls do nothing.
void InstallCrashReportWriter();

// Sets the folder reports go to (ending in '/'); empty writes no report.
void SetCrashReportFolder(const std::string& folder);

// "YYYYMMDD_hhmmss.dmp" for the seconds since the epoch |local_seconds| already shifted into local
// time; written into |out| (at least 20 bytes).
void FormatCrashFileName(long long local_seconds, char* out);

}  // namespace nim_zq

#endif  // VOICECHAT_CRASH_REPORT_H_
