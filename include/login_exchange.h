// Copyright the Velmora authors.
// The login exchange: one login request from a client to the web login program and one result
// back, through a POSIX shared memory object that only the owning user may read or write.
//
// Client side (one thread per LoginExchange):
//   LoginExchange* x = LoginExchangeCreate();
//   LoginExchangePostRequest(x, NULL, u"https://.../login");
//   LoginExchangeStartProgram(x, "/path/to/Quorvel");
//   switch (LoginExchangeWaitResult(x, 300000)) {
//     case LOGIN_EXCHANGE_RESULT_READY: LoginExchangeGetResult(x, ...); break;
//     case LOGIN_EXCHANGE_LOGIN_FAILED: LoginExchangeGetFailure(x, ...); break;
//     ...
//   }
//   LoginExchangeDestroy(x);
//
// Program side: ReadRequest once at start-up, then at most one of WriteResult (the login's
// result) and WriteFailure (why the login cannot go on). The program finds the
// exchange through the environment variable LOGIN_EXCHANGE_ENV_NAME, which
// LoginExchangeStartProgram sets for the program it starts.
//
// Every function checks its pointer arguments and answers a null pointer or bad input with its
// failure result; none throws.

#ifndef INCLUDE_LOGIN_EXCHANGE_H_
#define INCLUDE_LOGIN_EXCHANGE_H_

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(LOGIN_EXCHANGE_IMPLEMENTATION)
#define LOGIN_EXCHANGE_EXPORT __attribute__((visibility("default")))
#else
#define LOGIN_EXCHANGE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Name of the environment variable that carries the shared memory object's name to the program.
#define LOGIN_EXCHANGE_ENV_NAME "VELMORA_LOGIN_EXCHANGE"

// Sizes of the two buffers of ReadRequest.
#define LOGIN_EXCHANGE_HEADER_BYTES 16
#define LOGIN_EXCHANGE_ADDRESS_BYTES 512
// Longest address in UTF-16 code units, without the terminator.
#define LOGIN_EXCHANGE_MAX_ADDRESS_UNITS 255
// Longest result text and cookie text in UTF-16 code units, without the terminator.
#define LOGIN_EXCHANGE_MAX_RESULT_UNITS (1024 * 1024)
#define LOGIN_EXCHANGE_MAX_COOKIE_UNITS (64 * 1024)
// Longest failure reason in UTF-16 code units, without the terminator.
#define LOGIN_EXCHANGE_MAX_REASON_UNITS 1024

// ---- Program side -------------------------------------------------------------------------

// Takes the one request of the exchange named in the environment. |header| is a caller buffer of
// LOGIN_EXCHANGE_HEADER_BYTES, |address| one of LOGIN_EXCHANGE_ADDRESS_BYTES; the caller
// zero-fills both. True: |header| holds the client's 16 header bytes and |address| the login
// page address as a zero-terminated UTF-16 string of 1 to 255 units. False (buffers untouched):
// a null buffer, no exchange in the environment, an exchange object that is not the user's own
// or not private to the user, no request posted, the request already taken, or a malformed one.
LOGIN_EXCHANGE_EXPORT bool ReadRequest(uint8_t* header, char16_t* address);

// Hands the login result back: |result| and |cookie| are zero-terminated UTF-16 strings, either
// may be empty. True: the client has the result. False: a null pointer, text longer than
// LOGIN_EXCHANGE_MAX_RESULT_UNITS / LOGIN_EXCHANGE_MAX_COOKIE_UNITS, text that is not valid
// UTF-16 (an unpaired surrogate), no request taken by this process, a result already written,
// or a client that gave up waiting. Only the first successful call of WriteResult or
// WriteFailure delivers anything.
LOGIN_EXCHANGE_EXPORT bool WriteResult(const char16_t* result, const char16_t* cookie);

// Tells the client that the login cannot go on, instead of a result: |reason| is a
// zero-terminated UTF-16 text of at most LOGIN_EXCHANGE_MAX_REASON_UNITS units saying why (for
// example that the login page could not be loaded, and the error). True: the client has it.
// False as for WriteResult: a null or invalid reason, no request taken by this process, a
// result or failure already written, or a client that gave up waiting.
LOGIN_EXCHANGE_EXPORT bool WriteFailure(const char16_t* reason);

// ---- Client side --------------------------------------------------------------------------

typedef struct LoginExchange LoginExchange;

