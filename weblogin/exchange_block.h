// Copyright the Velmora authors.
// The shared memory block of the login exchange and the state machine both sides follow.
//
// One block per exchange, created by the client with mode 0600. Its |state| word moves
//   kEmpty -> kPosted        client posted the request
//   kPosted -> kTaken        program read it (once)
//   kTaken -> kWriting       program claimed the one result slot
//   kWriting -> kDone        program finished writing a result
//   kWriting -> kFailed      program finished writing a failure reason instead
//   kEmpty/kPosted/kTaken -> kAbandoned   client gave up
// Every move is a compare-and-swap, so a result and a give-up never both win.

#ifndef WEBLOGIN_EXCHANGE_BLOCK_H_
#define WEBLOGIN_EXCHANGE_BLOCK_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/login_exchange.h"

namespace weblogin {

enum ExchangeState : uint32_t {
  kEmpty = 0,
  kPosted = 1,
  kTaken = 2,
  kWriting = 3,
  kDone = 4,
  kAbandoned = 5,
  kFailed = 6,
};

inline constexpr uint32_t kExchangeMagic = 0x314C5851;  // "QXL1" little-endian

// Every exchange object's name starts so; the client adds its pid and a random part.
inline constexpr char kExchangeNamePrefix[] = "/velmora-login-";

struct ExchangeBlock {
  uint32_t magic;
  uint32_t state;  // ExchangeState, only accessed through std::atomic_ref; also the futex word
  uint32_t address_length;  // units, without terminator
  uint32_t result_length;   // units, without terminator
  uint32_t cookie_length;   // units, without terminator
  uint32_t reason_length;   // units, without terminator
  uint8_t header[LOGIN_EXCHANGE_HEADER_BYTES];
  char16_t address[LOGIN_EXCHANGE_MAX_ADDRESS_UNITS + 1];
  char16_t result[LOGIN_EXCHANGE_MAX_RESULT_UNITS + 1];
  char16_t cookie[LOGIN_EXCHANGE_MAX_COOKIE_UNITS + 1];
  char16_t reason[LOGIN_EXCHANGE_MAX_REASON_UNITS + 1];
};

static_assert(sizeof(char16_t) * (LOGIN_EXCHANGE_MAX_ADDRESS_UNITS + 1) ==
              LOGIN_EXCHANGE_ADDRESS_BYTES);

uint32_t LoadState(ExchangeBlock* block);
// Moves |from| -> |to|; false (and |*seen| set to the current state when given) if the state
// was not |from|.
bool MoveState(ExchangeBlock* block, uint32_t from, uint32_t to, uint32_t* seen = nullptr);
void StoreState(ExchangeBlock* block, uint32_t to);
// Wakes every waiter on the state word (across processes).
void WakeStateWaiters(ExchangeBlock* block);
// Sleeps while the state is |seen|, at most |timeout_ms|; returns early on a wake-up.
void WaitStateChange(ExchangeBlock* block, uint32_t seen, uint32_t timeout_ms);

// True when |name| is a name this library creates: "/velmora-login-" followed by 1 to 64
// letters, digits and '-'. Names from the environment are checked with it before use, so they
// cannot point at another folder or object kind.
bool IsExchangeName(const std::string& name);

// Validates a zero-terminated UTF-16 text of at most |max_units| units: non-null, terminated
// within the limit, no unpaired surrogate. Stores its length in |*length|.
bool ValidText(const char16_t* text, size_t max_units, size_t* length);

// Whether the object open as |fd| is what this library creates: a regular object owned by this
// user with mode 0600 (looked at on the descriptor, |*info|). False with the reason in |*why|.
bool IsExchangeObject(int fd, struct stat* info, std::string* why);

// Maps an existing exchange object for the program side. Refuses an object that is not owned by
// this user, can be reached by group or others, is not a regular object of the block's size, or
// lacks the magic. Null on failure; release with UnmapBlock.
ExchangeBlock* OpenBlock(const std::string& name);
void UnmapBlock(ExchangeBlock* block);

}  // namespace weblogin

#endif  // WEBLOGIN_EXCHANGE_BLOCK_H_
