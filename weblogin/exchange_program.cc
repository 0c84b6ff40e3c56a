// Copyright the Velmora authors.
// The program's side of the login exchange: ReadRequest and WriteResult.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "weblogin/exchange_block.h"

namespace weblogin {
namespace {

std::mutex g_lock;                 // guards g_block
ExchangeBlock* g_block = nullptr;  // the exchange whose request this process took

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
  ExchangeBlock* block = weblogin::g_block;
  if (!block)
    return false;
  // Claiming the slot fails when a result was already written or the client gave up.
  if (!weblogin::MoveState(block, weblogin::kTaken, weblogin::kWriting))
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
