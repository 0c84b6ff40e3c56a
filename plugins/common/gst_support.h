// Copyright the Velmora authors.
// Small helpers over GStreamer shared by the plug-ins built on it (capture, screen, media):
// one-time initialisation, owning pointers for GStreamer objects and caps, and element creation.
//
// Thread-safe: EnsureGstInitialized may be called from any thread any number of times.

#ifndef PLUGINS_COMMON_GST_SUPPORT_H_
#define PLUGINS_COMMON_GST_SUPPORT_H_

#include <gst/gst.h>

#include <memory>
#include <string>

namespace gst {

// Initialises GStreamer once per process. Returns false when it cannot be initialised; every
// later call then returns false as well.
bool EnsureGstInitialized();

struct GstObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr)
      gst_object_unref(object);
  }
};
struct GstCapsUnref {
  void operator()(GstCaps* caps) const {
    if (caps != nullptr)
      gst_caps_unref(caps);
  }
};
struct GstStructureFree {
  void operator()(GstStructure* s) const {
    if (s != nullptr)
      gst_structure_free(s);
  }
};

// An element (or other GstObject) reference we own; floating references are sunk on adoption.
using ElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using StructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;

// Takes ownership of |element|, sinking a floating reference. Null stays null.
ElementPtr AdoptElement(GstElement* element);

// Creates an element of |factory| named |name| (may be null), owned. Null when the factory is
// not installed (said in the log).
ElementPtr MakeElement(const char* factory, const char* name);

// Logs that an element of |factory| could not be made, and whether the factory is installed.
void ReportMissingElement(const char* factory);

// Reads a string property of |object| when it has one; empty otherwise.
std::string StringProperty(gpointer object, const char* property);

}  // namespace gst

#endif  // PLUGINS_COMMON_GST_SUPPORT_H_
