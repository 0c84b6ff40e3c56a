// Copyright the Velmora authors.
// How the picture plug-ins report a problem with their input (a file that does not decode, no
// display): one error message in the log (base/log.h) under the plug-in's name, which reaches the
// engine's log once the engine has handed the plug-in its sink, and standard error as
// VELMORA_LOG says otherwise. Thread-safe.

#ifndef PLUGINS_PICTURE_PROBLEM_REPORT_H_
#define PLUGINS_PICTURE_PROBLEM_REPORT_H_

#include <string>

namespace picture {

void ReportProblem(const char* plugin, const std::string& text);

}  // namespace picture

#endif  // PLUGINS_PICTURE_PROBLEM_REPORT_H_
