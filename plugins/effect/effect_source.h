// Copyright the Velmora authors.
// CEffectSource: one instance of the picture-effect plug-in (Mervex.so). It owns the effect's
// animation (CAnimation) and a delivery thread that, while running, delivers each frame as a
// 32-bit BGRA picture when it is due by the animation's own timing, looping. A frame that stays
// (a held last frame, a still picture) is delivered again every kRepeatMs, so a compositor that
// starts reading late still gets it.
//
// Host-thread calls: Replace, Start, Stop, SetVideoFormat. The delivery thread takes the
// animation under |lock_|.

#ifndef PLUGINS_EFFECT_EFFECT_SOURCE_H_
#define PLUGINS_EFFECT_EFFECT_SOURCE_H_

#include <memory>
#include <string>

#include "base/lock.h"
#include "base/simple_thread.h"
#include "plugins/effect/animation.h"
#include "plugins/picture/picture_plugin.h"

namespace effect {

class CEffectSource : public picture::PicturePlugin {
 public:
  static constexpr uint32_t kRepeatMs = 500;

  explicit CEffectSource(std::unique_ptr<CAnimation> animation);
  ~CEffectSource() override;

  // Plays the effect in |path| (UTF-8) from its start instead of the current one. The same file
  // as now: true, nothing changes. Not decodable: false (reason in |error|), the current stays.
  bool Replace(const std::string& path, std::string* error);

  bool Start() override;
  void Stop() override;
  // The rate also paces numbered picture sequences.
  void SetVideoFormat(int32_t width, int32_t height, int32_t rate) override;

 private:
  class DeliveryThread;

  base::Lock lock_;
  std::shared_ptr<CAnimation> animation_ GUARDED_BY(lock_);
  // Counts replacements, so the thread restarts the effect's clock.
  uint64_t generation_ GUARDED_BY(lock_) = 0;
  std::unique_ptr<DeliveryThread> thread_;
};

}  // namespace effect

#endif  // PLUGINS_EFFECT_EFFECT_SOURCE_H_
