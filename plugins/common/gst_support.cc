// Copyright the Velmora authors.

#include "plugins/common/gst_support.h"

#include <mutex>
#include <string>

#include "base/log.h"

namespace gst {

// std::call_once runs the start-up once even when several threads call together, and the others
// wait for it; because ok is static, a failed start makes every later call return false without
// trying again.
bool EnsureGstInitialized() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ok = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (!ok) {
      base::Log(base::kLogError, "gstreamer",
                std::string("GStreamer did not start: ") +
                    (error != nullptr && error->message != nullptr ? error->message : "no reason"));
    }
    if (error != nullptr)
      g_error_free(error);
  });
  return ok;
}

// gst_object_ref_sink turns a new element's floating reference into the one ElementPtr owns, so
// the deleter's single unref balances it.
ElementPtr AdoptElement(GstElement* element) {
  if (element != nullptr)
    gst_object_ref_sink(element);
  return ElementPtr(element);
}

ElementPtr MakeElement(const char* factory, const char* name) {
  // When GStreamer did not start, that failure was already logged once, so no missing-element
  // message follows.
  if (!EnsureGstInitialized())
    return nullptr;
  GstElement* element = gst_element_factory_make(factory, name);
  if (element == nullptr)
    ReportMissingElement(factory);
  return AdoptElement(element);
}

void ReportMissingElement(const char* factory) {
  // The found factory is a reference of its own, released below; it only tells whether the element
  // is installed.
  GstElementFactory* found = gst_element_factory_find(factory);
  base::Log(base::kLogError, "gstreamer",
            std::string("GStreamer element ") + factory +
                (found == nullptr ? " is missing (its GStreamer plug-in package is not installed)"
                                  : " could not be created"));
  if (found != nullptr)
    gst_object_unref(found);
}

std::string StringProperty(gpointer object, const char* property) {
  if (object == nullptr)
    return std::string();
  GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (pspec == nullptr || pspec->value_type != G_TYPE_STRING)
    return std::string();
  gchar* value = nullptr;
  g_object_get(object, property, &value, nullptr);
  std::string result = value != nullptr ? value : "";
  g_free(value);
  return result;
}

}  // namespace gst
