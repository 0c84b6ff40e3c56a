// Copyright the Velmora authors.

#include "plugins/picture/problem_report.h"

#include <cstdio>

namespace picture {

void ReportProblem(const char* plugin, const std::string& text) {
  // One call, so that lines of several threads do not interleave.
  std::fprintf(stderr, "%s: %s\n", plugin, text.c_str());
  std::fflush(stderr);
}

}  // namespace picture
