// Copyright the Velmora authors.

#include "tests/support/net_rig.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "tests/hostile/bounded_run.h"

namespace {

constexpr char kNamePrefix[] = "velmora_rig_";
constexpr char kNetnsFolder[] = "/run/netns";
constexpr char kTableName[] = "velmora_rig";
// 198.18.0.0/15, the range set aside for benchmarking network devices: 32768 subnets of 4.
constexpr uint32_t kRangeBase = (198u << 24) | (18u << 16);
constexpr uint32_t kSubnets = 1u << 15;
// A command of the rig ends within this, or it is killed and counts as failed.
constexpr int kCommandLimitMs = 10000;
constexpr int kHelperReadyMs = 5000;
constexpr int kFrameBytes = 1514;

std::string FindProgram(const char* name) {
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (access(path.c_str(), X_OK) == 0)
      return path;
  }
  return {};
}

const std::string& Ip() {
  static const std::string path = FindProgram("ip");
  return path;
}

// Runs |command| (a program path and its arguments) with its output and error collected in
// |output|; false when it did not end within kCommandLimitMs (it is killed) or failed. Its
// outputs pass through files of a private folder.
bool RunCommand(const std::vector<std::string>& command, std::string* output) {
  ServerFolder scratch("velmora_rig_run", "VELMORA_KEEP_RIG");
  const hostile_test::BoundedRun run = hostile_test::RunBounded(
      command, scratch.path(), std::chrono::milliseconds(kCommandLimitMs), 0);
  *output = run.out + run.err;
  if (!run.in_time)
    *output += "(killed after " + std::to_string(kCommandLimitMs) + " ms)";
  return run.in_time && run.exit_code == 0;
}

void DeleteNamespace(const std::string& name) {
  std::string ignored;
  RunCommand({Ip(), "netns", "del", name}, &ignored);
}

// Ends the processes still in namespace |name| (a server of a rig whose program died, or exited
// without running destructors), by PID, so that the namespace and its veth pair go with it.
void EndProcessesIn(const std::string& name) {
  std::string pids;
  if (!RunCommand({Ip(), "netns", "pids", name}, &pids))
    return;
  for (const char* at = pids.c_str(); *at;) {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at)
      break;
    if (pid > 1)
      kill(static_cast<pid_t>(pid), SIGKILL);
    at = end;
  }
}

// The namespaces of rigs alive in this process, removed at exit should a destructor not run.
std::mutex g_live_lock;  // guards g_live
std::set<std::string> g_live;

void RemoveLiveAtExit() {
  std::lock_guard<std::mutex> hold(g_live_lock);
  for (const std::string& name : g_live) {
    EndProcessesIn(name);
    DeleteNamespace(name);
  }
  g_live.clear();
}

// True when process |pid| exists and is not a zombie waiting to be reaped.
bool Alive(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH)
    return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // pid (command) state ...: the command may hold spaces and parentheses, the state follows the
  // last ')'.
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Namespaces of rigs whose program died without removing them (velmora_rig_<pid>_<n> with no
// process <pid>), with what still runs in them. Their veth pairs go with them.
void RemoveLeftovers() {
  DIR* folder = opendir(kNetnsFolder);
  if (!folder)
    return;
  std::vector<std::string> dead;
  const size_t prefix_length = std::strlen(kNamePrefix);
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix_length, kNamePrefix) != 0)
      continue;
    const long pid = std::strtol(name.c_str() + prefix_length, nullptr, 10);
    if (pid > 0 && !Alive(static_cast<pid_t>(pid)))
      dead.push_back(name);
  }
  closedir(folder);
  for (const std::string& name : dead) {
    EndProcessesIn(name);
    DeleteNamespace(name);
  }
}

// True when an address of the root namespace lies in the /30 starting at |subnet|.
bool SubnetInUse(uint32_t subnet) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return true;
  bool used = false;
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
      continue;
    const uint32_t address =
        ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr);
    used = used || (address & ~3u) == subnet;
  }
  freeifaddrs(list);
  return used;
}

std::string Dotted(uint32_t address) {
  in_addr value{htonl(address)};
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &value, text, sizeof(text)) ? text : "";
}

std::string ProbeUnavailable() {
  if (geteuid() != 0)
    return "not root: network namespaces need CAP_SYS_ADMIN and CAP_NET_ADMIN";
  for (const char* program : {"ip", "tc", "nft"}) {
    if (FindProgram(program).empty())
      return std::string("no ") + program + " program (iproute2, nftables)";
  }
  // Whether this process may make a namespace at all (a container may refuse it).
  const pid_t pid = fork();
  if (pid < 0)
    return "cannot fork";
  if (pid == 0)
    _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "network namespaces cannot be made here (unshare(CLONE_NEWNET) refused)";
  return {};
}

}  // namespace

std::string NetRig::Unavailable() {
  static const std::string reason = ProbeUnavailable();
  return reason;
}

