// Copyright the Velmora authors.

#include "voicechat/private_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

namespace nim_zq {

namespace {

// Links are counted over the whole walk, not per link: the 33rd link met anywhere on the path
// refuses it.
constexpr int kMaxLinks = 32;

// Root (uid 0) is accepted as owner alongside the running user.
bool TrustedOwner(uid_t uid, uid_t me) {
  return uid == me || uid == 0;
}

// A folder on the way: others may write to it only when the sticky bit keeps them from replacing
// entries they do not own.
bool TrustedOnTheWay(const struct stat& st, uid_t me) {
  if (!TrustedOwner(st.st_uid, me))
    return false;
  // Mode 1777 passes because of the sticky bit; mode 0775 fails, being group-writable without it.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

void SplitInto(const std::string& path, std::deque<std::string>* out) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= also takes the part after the last slash; empty parts and "." are dropped and ".." is
  // kept, so "/a//b/./c/" gives a, b, c.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".")
      parts.push_back(std::move(part));
    start = end + 1;
  }
  // The parts are inserted at the front in their order, so a link's target is walked before what
  // was left of the path.
  out->insert(out->begin(), parts.begin(), parts.end());
}

// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  // Hands the descriptor over without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool Refuse(std::string* why, const std::string& reason) {
  if (why != nullptr)
    *why = reason;
  return false;
}

}  // namespace

bool IsPrivateFolderStat(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool CheckPrivateFolder(const std::string& folder, MissingFolders missing, std::string* why) {
  if (folder.empty())
    return Refuse(why, "no folder");
  std::string path = folder;
  // A relative folder is joined to the current directory; getcwd fails when that is longer than
  // the 4096-byte buffer.
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
      return Refuse(why, "no current directory");
    path = std::string(cwd) + "/" + path;
  }
  std::deque<std::string> rest;
  SplitInto(path, &rest);
  const uid_t me = geteuid();

  Fd root(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (root.get() < 0 || fstat(root.get(), &st) != 0)
    return Refuse(why, "cannot open /");
  if (!TrustedOnTheWay(st, me))
    return Refuse(why, "/ can be changed by other users");
  const struct stat root_st = st;
  // A copy, so |root| stays open for absolute link targets while |dir| moves down the path.
  Fd dir(dup(root.get()));
  std::string walked;  // for the reasons given
  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    const std::string here = walked + "/" + name;
    struct stat entry {};
    if (fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        return Refuse(why, here + ": cannot look at it");
      // With kLeave the walk stops at the first missing part and accepts, without looking at the
      // parts after it.
      if (missing == MissingFolders::kLeave)
        return true;
      // EEXIST, an entry made meanwhile, is not a refusal: the entry goes back into |rest| and is
      // checked like any other.
      if (mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return Refuse(why, here + ": cannot create it");
      rest.push_front(name);  // look at what is there now
      continue;
    }
    if (S_ISLNK(entry.st_mode)) {
      if (!TrustedOwner(entry.st_uid, me))
        return Refuse(why, here + ": a symbolic link owned by another user");
      if (++links > kMaxLinks)
        return Refuse(why, here + ": too many symbolic links");
      std::string target(4096, '\0');
      const ssize_t size = readlinkat(dir.get(), name.c_str(), target.data(), target.size());
      // A result filling the whole buffer may be cut short and is refused; so is an empty one,
      // which keeps target[0] below readable.
      if (size <= 0 || static_cast<size_t>(size) >= target.size())
        return Refuse(why, here + ": cannot read the link");
      target.resize(static_cast<size_t>(size));
      SplitInto(target, &rest);
      if (target[0] == '/') {
        dir.Reset(dup(root.get()));
        walked.clear();
        // Resetting |st| makes a link to "/" alone end with root's own stat for the final check.
        st = root_st;
      }
      continue;
    }
    if (!S_ISDIR(entry.st_mode))
      return Refuse(why, here + ": not a folder");
    // O_NOFOLLOW and the device and inode comparison below catch an entry swapped between fstatat
    // and openat.
    Fd next(openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0 || fstat(next.get(), &st) != 0)
      return Refuse(why, here + ": cannot open it");
    if (st.st_dev != entry.st_dev || st.st_ino != entry.st_ino)
      return Refuse(why, here + ": replaced while being looked at");
    if (!TrustedOnTheWay(st, me))
      return Refuse(why, here + ": other users can change it");
    dir.Reset(next.Release());
    // |walked| only feeds the reasons; ".." drops its last part.
    walked = name == ".." ? walked.substr(0, walked.rfind('/')) : here;
  }
  // |st| is the last folder opened, or root's when the path is "/", which then passes only for a
  // process running as root.
  if (!IsPrivateFolderStat(st)) {
    return Refuse(why, (walked.empty() ? std::string("/") : walked) +
                           ": not a folder of the running user's that only it can write to");
  }
  return true;
}

}  // namespace nim_zq
