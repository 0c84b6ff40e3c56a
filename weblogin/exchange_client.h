// Copyright the Velmora authors.
// The client's side of the login exchange: creates the shared block, posts the request, starts
// the program and waits for its result.
//
// One ExchangeClient per login, used from one thread. It owns the shared memory object (removed
// by the destructor) and the program it started (stopped by the destructor if still running).

#ifndef WEBLOGIN_EXCHANGE_CLIENT_H_
#define WEBLOGIN_EXCHANGE_CLIENT_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "weblogin/exchange_block.h"

namespace weblogin {

class ExchangeClient {
 public:
  // Creates the shared memory object; null on failure.
  static std::unique_ptr<ExchangeClient> Create();
  ~ExchangeClient();

  ExchangeClient(const ExchangeClient&) = delete;
  ExchangeClient& operator=(const ExchangeClient&) = delete;

  const std::string& name() const { return name_; }
  pid_t program_id() const { return pid_; }

  // See LoginExchangePostRequest.
  bool PostRequest(const uint8_t* header, const char16_t* address);
  // See LoginExchangeStartProgram.
  bool StartProgram(const char* program_path);
  // Returns a LOGIN_EXCHANGE_* wait code; see LoginExchangeWaitResult.
  int32_t WaitResult(uint32_t timeout_ms);
  // See LoginExchangeGetResult.
  bool GetResult(char16_t* result,
                 uint32_t result_capacity,
                 uint32_t* result_length,
                 char16_t* cookie,
                 uint32_t cookie_capacity,
                 uint32_t* cookie_length);
  // See LoginExchangeStopProgram.
  bool StopProgram();

 private:
  ExchangeClient(std::string name, ExchangeBlock* block);

  // Moves the block to kAbandoned unless a result is (being) written. True when a result is
  // ready after all.
  bool GiveUp();
  // True when the started program has ended (and was reaped).
  bool ProgramEnded();
  // Removes the object's name once nobody needs to open it any more; the mappings stay valid.
  void RemoveName();

  const std::string name_;
  ExchangeBlock* const block_;
  pid_t pid_ = 0;
  bool started_ = false;
  bool name_removed_ = false;
  int32_t give_up_code_ = LOGIN_EXCHANGE_TIMED_OUT;
};

}  // namespace weblogin

#endif  // WEBLOGIN_EXCHANGE_CLIENT_H_
