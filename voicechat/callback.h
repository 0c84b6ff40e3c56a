// Copyright the Velmora authors.
// nim_zq::callback: the process-wide holder of the client callback.

#ifndef VOICECHAT_CALLBACK_H_
#define VOICECHAT_CALLBACK_H_

#include <atomic>
#include <cstdint>

#include "include/nim_zq.h"

namespace nim_zq {

// Holds the client's function pointer. Created on first use with an empty pointer; never
// destroyed, because SDK threads may still report while the process exits.
// Thread-safe: the pointer is written by client threads (lm_cb_set) and read by SDK threads.
class callback {  // NOLINT(readability-identifier-naming): the class name is part of the design
 public:
  static callback& GetInstance();

  callback() = default;
  virtual ~callback() = default;
  callback(const callback&) = delete;
  callback& operator=(const callback&) = delete;

  void set(lm_cb_func func) { func_.store(func); }
  lm_cb_func get() const { return func_.load(); }

 private:
  std::atomic<lm_cb_func> func_{nullptr};
};

// Reports (kind, code) to the client callback as it is at this moment; nothing when it is empty.
// Called without any lock of the library held.
void Report(int32_t kind, int32_t code);

}  // namespace nim_zq

#endif  // VOICECHAT_CALLBACK_H_
