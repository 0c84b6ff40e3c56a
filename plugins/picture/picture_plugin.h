// Copyright the Velmora authors.
// PicturePlugin: the instance behind the opaque handle of the picture plug-ins (Quilla.so,
// Mervex.so, Plexor.so). The exports these plug-ins share (picture_exports.cc, built into each)
// call it; each plug-in derives its own instance, made by its own CreateInstance.
//
// Start, Stop and SetVideoFormat run on a host thread; pulls and the format run on any thread
// through the CPictureSource.

#ifndef PLUGINS_PICTURE_PICTURE_PLUGIN_H_
#define PLUGINS_PICTURE_PICTURE_PLUGIN_H_

#include <cstdint>

#include "plugins/common/picture_source.h"

namespace picture {

class PicturePlugin {
 public:
  // |ring_slots|: the pictures the delivery ring keeps (CPictureSource).
  explicit PicturePlugin(int ring_slots = kDefaultRingSlots) : pictures_(ring_slots) {}
  virtual ~PicturePlugin() = default;
  PicturePlugin(const PicturePlugin&) = delete;
  PicturePlugin& operator=(const PicturePlugin&) = delete;

  // Starts delivering; true when running afterwards (already running is success).
  virtual bool Start() = 0;
  // Stops delivering and returns once the producer has stopped. Harmless when not running.
  virtual void Stop() = 0;
  // The engine's requested size and rate. Picture plug-ins that keep the pictures' own size use
  // only the rate.
  virtual void SetVideoFormat(int32_t width, int32_t height, int32_t rate) {
    pictures_.SetRequestedFormat(width, height, rate);
  }

  bool running() const { return pictures_.running(); }
  CPictureSource& pictures() { return pictures_; }

 protected:
  CPictureSource pictures_;
};

}  // namespace picture

#endif  // PLUGINS_PICTURE_PICTURE_PLUGIN_H_
