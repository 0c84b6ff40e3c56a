// Copyright the Velmora authors.
// VelmoraPluginSetLogSink, the optional export through which the engine hands a plug-in its log
// (see include/velmora_plugin.h). Every source plug-in compiles this file into its library and
// lists the name in its version script; the plug-in's own copy of base/log then forwards every
// message to the engine instead of writing to standard error itself.

#include <type_traits>

#include "base/log.h"
#include "velmora_plugin.h"

extern "C" VELMORA_PLUGIN_EXPORT void VelmoraPluginSetLogSink(VelmoraPluginLogSink sink,
                                                              void* user) {
  static_assert(std::is_same<VelmoraPluginLogSink, base::LogSink>::value, "one sink type");
  base::SetLogSink(sink, user);
}