// Results of LoginExchangeWaitResult.
#define LOGIN_EXCHANGE_RESULT_READY 0     // a result was written; read it with GetResult
#define LOGIN_EXCHANGE_TIMED_OUT 1        // no result in time; the client has given up
#define LOGIN_EXCHANGE_PROGRAM_ENDED 2    // the started program ended without a result
#define LOGIN_EXCHANGE_LOGIN_FAILED 3     // the program reported a failure; see GetFailure
#define LOGIN_EXCHANGE_INVALID_CALL (-1)  // null exchange or no request posted

// Creates a fresh exchange object (mode 0600, owned by the calling user) under a name of its
// own. Null on failure. The caller owns the result and releases it with LoginExchangeDestroy.
// On the way it removes the objects that clients of this user left behind when they died
// before the name was removed (killed while their request waited to be taken): each client
// holds a lock on its object while it lives, and an object whose lock is free and whose
// creating process is gone is removed.
LOGIN_EXCHANGE_EXPORT LoginExchange* LoginExchangeCreate(void);

// Name of the shared memory object ("/velmora-login-..."), valid until Destroy; null for null.
LOGIN_EXCHANGE_EXPORT const char* LoginExchangeName(const LoginExchange* exchange);

// Posts the one request: |header| (LOGIN_EXCHANGE_HEADER_BYTES, may be null for zeros) and a
// zero-terminated address of 1 to 255 UTF-16 units. False on a null exchange or address, an
// empty, oversized or malformed address, or a second request.
LOGIN_EXCHANGE_EXPORT bool LoginExchangePostRequest(LoginExchange* exchange,
                                                    const uint8_t* header,
                                                    const char16_t* address);

// Starts the program at |program_path| (used as it stands, never searched for) with this
// exchange's name in its environment. At most one program per exchange. False on a null
// argument, a second start or a failed start.
LOGIN_EXCHANGE_EXPORT bool LoginExchangeStartProgram(LoginExchange* exchange,
                                                     const char* program_path);

// Process id of the started program, 0 when none was started or it has been reaped.
LOGIN_EXCHANGE_EXPORT int32_t LoginExchangeProgramId(const LoginExchange* exchange);

// Waits up to |timeout_ms| for the result or a failure report. Ends early when the started
// program ends without either.
// On LOGIN_EXCHANGE_TIMED_OUT or LOGIN_EXCHANGE_PROGRAM_ENDED the client has given up: a result
// written afterwards is refused, and later calls give the same answer at once.
LOGIN_EXCHANGE_EXPORT int32_t LoginExchangeWaitResult(LoginExchange* exchange, uint32_t timeout_ms);

// Copies the result and cookie, each zero-terminated, into the caller's buffers of
// |result_capacity| and |cookie_capacity| units, and stores their lengths (without terminator)
// in |result_length| and |cookie_length|. False when no result is ready, on a null argument, or
// when a buffer is too small; the lengths are stored whenever a result is ready, so a caller can
// size its buffers and call again.
LOGIN_EXCHANGE_EXPORT bool LoginExchangeGetResult(LoginExchange* exchange,
                                                  char16_t* result,
                                                  uint32_t result_capacity,
                                                  uint32_t* result_length,
                                                  char16_t* cookie,
                                                  uint32_t cookie_capacity,
                                                  uint32_t* cookie_length);

// Copies the reason of a reported failure, zero-terminated, into the caller's buffer of
// |capacity| units and stores its length (without terminator) in |length|. False when no
// failure was reported, on a null argument, or when the buffer is too small; the length is
// stored whenever a failure was reported.
LOGIN_EXCHANGE_EXPORT bool LoginExchangeGetFailure(LoginExchange* exchange,
                                                   char16_t* reason,
                                                   uint32_t capacity,
                                                   uint32_t* length);

// Ends the started program if it still runs (SIGTERM, then SIGKILL after a bounded wait) and
// reaps it. True when no program is left running.
LOGIN_EXCHANGE_EXPORT bool LoginExchangeStopProgram(LoginExchange* exchange);

// Gives up on any outstanding result, stops the started program as LoginExchangeStopProgram
// does, removes the shared memory object and frees the exchange. Null is ignored.
LOGIN_EXCHANGE_EXPORT void LoginExchangeDestroy(LoginExchange* exchange);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // INCLUDE_LOGIN_EXCHANGE_H_
