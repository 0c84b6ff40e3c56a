// Copyright the Velmora authors.
// base::PictureNotifier: the plug-in side of SetPictureNotify (include/velmora_plugin.h). Holds
// the one function the engine registered and calls it after each new picture, so the compositor
// wakes at once instead of finding the picture on its next timed look.
//
// Set replaces the registration; a null function clears it only when |context| is the one
// registered (an older compositor clearing after a newer one registered leaves the newer one).
// Notify runs the function under the notifier's lock, so once Set returns the previous function
// is never called again and its context may go away. Thread-safe.

#ifndef BASE_PICTURE_NOTIFIER_H_
#define BASE_PICTURE_NOTIFIER_H_

#include "base/lock.h"

namespace base {

class PictureNotifier {
 public:
  using Function = void (*)(void* context);

  void Set(Function function, void* context) {
    AutoLock hold(lock_);
    if (function == nullptr) {
      if (context == context_) {
        function_ = nullptr;
        context_ = nullptr;
      }
      return;
    }
    function_ = function;
    context_ = context;
  }

  // Producer's thread, after the picture is stored where a pull finds it.
  void Notify() {
    AutoLock hold(lock_);
    if (function_ != nullptr)
      function_(context_);
  }

 private:
  Lock lock_;  // guards function_, context_ and every call of function_
  Function function_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace base

#endif  // BASE_PICTURE_NOTIFIER_H_
