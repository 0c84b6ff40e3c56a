// Copyright the Velmora authors.
// The program's side of the login exchange: ReadRequest, WriteResult and WriteFailure.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "weblogin/exchange_block.h"

namespace weblogin {
namespace {

std::mutex g_lock;                 // guards g_block
ExchangeBlock* g_block = nullptr;  // the exchange whose request this process took

// Claims the one slot for a result or a failure: null when no request was taken, the slot is
// used already or the client gave up. Called with g_lock held.
ExchangeBlock* ClaimSlot() {
  if (!g_block || !MoveState(g_block, kTaken, kWriting))
    return nullptr;
  return g_block;
}

}  // namespace
}  // namespace weblogin

using weblogin::ExchangeBlock;

extern "C" LOGIN_EXCHANGE_EXPORT bool ReadRequest(uint8_t* header, char16_t* address) {
  if (!header || !address)
    return false;
  std::lock_guard<std::mutex> hold(weblogin::g_lock);
  if (weblogin::g_block)
    return false;  // one request per process
  const char* name = std::getenv(LOGIN_EXCHANGE_ENV_NAME);
  if (!name)
    return false;
  ExchangeBlock* block = weblogin::OpenBlock(name);
  if (!block)
    return false;
  if (!weblogin::MoveState(block, weblogin::kPosted, weblogin::kTaken)) {
    weblogin::UnmapBlock(block);
    return false;
  }
  // The client validated the address, but the block is shared memory: check it again.
  char16_t copy[LOGIN_EXCHANGE_MAX_ADDRESS_UNITS + 1];
  std::memcpy(copy, block->address, sizeof(copy));
  copy[LOGIN_EXCHANGE_MAX_ADDRESS_UNITS] = 0;
  size_t length = 0;
  if (!weblogin::ValidText(copy, LOGIN_EXCHANGE_MAX_ADDRESS_UNITS, &length) || length == 0) {
    weblogin::MoveState(block, weblogin::kTaken, weblogin::kAbandoned);
    weblogin::UnmapBlock(block);
    return false;
  }
  std::memcpy(header, block->header, LOGIN_EXCHANGE_HEADER_BYTES);
  std::memcpy(address, copy, (length + 1) * sizeof(char16_t));
  weblogin::g_block = block;
  return true;
}

extern "C" LOGIN_EXCHANGE_EXPORT bool WriteResult(const char16_t* result, const char16_t* cookie) {
  size_t result_length = 0;
  size_t cookie_length = 0;
  if (!weblogin::ValidText(result, LOGIN_EXCHANGE_MAX_RESULT_UNITS, &result_length) ||
      !weblogin::ValidText(cookie, LOGIN_EXCHANGE_MAX_COOKIE_UNITS, &cookie_length)) {
    return false;
  }
  std::lock_guard<std::mutex> hold(weblogin::g_lock);
  ExchangeBlock* block = weblogin::ClaimSlot();
  if (!block)
    return false;
  std::memcpy(block->result, result, result_length * sizeof(char16_t));
  block->result[result_length] = 0;
  block->result_length = static_cast<uint32_t>(result_length);
  std::memcpy(block->cookie, cookie, cookie_length * sizeof(char16_t));
  block->cookie[cookie_length] = 0;
  block->cookie_length = static_cast<uint32_t>(cookie_length);
  weblogin::StoreState(block, weblogin::kDone);
  return true;
}

extern "C" LOGIN_EXCHANGE_EXPORT bool WriteFailure(const char16_t* reason) {
  size_t length = 0;
  if (!weblogin::ValidText(reason, LOGIN_EXCHANGE_MAX_REASON_UNITS, &length))
    return false;
  std::lock_guard<std::mutex> hold(weblogin::g_lock);
  ExchangeBlock* block = weblogin::ClaimSlot();
  if (!block)
    return false;
  std::memcpy(block->reason, reason, length * sizeof(char16_t));
  block->reason[length] = 0;
  block->reason_length = static_cast<uint32_t>(length);
  weblogin::StoreState(block, weblogin::kFailed);
  return true;
}
