// Copyright the Velmora authors.

#include "weblogin/exchange_block.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

namespace weblogin {

namespace {

// The field lives in memory shared by both processes; wrapping it in atomic_ref gives each side
// atomic access to the same word.
std::atomic_ref<uint32_t> StateRef(ExchangeBlock* block) {
  return std::atomic_ref<uint32_t>(block->state);
}

}  // namespace

uint32_t LoadState(ExchangeBlock* block) {
  return StateRef(block).load(std::memory_order_acquire);
}

// On failure compare_exchange_strong writes the actual state into |expected|, which is what
// |*seen| reports. Waiters are woken only after a successful move.
bool MoveState(ExchangeBlock* block, uint32_t from, uint32_t to, uint32_t* seen) {
  uint32_t expected = from;
  const bool moved =
      StateRef(block).compare_exchange_strong(expected, to, std::memory_order_acq_rel);
  if (seen)
    *seen = expected;
  if (moved)
    WakeStateWaiters(block);
  return moved;
}

// Unconditional, so it is meant for a side that already owns the state. The program, for example,
// stores kDone only after it has claimed kWriting.
void StoreState(ExchangeBlock* block, uint32_t to) {
  StateRef(block).store(to, std::memory_order_release);
  WakeStateWaiters(block);
}

// The block is a shared mapping, so the futex calls are the shared (non-private) kind.
void WakeStateWaiters(ExchangeBlock* block) {
  // A count of INT_MAX wakes every sleeper on the word in every process that maps the block.
  syscall(SYS_futex, &block->state, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void WaitStateChange(ExchangeBlock* block, uint32_t seen, uint32_t timeout_ms) {
  struct timespec timeout;
  // 2500 ms becomes 2 s plus 500000000 ns, a relative timeout.
  timeout.tv_sec = timeout_ms / 1000;
  timeout.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
  // FUTEX_WAIT returns at once if the word no longer equals |seen|, so a change made between the
  // caller's load and this call is not missed. The result is ignored; callers reload the state.
  syscall(SYS_futex, &block->state, FUTEX_WAIT, seen, &timeout, nullptr, 0);
}

bool IsExchangeName(const std::string& name) {
  // The length leaves out the NUL. At least one character must follow the prefix, and at most 64.
  const size_t prefix_length = sizeof(kExchangeNamePrefix) - 1;
  if (name.size() <= prefix_length || name.size() > prefix_length + 64 ||
      name.compare(0, prefix_length, kExchangeNamePrefix) != 0) {
    return false;
  }
  // Only letters, digits and '-' pass, so the name can hold no further '/'.
  for (size_t i = prefix_length; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

bool ValidText(const char16_t* text, size_t max_units, size_t* length) {
  if (!text)
    return false;
  size_t n = 0;
  // Never read further than one unit past the limit: an unterminated or oversized text stops here.
  while (n <= max_units && text[n] != 0) {
    const char16_t c = text[n];
    // A high surrogate needs a low one next, and the pair counts as two units. With max_units 3
    // and a pair starting at n = 2, n becomes 4, and the check after the loop rejects the text.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (n + 1 > max_units || text[n + 1] < 0xDC00 || text[n + 1] > 0xDFFF)
        return false;
      n += 2;
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF)
      return false;
    ++n;
  }
  // The loop also ends with n = max_units + 1 when no terminator came in time; |*length| is left
  // untouched on every failure.
  if (n > max_units)
    return false;
  *length = n;
  return true;
}

bool IsExchangeObject(int fd, struct stat* info, std::string* why) {
  // Checking the open descriptor rather than the path tests the very object that is then mapped.
  if (fstat(fd, info) != 0) {
    *why = "cannot look at it";
    return false;
  }
  if (!S_ISREG(info->st_mode)) {
    *why = "not a regular object";
    return false;
  }
  if (info->st_uid != geteuid()) {
    *why = "owned by user " + std::to_string(info->st_uid);
    return false;
  }
  // The mask 07777 includes the setuid, setgid and sticky bits, so only exactly 0600 passes.
  if ((info->st_mode & 07777) != 0600) {
    *why = "not private to its owner (mode 0600)";
    return false;
  }
  return true;
}

ExchangeBlock* OpenBlock(const std::string& name) {
  if (!IsExchangeName(name))
    return nullptr;
  const int fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  struct stat info;
  std::string why;
  // The client creates the object 0600; anything else may have been planted or widened by
  // someone else, and a request from it is not taken.
  const bool trusted = IsExchangeObject(fd, &info, &why) &&
                       static_cast<size_t>(info.st_size) == sizeof(ExchangeBlock);
  void* memory = MAP_FAILED;
  if (trusted)
    memory = mmap(nullptr, sizeof(ExchangeBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid once the descriptor is closed.
  close(fd);
  if (memory == MAP_FAILED)
    return nullptr;
  auto* block = static_cast<ExchangeBlock*>(memory);
  if (block->magic != kExchangeMagic) {
    UnmapBlock(block);
    return nullptr;
  }
  return block;
}

void UnmapBlock(ExchangeBlock* block) {
  // A null block is ignored.
  if (block)
    munmap(block, sizeof(ExchangeBlock));
}

}  // namespace weblogin
