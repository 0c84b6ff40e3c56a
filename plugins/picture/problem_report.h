// Copyright the Velmora authors.
// How the picture plug-ins report a problem with their input (a file that does not decode, no
// display): one line on the standard error stream, the engine's log, prefixed with the
// plug-in's name. Thread-safe.

#ifndef PLUGINS_PICTURE_PROBLEM_REPORT_H_
#define PLUGINS_PICTURE_PROBLEM_REPORT_H_

#include <string>

namespace picture {

void ReportProblem(const char* plugin, const std::string& text);

}  // namespace picture

#endif  // PLUGINS_PICTURE_PROBLEM_REPORT_H_
