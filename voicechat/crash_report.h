// Copyright the Velmora authors.
// The crash report writer: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) it writes
// a report file "YYYYMMDD_hhmmss.dmp" (local time) into the crash folder, the local application
// data folder of the SDK followed by "Netease/NIM/" (not created here). The file is always a new
// one, created owner-only in a folder only the running user can write to, never through a
// symbolic link; a name already taken gets a sequence number. The report holds the
// signal, the fault address, a backtrace and the memory map of the process. Then the signal's
// previous disposition is restored and the signal raised again, so the process ends as it would
// have without the writer (a previously ignored fatal signal ends it by default).
//
// The handler only uses async-signal-safe calls: the folder and the local-time offset are
// prepared ahead, when the folder is set. It runs on the faulting thread's alternate signal stack,
// so that a stack overflow is reported too. Alternate stacks are per thread: the library gives
// one to every thread that enters it (the exports and the SDK's handlers call
// EnsureCrashReportStack), freed when the thread ends; a thread that already has one keeps it. A
// stack overflow on a thread that never entered the library ends the process without a report,
// unless its host gave that thread an alternate stack.

#ifndef VOICECHAT_CRASH_REPORT_H_
#define VOICECHAT_CRASH_REPORT_H_

#include <cstddef>
#include <ctime>
#include <string>

namespace nim_zq {

// Installs the handlers once per process; later calls do nothing. Also gives the calling thread
// its alternate stack.
void InstallCrashReportWriter();

// Gives the calling thread an alternate signal stack for the handler, unless it has one. Cheap
// after the first call on a thread.
void EnsureCrashReportStack() noexcept;

// Sets the folder reports go to. The folders on its way must pass CheckPrivateFolder (missing ones
// left missing); the folder itself may not exist yet, and is checked again when a report is
// written: it must then be the running user's and writable by nobody else, or no report is
// written. Returns false, and no report will be written, for an empty folder or one refused.
bool SetCrashReportFolder(const std::string& folder);

// Room for a report file name with its terminator.
inline constexpr size_t kCrashFileNameCapacity = 32;

// "YYYYMMDD_hhmmss.dmp" for the seconds since the epoch |local_seconds| already shifted into local
// time, or "YYYYMMDD_hhmmss_N.dmp" for a |sequence| N above 0 (the next free name when a file of
// that second exists already); written into |out| (kCrashFileNameCapacity bytes).
void FormatCrashFileName(long long local_seconds, int sequence, char* out);

}  // namespace nim_zq

#endif  // VOICECHAT_CRASH_REPORT_H_
