// Copyright the Velmora authors.
// Which files a run reads and which it writes, and the rule that no output lands on an input or
// on another output: recording over the media file shown in the corner, or a snapshot over the
// recording, would destroy a file the user meant to keep. Checked before anything starts.

#ifndef TOOLS_BROADCAST_FILE_ROLES_H_
#define TOOLS_BROADCAST_FILE_ROLES_H_

#include <string>
#include <vector>

#include "tools/broadcast/options.h"

namespace broadcast {

// A file the run names, with the option that names it ("--record").
struct FileRole {
  std::string option;
  std::string path;
};

// The inputs (--pip-media, --pip-image, --effect, --lyrics, --ca-file) and the outputs (--record,
// --snapshot) of |options|.
std::vector<FileRole> InputFiles(const Options& options);
std::vector<FileRole> OutputFiles(const Options& options);

// Whether |a| and |b| name the same file: by device and inode when both exist (hard and symbolic
// links included), else by their resolved paths (the folder resolved, the name as given).
bool SameFile(const std::string& a, const std::string& b);

// False, with the reason in |error|, when an output is the same file as another output or as an
// input.
bool CheckFileRoles(const Options& options, std::string* error);

}  // namespace broadcast

#endif  // TOOLS_BROADCAST_FILE_ROLES_H_
