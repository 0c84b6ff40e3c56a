// Copyright the Velmora authors.
// Plexor.so, the screen plug-in: CreateInstance and SetScreenCoordinate. With the shared picture
// exports (picture_exports.cc) these are every name the plug-in exports; each only checks and
// translates its arguments and calls the screen::CScreenSource behind the handle.

#include <memory>
#include <string>

#include "base/export_guard.h"
#include "plugins/picture/problem_report.h"
#include "plugins/screen/screen_source.h"
#include "velmora_plugin.h"

extern "C" {

// The creation list is empty for a screen source. No X display: no instance, and the reason is
// reported, so the adder reports its loading failure.
VELMORA_PLUGIN_EXPORT void* CreateInstance(const VelmoraFileList* /*files*/) {
  return base::Guarded<void*>(nullptr, []() -> void* {
    std::string error;
    std::unique_ptr<screen::CScreenSource> inst = screen::CScreenSource::Create(&error);
    if (inst == nullptr)
      picture::ReportProblem("Plexor", error);
    return inst.release();
  });
}

// x, y, width, height, cursor: see screen_area.h. Used from the next Start.
VELMORA_PLUGIN_EXPORT void SetScreenCoordinate(void* inst,
                                               int32_t x,
                                               int32_t y,
                                               int32_t width,
                                               int32_t height,
                                               int32_t cursor) {
  if (inst != nullptr)
    static_cast<screen::CScreenSource*>(inst)->SetArea(x, y, width, height, cursor);
}

}  // extern "C"
