// Copyright the Velmora authors.

#include "voicechat/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "voicechat/private_folder.h"

namespace nim_zq {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kFolderCapacity = 4096;
constexpr int kMaxReportsPerSecond = 100;
// The handler's needs: two 4 KiB buffers, backtrace() with its unwinder, and the system calls.
constexpr size_t kSignalStackSize = 64 * 1024;

struct sigaction g_previous[NSIG];

// Two folder buffers: the setter fills the one not in use, then publishes it.
char g_folders[2][kFolderCapacity];
std::atomic<int> g_current_folder{-1};
std::atomic<long> g_utc_offset_s{0};
std::mutex g_setter_mutex;  // serialises SetCrashReportFolder

void Put(int fd, const char* text) {
  size_t size = strlen(text);
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n <= 0)
      return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

void PutNumber(int fd, uint64_t value, unsigned base) {
  char digits[32];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0 && n < 32);
  char text[40];
  int k = 0;
  if (base == 16) {
    text[k++] = '0';
    text[k++] = 'x';
  }
  while (n > 0)
    text[k++] = digits[--n];
  text[k] = '\0';
  Put(fd, text);
}

void CopyFile(const char* path, int out) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof(buffer));
    if (n <= 0)
      break;
    if (write(out, buffer, static_cast<size_t>(n)) != n)
      break;
  }
  close(in);
}

// Creates a new report file in |folder| and returns its descriptor, or -1. The folder must be the
// running user's and writable by nobody else; the file is created exclusively and never through a
// symbolic link, so whatever stands in the folder under the report's name is left alone and the
// next free name is taken: "YYYYMMDD_hhmmss.dmp", then "YYYYMMDD_hhmmss_1.dmp" and so on.
int CreateReportFile(const char* folder) {
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0)
    return -1;
  struct stat st {};
  if (fstat(dir, &st) != 0 || !IsPrivateFolderStat(st)) {
    close(dir);
    return -1;
  }
  const long long now = static_cast<long long>(time(nullptr)) + g_utc_offset_s.load();
  int fd = -1;
  for (int sequence = 0; fd < 0 && sequence < kMaxReportsPerSecond; ++sequence) {
    char name[kCrashFileNameCapacity];
    FormatCrashFileName(now, sequence, name);
    fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  close(dir);
  return fd;
}

void WriteReport(int sig, const siginfo_t* info) {
  const int index = g_current_folder.load();
  if (index < 0)
    return;
  const int fd = CreateReportFile(g_folders[index]);
  if (fd < 0)
    return;
  Put(fd, "signal ");
  PutNumber(fd, static_cast<uint64_t>(sig), 10);
  Put(fd, " (");
  Put(fd, sigabbrev_np(sig) != nullptr ? sigabbrev_np(sig) : "?");
  Put(fd, ")\nfault address ");
  PutNumber(fd, reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr), 16);
  Put(fd, "\nbacktrace:\n");
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  Put(fd, "memory map:\n");
  CopyFile("/proc/self/maps", fd);
  close(fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  WriteReport(sig, info);
  // Hand the signal back to what was there before; an ignored fatal signal would otherwise fault
  // again forever, so it gets the default action.
  struct sigaction previous = g_previous[sig];
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
    previous.sa_handler = SIG_DFL;
  sigaction(sig, &previous, nullptr);
  errno = saved_errno;
  // Blocked while this handler runs, the signal is delivered again when it returns; a fault
  // would also recur by itself when the faulting instruction runs again.
  raise(sig);
}

// The alternate signal stack of one thread, made on the thread's first call into the library and
// freed when the thread ends. A thread that has a stack already (its host's, or a sanitizer's)
// keeps it.
class ThreadSignalStack {
 public:
  ThreadSignalStack() = default;
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  ~ThreadSignalStack() {
    if (mapping_ == nullptr)
      return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(mapping_, mapping_size_);
  }

  void Ensure() {
    if (tried_)
      return;
    tried_ = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
      return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const long minimum = sysconf(_SC_MINSIGSTKSZ);
    size_t size = kSignalStackSize;
    if (minimum > 0 && static_cast<size_t>(minimum) * 4 > size)
      size = static_cast<size_t>(minimum) * 4;
    size = (size + page - 1) / page * page;
    // One inaccessible page below the stack, so that a handler overrunning it faults instead of
    // writing over whatever lies there.
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
      return;
    mprotect(mapping, page, PROT_NONE);
    stack_t alternate{};
    alternate.ss_sp = static_cast<char*>(mapping) + page;
    alternate.ss_size = size;
    if (sigaltstack(&alternate, nullptr) != 0) {
      munmap(mapping, size + page);
      return;
    }
    mapping_ = mapping;
    mapping_size_ = size + page;
    stack_ = alternate.ss_sp;
  }

 private:
  bool tried_ = false;
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  void* stack_ = nullptr;
};

thread_local ThreadSignalStack t_signal_stack;

}  // namespace

void EnsureCrashReportStack() noexcept {
  t_signal_stack.Ensure();
}

void FormatCrashFileName(long long local_seconds, int sequence, char* out) {
  long long days = local_seconds / 86400;
  long long rest = local_seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from a day count (proleptic Gregorian calendar).
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2)
    ++year;
  const long long fields[6] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  char* p = out;
  for (int i = 0; i < 6; ++i) {
    if (i == 3)
      *p++ = '_';
    long long value = fields[i] < 0 ? 0 : fields[i];
    for (int w = widths[i] - 1; w >= 0; --w) {
      p[w] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p += widths[i];
  }
  if (sequence > 0) {
    char digits[12];
    int n = 0;
    for (unsigned value = static_cast<unsigned>(sequence); value != 0 && n < 10; value /= 10)
      digits[n++] = static_cast<char>('0' + value % 10);
    *p++ = '_';
    while (n > 0)
      *p++ = digits[--n];
  }
  memcpy(p, ".dmp", 5);
}

void InstallCrashReportWriter() {
  static std::once_flag once;
  std::call_once(once, [] {
    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* frame[1];
    backtrace(frame, 1);
    SetCrashReportFolder(std::string());
    EnsureCrashReportStack();
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    // On the thread's alternate stack: after a stack overflow the thread's own stack has no room
    // left for the handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
      sigaction(sig, &action, &g_previous[sig]);
  });
}

bool SetCrashReportFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_setter_mutex);
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  g_utc_offset_s.store(local.tm_gmtoff);
  // The handler opens the folder itself with O_NOFOLLOW, so it is kept without a trailing '/'.
  std::string opened = folder;
  while (opened.size() > 1 && opened.back() == '/')
    opened.pop_back();
  if (opened.empty() || opened.size() >= kFolderCapacity ||
      !CheckPrivateFolder(opened, MissingFolders::kLeave, nullptr)) {
    g_current_folder.store(-1);
    return false;
  }
  const int next = g_current_folder.load() == 0 ? 1 : 0;
  memcpy(g_folders[next], opened.c_str(), opened.size() + 1);
  g_current_folder.store(next);
  return true;
}

}  // namespace nim_zq