NetRig::NetRig() {
  if (!Unavailable().empty()) {
    error_ = Unavailable();
    return;
  }
  if (folder_.path().empty()) {
    error_ = "cannot make the rig's folder";
    return;
  }
  static std::once_flag once;
  std::call_once(once, [] {
    RemoveLeftovers();
    std::atexit(RemoveLiveAtExit);
  });
  static std::atomic<int> count{0};
  const int number = count++;
  const long pid = static_cast<long>(getpid());
  name_ = kNamePrefix + std::to_string(pid) + "_" + std::to_string(number);
  // Interface names hold at most 15 characters.
  const std::string stem = "vr" + std::to_string(pid % 10000000) + "_" + std::to_string(number);
  host_interface_ = stem + "h";
  peer_interface_ = stem + "p";
  uint32_t index = (static_cast<uint32_t>(pid) * 64 + static_cast<uint32_t>(number)) % kSubnets;
  uint32_t subnet = 0;
  for (uint32_t tries = 0; tries < kSubnets; ++tries, index = (index + 1) % kSubnets) {
    subnet = kRangeBase + index * 4;
    if (!SubnetInUse(subnet))
      break;
  }
  host_address_ = Dotted(subnet + 1);
  peer_address_ = Dotted(subnet + 2);

  if (!Run({Ip(), "netns", "add", name_}))
    return;
  {
    std::lock_guard<std::mutex> hold(g_live_lock);
    g_live.insert(name_);
  }
  ok_ = Run({Ip(), "link", "add", host_interface_, "type", "veth", "peer", "name", peer_interface_,
             "netns", name_}) &&
        // Frames leave the host end one by one, as on a real link: a shaper handed 64 kB
        // segments splits them into its small queue and drops most of the pieces.
        Run({Ip(), "link", "set", host_interface_, "gso_max_segs", "1"}) &&
        Run({Ip(), "addr", "add", host_address_ + "/30", "dev", host_interface_}) &&
        Run({Ip(), "link", "set", host_interface_, "up"}) &&
        Run({Ip(), "-n", name_, "addr", "add", peer_address_ + "/30", "dev", peer_interface_}) &&
        Run({Ip(), "-n", name_, "link", "set", peer_interface_, "up"}) &&
        Run({Ip(), "-n", name_, "link", "set", "lo", "up"}) && ApplyFilter();
}

NetRig::~NetRig() {
  Remove();
}

void NetRig::Remove() {
  // The helpers let what they hold go on SIGTERM, then end.
  for (ChildProcess& helper : delay_helpers_)
    helper.Stop();
  if (name_.empty())
    return;
  std::string ignored;
  if (!host_interface_.empty())
    RunCommand({Ip(), "link", "del", host_interface_}, &ignored);
  DeleteNamespace(name_);
  std::lock_guard<std::mutex> hold(g_live_lock);
  g_live.erase(name_);
}

std::vector<std::string> NetRig::CommandPrefix() const {
  return {Ip(), "netns", "exec", name_};
}

bool NetRig::Run(const std::vector<std::string>& command) {
  std::string output;
  if (RunCommand(command, &output))
    return true;
  error_.clear();
  for (const std::string& word : command)
    error_ += (error_.empty() ? "" : " ") + word;
  error_ += ": " + output;
  return false;
}

bool NetRig::RunInNamespace(std::vector<std::string> command) {
  std::vector<std::string> full = CommandPrefix();
  full.insert(full.end(), command.begin(), command.end());
  return Run(full);
}

bool NetRig::ApplyFilter() {
  // Declaring the table first makes the delete succeed when it does not exist yet; the file is
  // applied as one transaction.
  const std::string path = folder_.path() + "/filter.nft";
  {
    std::ofstream out(path, std::ios::trunc);
    const std::string in = "iifname \"" + peer_interface_ + "\" ";
    const std::string out_of = "oifname \"" + peer_interface_ + "\" ";
    out << "table inet " << kTableName << "\ndelete table inet " << kTableName << "\n"
        << "table inet " << kTableName << " {\n"
        << "  chain data {\n    type filter hook prerouting priority -300; policy accept;\n";
    if (blackhole_)
      out << "    " << in << "drop\n";
    if (loss_percent_ > 0) {
      const long threshold = std::lround(loss_percent_ * 100);
      out << "    " << in << "numgen random mod 10000 < " << threshold << " drop\n";
    }
    out << "  }\n  chain back {\n    type filter hook output priority -300; policy accept;\n";
    if (blackhole_)
      out << "    " << out_of << "drop\n";
    out << "  }\n}\n";
    if (!out) {
      error_ = "cannot write " + path;
      return false;
    }
  }
  return RunInNamespace({FindProgram("nft"), "-f", path});
}

