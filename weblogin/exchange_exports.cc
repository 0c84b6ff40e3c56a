// Copyright the Velmora authors.
// The client's C exports: argument checks and translation to ExchangeClient, nothing more.

#include "include/login_exchange.h"
#include "weblogin/exchange_client.h"

// An opaque handle for C callers; it owns the client, and LoginExchangeDestroy deletes both.
struct LoginExchange {
  std::unique_ptr<weblogin::ExchangeClient> client;
};

extern "C" {

LOGIN_EXCHANGE_EXPORT LoginExchange* LoginExchangeCreate(void) {
  auto client = weblogin::ExchangeClient::Create();
  if (!client)
    return nullptr;
  // If this allocation fails, |client| is destroyed on return: its destructor gives up the
  // exchange and removes the object, and the caller gets null.
  return new (std::nothrow) LoginExchange{std::move(client)};
}

LOGIN_EXCHANGE_EXPORT const char* LoginExchangeName(const LoginExchange* exchange) {
  // The pointer is into the client's own string and stays valid until the handle is destroyed.
  return exchange ? exchange->client->name().c_str() : nullptr;
}

LOGIN_EXCHANGE_EXPORT bool LoginExchangePostRequest(LoginExchange* exchange,
                                                    const uint8_t* header,
                                                    const char16_t* address) {
  // Every export turns a null handle into its failure value before it reaches the client.
  return exchange && exchange->client->PostRequest(header, address);
}

LOGIN_EXCHANGE_EXPORT bool LoginExchangeStartProgram(LoginExchange* exchange,
                                                     const char* program_path) {
  return exchange && exchange->client->StartProgram(program_path);
}

LOGIN_EXCHANGE_EXPORT int32_t LoginExchangeProgramId(const LoginExchange* exchange) {
  // Returns 0 for a null handle, before any program is started, and after the program has been
  // reaped, since the client resets its pid then.
  return exchange ? static_cast<int32_t>(exchange->client->program_id()) : 0;
}

LOGIN_EXCHANGE_EXPORT int32_t LoginExchangeWaitResult(LoginExchange* exchange,
                                                      uint32_t timeout_ms) {
  // A null handle gets the same code as waiting before any request was posted.
  return exchange ? exchange->client->WaitResult(timeout_ms) : LOGIN_EXCHANGE_INVALID_CALL;
}

LOGIN_EXCHANGE_EXPORT bool LoginExchangeGetResult(LoginExchange* exchange,
                                                  char16_t* result,
                                                  uint32_t result_capacity,
                                                  uint32_t* result_length,
                                                  char16_t* cookie,
                                                  uint32_t cookie_capacity,
                                                  uint32_t* cookie_length) {
  return exchange && exchange->client->GetResult(result, result_capacity, result_length, cookie,
                                                 cookie_capacity, cookie_length);
}

LOGIN_EXCHANGE_EXPORT bool LoginExchangeGetFailure(LoginExchange* exchange,
                                                   char16_t* reason,
                                                   uint32_t capacity,
                                                   uint32_t* length) {
  return exchange && exchange->client->GetFailure(reason, capacity, length);
}

LOGIN_EXCHANGE_EXPORT bool LoginExchangeStopProgram(LoginExchange* exchange) {
  return exchange && exchange->client->StopProgram();
}

LOGIN_EXCHANGE_EXPORT void LoginExchangeDestroy(LoginExchange* exchange) {
  // Deleting null does nothing. Otherwise the client's destructor gives up an unfinished exchange,
  // stops the program, unmaps the block, removes the name and releases the lock.
  delete exchange;
}

}  // extern "C"
