// Copyright the Velmora authors.
// The client's side of the login exchange: creates the shared block, posts the request, starts
// the program and waits for its result.
//
// One ExchangeClient per login, used from one thread. It owns the shared memory object (removed
// by the destructor) and the program it started (stopped by the destructor if still running).
//
// A client that dies before its object's name is removed (killed while the request waits to be
// taken) leaves the object behind. Every object therefore carries its creator's lock: the client
// holds an exclusive flock(2) on it from before the object has a size until the client ends,
// and the kernel drops the lock when the process dies, however it dies. The next client's Create
// removes the objects that have lost their creator (see RemoveStaleExchanges).

#ifndef WEBLOGIN_EXCHANGE_CLIENT_H_
#define WEBLOGIN_EXCHANGE_CLIENT_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "weblogin/exchange_block.h"

namespace weblogin {

// Removes the exchange objects of this user whose creating client is gone: objects named as this
// library names them ("/velmora-login-<creator pid>-..."), owned by this user, whose creator's
// lock is free and whose creator pid no longer runs. The free lock is the proof that the creator
// is gone; the pid is a second guard, so that an object whose creator never took the lock
// (another build of this library) is left alone while that process runs. An object still
// without a size (its creator died between creating and locking it) goes once it is a minute
// old. Every object is opened without blocking and looked at on its descriptor: anything else
// under such a name (a FIFO, a folder, a socket, another user's object, one open to others) is
// skipped with a log line, so nothing another user plants in the shared folder stalls the
// sweep. Called by Create; safe at any time from any process of the user.
void RemoveStaleExchanges();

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
  // See LoginExchangeGetFailure.
  bool GetFailure(char16_t* reason, uint32_t capacity, uint32_t* length);
  // See LoginExchangeStopProgram.
  bool StopProgram();

 private:
  ExchangeClient(std::string name, ExchangeBlock* block, int lock_fd);

  // Moves the block to kAbandoned unless a result or failure is (being) written. Returns the
  // state the exchange ended in: kDone, kFailed or kAbandoned.
  uint32_t GiveUp();
  // The wait code for an exchange that ended in |state|.
  int32_t EndCode(uint32_t state) const;
  // True when the started program has ended (and was reaped).
  bool ProgramEnded();
  // Removes the object's name once nobody needs to open it any more; the mappings stay valid.
  void RemoveName();

  const std::string name_;
  ExchangeBlock* const block_;
  const int lock_fd_;  // the object, flock'ed exclusively for this client's lifetime
  pid_t pid_ = 0;
  bool started_ = false;
  bool name_removed_ = false;
  int32_t give_up_code_ = LOGIN_EXCHANGE_TIMED_OUT;
};

}  // namespace weblogin

#endif  // WEBLOGIN_EXCHANGE_CLIENT_H_
