// Copyright the Velmora authors.

#include "plugins/picture/problem_report.h"

#include "base/log.h"

namespace picture {

void ReportProblem(const char* plugin, const std::string& text) {
  base::Log(base::kLogError, plugin, text);
}

}  // namespace picture
