// Copyright the Velmora authors.
// CaptureSource: the capture source that binding a device id gives the graph. It owns the source
// element (named "Source"), knows the device's stream capabilities and takes the requested stream
// format, the way a bound capture filter offers its stream configuration, buffer negotiation and
// property interfaces. Real devices (SystemDeviceSource, from the system's device monitor) and the
// virtual devices (virtual_devices.h) implement it, so both go through the same graph code.
//
// Host threads only (binding, format application and graph build run on the host's thread).

#ifndef PLUGINS_CAPTURE_CAPTURE_SOURCE_H_
#define PLUGINS_CAPTURE_CAPTURE_SOURCE_H_

#include <gst/gst.h>

#include <memory>
#include <string>

#include "plugins/capture/device_controls.h"
#include "plugins/common/gst_support.h"

namespace capture {

class CaptureSource {
 public:
  CaptureSource(gst::ElementPtr element, gst::CapsPtr capabilities);
  virtual ~CaptureSource();
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  // The source element; never null for a bound source.
  GstElement* element() const { return element_.get(); }

  // The stream capabilities, one structure per capability in the device's own order. Never null
  // (empty caps when the device reports none).
  const GstCaps* capabilities() const { return capabilities_.get(); }

  // Selects the stream format: |format| must be a subset of one capability (fields may stay
  // unfixed). Returns false and keeps the earlier choice when no capability accepts it.
  virtual bool SetFormat(const GstStructure* format);

  // Suggests buffers of |frames| sample frames at |rate| Hz to an audio device.
  virtual void SuggestBufferFrames(int frames, int rate);

  // The caps the graph's format filter holds: the format set by SetFormat, else the device's
  // default choice (any raw format when the device has one, else any JPEG format).
  virtual gst::CapsPtr FormatCaps() const;

  // Readies the element for the chosen format before the graph links it. False fails the build.
  virtual bool Prepare() { return true; }

  // Picture and camera controls; null when the device has none.
  virtual DeviceControls* picture_controls() { return nullptr; }
  virtual DeviceControls* camera_controls() { return nullptr; }

 protected:
  const GstStructure* format() const { return format_.get(); }

 private:
  gst::ElementPtr element_;
  gst::CapsPtr capabilities_;
  gst::StructurePtr format_;  // null until SetFormat succeeds
};

}  // namespace capture

#endif  // PLUGINS_CAPTURE_CAPTURE_SOURCE_H_