bool NetRig::SetRate(int kbit) {
  if (!ok_ || kbit < 8 || kbit > 1000000) {
    error_ = "rate out of range or no rig";
    return false;
  }
  // Tokens for 10 ms at the rate, and at least two full frames, so that a frame always fits; the
  // queue holds 100 ms at the rate (at least the burst and one frame more).
  const long bytes_per_s = static_cast<long>(kbit) * 125;
  const long burst = std::max<long>(2 * kFrameBytes, bytes_per_s / 100);
  const long limit = std::max<long>(bytes_per_s / 10, burst + kFrameBytes);
  if (!Run({FindProgram("tc"), "qdisc", "replace", "dev", host_interface_, "root", "tbf", "rate",
            std::to_string(kbit) + "kbit", "burst", std::to_string(burst), "limit",
            std::to_string(limit)}))
    return false;
  rate_kbit_ = kbit;
  return true;
}

bool NetRig::ClearRate() {
  if (!ok_)
    return false;
  if (rate_kbit_ == 0)
    return true;
  if (!Run({FindProgram("tc"), "qdisc", "del", "dev", host_interface_, "root"}))
    return false;
  rate_kbit_ = 0;
  return true;
}

bool NetRig::SetBlackhole(bool on) {
  if (!ok_)
    return false;
  blackhole_ = on;
  return ApplyFilter();
}

bool NetRig::SetLoss(double percent) {
  if (!ok_ || !(percent >= 0 && percent <= 100)) {
    error_ = "loss out of range or no rig";
    return false;
  }
  loss_percent_ = percent;
  return ApplyFilter();
}

bool NetRig::StartDelayHelper(int delay_ms, int queue) {
#ifdef VELMORA_DELAY_QUEUE_PATH
  const std::string helper = VELMORA_DELAY_QUEUE_PATH;
#else
  const std::string helper;
#endif
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) {
    error_ = "the delay helper is not built (needs libnetfilter-queue-dev)";
    return false;
  }
  std::vector<std::string> command = CommandPrefix();
  for (const std::string& word : {helper, std::to_string(queue), std::to_string(delay_ms)})
    command.push_back(word);
  std::vector<char*> argv;
  for (std::string& word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  int ready_pipe[2];
  if (pipe2(ready_pipe, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe";
    return false;
  }
  ChildProcess& process = delay_helpers_[queue];
  const bool started = process.Start([&] {
    dup2(ready_pipe[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
  });
  close(ready_pipe[1]);
  // The helper says "ready" once it holds the queue, so no packet is sent to a queue nobody reads.
  std::string said;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperReadyMs);
  while (started && said.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd wait{ready_pipe[0], POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0)
      continue;
    char buffer[64];
    const ssize_t got = read(ready_pipe[0], buffer, sizeof(buffer));
    if (got <= 0)
      break;
    said.append(buffer, static_cast<size_t>(got));
  }
  close(ready_pipe[0]);
  if (said.compare(0, 5, "ready") != 0) {
    process.Kill();
    error_ = "the delay helper did not start: " + said;
    return false;
  }
  return true;
}

bool NetRig::PointQueueAt(int queue) {
  const std::string iptables = FindProgram("iptables-legacy");
  if (iptables.empty()) {
    error_ = "no iptables-legacy program (iptables)";
    return false;
  }
  bool done = true;
  if (queue < 0)
    done = RunInNamespace({iptables, "-t", "mangle", "-F", "PREROUTING"});
  else if (queue_ < 0)
    done = RunInNamespace({iptables, "-t", "mangle", "-A", "PREROUTING", "-i", peer_interface_,
                           "-j", "NFQUEUE", "--queue-num", std::to_string(queue)});
  else
    done = RunInNamespace({iptables, "-t", "mangle", "-R", "PREROUTING", "1", "-i", peer_interface_,
                           "-j", "NFQUEUE", "--queue-num", std::to_string(queue)});
  if (done)
    queue_ = queue;
  return done;
}

bool NetRig::SetDelay(int delay_ms) {
  if (!ok_ || delay_ms < 0 || delay_ms > 10000) {
    error_ = "delay out of range or no rig";
    return false;
  }
  if (delay_ms == delay_ms_)
    return true;
  const int old_queue = queue_;
  if (delay_ms == 0) {
    if (!PointQueueAt(-1))
      return false;
  } else {
    const int queue = old_queue == 0 ? 1 : 0;
    if (!StartDelayHelper(delay_ms, queue))
      return false;
    if (!PointQueueAt(queue)) {
      delay_helpers_[queue].Stop();
      return false;
    }
  }
  if (old_queue >= 0)
    delay_helpers_[old_queue].Stop();
  delay_ms_ = delay_ms;
  return true;
}

int NetRig::SocketInNamespace(int domain, int type) const {
  if (!ok_)
    return -1;
  const std::string path = std::string(kNetnsFolder) + "/" + name_;
  int result = -1;
  // A socket belongs to the namespace of the thread that made it; a thread of its own enters the
  // namespace, so the caller's thread stays where it is.
  std::thread maker([&] {
    const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0)
      return;
    if (setns(ns, CLONE_NEWNET) == 0)
      result = socket(domain, type | SOCK_CLOEXEC, 0);
    close(ns);
  });
  maker.join();
  return result;
}
