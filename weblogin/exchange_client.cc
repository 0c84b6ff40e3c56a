// Copyright the Velmora authors.

#include "weblogin/exchange_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"

extern char** environ;

namespace weblogin {

namespace {

// A writer that claimed the slot copies at most a few megabytes; one that has not finished
// after this long has died mid-write.
constexpr auto kWriteGrace = std::chrono::seconds(2);
// How often a wait looks whether the started program is still running.
constexpr uint32_t kProgramPollMs = 50;
// How long a stopped program gets to end after SIGTERM.
constexpr auto kTerminateGrace = std::chrono::seconds(5);
// Where POSIX shared memory objects live on this platform.
constexpr char kObjectFolder[] = "/dev/shm";
// A creator locks its object right after creating it; one still unsized after this long has died
// in between.
constexpr time_t kUnsizedGraceSeconds = 60;

std::string RandomSuffix() {
  uint8_t bytes[12] = {};
  size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n <= 0)
      return std::string();
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// The creator pid in an exchange name, 0 when the name carries none.
pid_t CreatorOf(const std::string& name) {
  const size_t start = sizeof(kExchangeNamePrefix) - 1;
  const size_t end = name.find('-', start);
  if (end == std::string::npos || end == start || end - start > 9)
    return 0;
  pid_t pid = 0;
  for (size_t i = start; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9')
      return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

bool ProcessRuns(pid_t pid) {
  return kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether the object open as |fd| under |name|, a regular object of this user's with mode 0600
// (|info|), has lost its creator. Takes the creator's lock on the way when it has; the caller
// removes the name and closes |fd|, which drops it again.
bool IsStale(const std::string& name, int fd, const struct stat& info) {
  const pid_t creator = CreatorOf(name);
  if (creator <= 0 || ProcessRuns(creator))
    return false;
  // A creator locks before it sizes its object, so a sized object with a free lock has none.
  if (info.st_size == 0 && time(nullptr) - info.st_mtime < kUnsizedGraceSeconds)
    return false;
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

void RemoveStaleExchanges() {
  DIR* folder = opendir(kObjectFolder);
  if (!folder)
    return;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = std::string("/") + entry->d_name;
    if (!IsExchangeName(name))
      continue;
    // Anyone may put something under such a name in the folder: nothing there may stall this
    // sweep (a FIFO would block an open without O_NONBLOCK) or be taken for an exchange.
    const int fd = shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
      continue;
    struct stat info;
    std::string refusal;
    if (!IsExchangeObject(fd, &info, &refusal)) {
      base::Log(base::kLogWarning, "login-exchange",
                "skipped " + std::string(kObjectFolder) + name + ": " + refusal);
    } else if (IsStale(name, fd, info)) {
      shm_unlink(name.c_str());
    }
    close(fd);
  }
  closedir(folder);
}

std::unique_ptr<ExchangeClient> ExchangeClient::Create() {
  RemoveStaleExchanges();
  const std::string suffix = RandomSuffix();
  if (suffix.empty())
    return nullptr;
  const std::string name = kExchangeNamePrefix + std::to_string(getpid()) + "-" + suffix;
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return nullptr;
  // The lock comes before the size: see RemoveStaleExchanges. The umask can only take bits
  // away; the mode is set explicitly so that the owner can always write.
  void* memory = MAP_FAILED;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fchmod(fd, 0600) == 0 &&
      ftruncate(fd, sizeof(ExchangeBlock)) == 0) {
    memory = mmap(nullptr, sizeof(ExchangeBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (memory == MAP_FAILED) {
    shm_unlink(name.c_str());
    close(fd);
    return nullptr;
  }
  auto* block = static_cast<ExchangeBlock*>(memory);
  block->magic = kExchangeMagic;  // the rest of a fresh object is zero: kEmpty, no texts
  return std::unique_ptr<ExchangeClient>(new ExchangeClient(name, block, fd));
}

ExchangeClient::ExchangeClient(std::string name, ExchangeBlock* block, int lock_fd)
    : name_(std::move(name)), block_(block), lock_fd_(lock_fd) {}

ExchangeClient::~ExchangeClient() {
  const uint32_t state = LoadState(block_);
  if (state != kDone && state != kFailed && state != kAbandoned)
    GiveUp();
  StopProgram();
  UnmapBlock(block_);
  RemoveName();
  close(lock_fd_);
}

void ExchangeClient::RemoveName() {
  if (!name_removed_)
    shm_unlink(name_.c_str());
  name_removed_ = true;
}

bool ExchangeClient::PostRequest(const uint8_t* header, const char16_t* address) {
  size_t length = 0;
  if (!ValidText(address, LOGIN_EXCHANGE_MAX_ADDRESS_UNITS, &length) || length == 0)
    return false;
  if (LoadState(block_) != kEmpty)
    return false;
  if (header)
    std::memcpy(block_->header, header, LOGIN_EXCHANGE_HEADER_BYTES);
  std::memcpy(block_->address, address, length * sizeof(char16_t));
  block_->address[length] = 0;
  block_->address_length = static_cast<uint32_t>(length);
  return MoveState(block_, kEmpty, kPosted);
}

bool ExchangeClient::StartProgram(const char* program_path) {
  if (!program_path || !*program_path || started_)
    return false;
  const std::string prefix = std::string(LOGIN_EXCHANGE_ENV_NAME) + "=";
  const std::string entry = prefix + name_;
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::string_view(*e).substr(0, prefix.size()) != prefix)
      env.push_back(*e);
  }
  env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program_path), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program_path, nullptr, nullptr, argv, env.data()) != 0)
    return false;
  pid_ = pid;
  started_ = true;
  return true;
}

bool ExchangeClient::ProgramEnded() {
  if (pid_ <= 0)
    return started_;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    pid_ = 0;
    return true;
  }
  return false;
}

uint32_t ExchangeClient::GiveUp() {
  const auto write_deadline = std::chrono::steady_clock::now() + kWriteGrace;
  for (;;) {
    uint32_t state = LoadState(block_);
    switch (state) {
      case kDone:
      case kFailed:
      case kAbandoned:
        return state;
      case kWriting:
        if (std::chrono::steady_clock::now() >= write_deadline) {
          if (MoveState(block_, kWriting, kAbandoned))
            return kAbandoned;
        } else {
          WaitStateChange(block_, kWriting, 10);
        }
        break;
      default:
        if (MoveState(block_, state, kAbandoned))
          return kAbandoned;
        break;
    }
  }
}

int32_t ExchangeClient::EndCode(uint32_t state) const {
  switch (state) {
    case kDone:
      return LOGIN_EXCHANGE_RESULT_READY;
    case kFailed:
      return LOGIN_EXCHANGE_LOGIN_FAILED;
    default:
      return give_up_code_;
  }
}

int32_t ExchangeClient::WaitResult(uint32_t timeout_ms) {
  const uint32_t first = LoadState(block_);
  if (first == kEmpty)
    return LOGIN_EXCHANGE_INVALID_CALL;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const uint32_t state = LoadState(block_);
    // Once the request is taken (or the exchange is over) the program has its own mapping: the
    // name can go, so that a client killed from here on leaves nothing behind.
    if (state != kPosted)
      RemoveName();
    if (state == kDone || state == kFailed || state == kAbandoned)
      return EndCode(state);
    // Reap first, then look at the state once more: a program that wrote its result and exited
    // in between is still heard.
    if (ProgramEnded()) {
      give_up_code_ = LOGIN_EXCHANGE_PROGRAM_ENDED;
      return EndCode(GiveUp());
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      give_up_code_ = LOGIN_EXCHANGE_TIMED_OUT;
      return EndCode(GiveUp());
    }
    const auto left_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    uint32_t slice_ms = static_cast<uint32_t>(std::min<int64_t>(left_ms, 1000));
    if (started_)
      slice_ms = std::min(slice_ms, kProgramPollMs);
    WaitStateChange(block_, state, slice_ms);
  }
}

