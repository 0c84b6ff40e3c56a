// Copyright the Velmora authors.

#include "voicechat/callback.h"

namespace nim_zq {

callback& callback::GetInstance() {
  static callback* instance = new callback();
  return *instance;
}

void Report(int32_t kind, int32_t code) {
  if (lm_cb_func func = callback::GetInstance().get())
    func(kind, code);
}

}  // namespace nim_zq
