// Copyright the Velmora authors.

#include "tools/broadcast/file_roles.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace broadcast {

namespace {

// |path| with its folder resolved (symbolic links, "..", the current folder) and its name as
// given; |path| itself when the folder does not resolve.
std::string Resolved(const std::string& path) {
  // Splits at the last slash: "clips/a.flv" gives the folder "clips/" and the name "a.flv", and a
  // bare "a.flv" gets "." as its folder. Only the folder is resolved, so the name need not exist
  // yet, as with an output not yet created.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  // When the folder cannot be resolved (it does not exist, for instance), the path is returned
  // unchanged and the comparison falls back to the text as given.
  if (realpath(folder.c_str(), resolved) == nullptr)
    return path;
  const std::string base(resolved);
  // Keeps a file in the root folder from becoming "//name".
  return (base == "/" ? base : base + "/") + name;
}

}  // namespace

// The order of the entries sets which conflict CheckFileRoles reports first.
std::vector<FileRole> InputFiles(const Options& options) {
  std::vector<FileRole> inputs;
  if (options.pip_kind == PipKind::kMedia)
    inputs.push_back({"--pip-media", options.pip});
  if (options.pip_kind == PipKind::kImage)
    inputs.push_back({"--pip-image", options.pip});
  if (!options.effect.empty())
    inputs.push_back({"--effect", options.effect});
  if (!options.lyrics.empty())
    inputs.push_back({"--lyrics", options.lyrics});
  if (!options.ca_file.empty())
    inputs.push_back({"--ca-file", options.ca_file});
  return inputs;
}

std::vector<FileRole> OutputFiles(const Options& options) {
  std::vector<FileRole> outputs;
  if (!options.record.empty())
    outputs.push_back({"--record", options.record});
  if (!options.snapshot.empty())
    outputs.push_back({"--snapshot", options.snapshot});
  return outputs;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // stat follows symbolic links, so a link to an input has the input's device and inode and
  // compares equal.
  const bool first_exists = stat(a.c_str(), &first) == 0;
  const bool second_exists = stat(b.c_str(), &second) == 0;
  if (first_exists && second_exists)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  // A file that exists and one that does not cannot be the same file.
  if (first_exists != second_exists)
    return false;
  // Neither exists yet: "out.flv" and "./out.flv" both resolve to the current folder plus
  // "/out.flv" and match.
  return Resolved(a) == Resolved(b);
}

bool CheckFileRoles(const Options& options, std::string* error) {
  const std::vector<FileRole> outputs = OutputFiles(options);
  const std::vector<FileRole> inputs = InputFiles(options);
  // Each pair of outputs is compared once (k starts after i), and each output is compared with
  // every input; two inputs may be the same file.
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t k = i + 1; k < outputs.size(); ++k) {
      if (SameFile(outputs[i].path, outputs[k].path)) {
        *error = outputs[i].option + " '" + outputs[i].path + "' and " + outputs[k].option + " '" +
                 outputs[k].path + "' are the same file: each output needs its own";
        return false;
      }
    }
    for (const FileRole& input : inputs) {
      if (SameFile(outputs[i].path, input.path)) {
        *error = outputs[i].option + " '" + outputs[i].path + "' is the file of " + input.option +
                 " '" + input.path + "': writing it would destroy the input";
        return false;
      }
    }
  }
  return true;
}

}  // namespace broadcast