bool ExchangeClient::GetResult(char16_t* result,
                               uint32_t result_capacity,
                               uint32_t* result_length,
                               char16_t* cookie,
                               uint32_t cookie_capacity,
                               uint32_t* cookie_length) {
  if (!result || !result_length || !cookie || !cookie_length)
    return false;
  if (LoadState(block_) != kDone)
    return false;
  // The program wrote these; never trust them past the block's own limits.
  const uint32_t r = block_->result_length;
  const uint32_t c = block_->cookie_length;
  if (r > LOGIN_EXCHANGE_MAX_RESULT_UNITS || c > LOGIN_EXCHANGE_MAX_COOKIE_UNITS)
    return false;
  *result_length = r;
  *cookie_length = c;
  if (result_capacity <= r || cookie_capacity <= c)
    return false;
  std::memcpy(result, block_->result, r * sizeof(char16_t));
  result[r] = 0;
  std::memcpy(cookie, block_->cookie, c * sizeof(char16_t));
  cookie[c] = 0;
  return true;
}

bool ExchangeClient::GetFailure(char16_t* reason, uint32_t capacity, uint32_t* length) {
  if (!reason || !length)
    return false;
  if (LoadState(block_) != kFailed)
    return false;
  const uint32_t n = block_->reason_length;
  if (n > LOGIN_EXCHANGE_MAX_REASON_UNITS)
    return false;
  *length = n;
  if (capacity <= n)
    return false;
  std::memcpy(reason, block_->reason, n * sizeof(char16_t));
  reason[n] = 0;
  return true;
}

bool ExchangeClient::StopProgram() {
  if (pid_ <= 0 || ProgramEnded())
    return true;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kTerminateGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ProgramEnded())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  const bool reaped = waitpid(pid_, &status, 0) == pid_;
  pid_ = 0;
  return reaped;
}

}  // namespace weblogin
