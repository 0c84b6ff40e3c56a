// Copyright the Velmora authors.
// NetRig: a real network link a test can shape. It makes a network namespace of its own
// (velmora_rig_<pid>_<n>) joined to the root namespace by a veth pair with private addresses: a
// /30 of the benchmarking range 198.18.0.0/15, unique per rig, so that several rigs and several
// test programs run at once. The host end (host_address()) stays in the root namespace, where the
// code under test runs; the peer end (peer_address()) sits in the namespace, where a server runs
// (StartNginx) or a test's own sockets live (SocketInNamespace).
//
// The data direction is host to namespace, the one a publisher sends in:
//   SetRate    tbf on the host end's egress (whole frames counted, headers included; the queue
//              holds about 100 ms at the rate), replaced on the fly;
//   SetLoss    random drop of that share of the data direction's packets (nft numgen);
//   SetDelay   each packet of the data direction held for that long, then passed on, by our
//              helper program delay_queue (NFQUEUE); the round trip grows by as much;
//   SetBlackhole  every packet dropped, both directions.
// Rate, loss and delay combine (rate first, then loss, then delay, as on a slow long link). All of
// it lives in the namespace or on its veth, so nothing touches the machine's own links, and no
// traffic leaves the machine.
//
// The destructor removes everything the rig made (the helper by its PID, the namespace with its
// tables and the veth pair), also when a test failed midway; leftovers of a program that died are
// removed by the next rig made on the machine (their names carry the PID). Commands run by
// fork/exec with argument vectors, never through a shell.
//
// Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN), ip and tc (iproute2), nft (nftables), and for
// delay iptables (legacy) and the helper. A test checks Unavailable() first and skips with its
// reason. Methods are called from one thread (the test's); SocketInNamespace is safe from any.

#ifndef TESTS_SUPPORT_NET_RIG_H_
#define TESTS_SUPPORT_NET_RIG_H_

#include <string>
#include <vector>

#include "tests/rtmp/nginx_server.h"
#include "tests/support/child_process.h"
#include "tests/support/server_folder.h"

class NetRig {
 public:
  // Makes the namespace and the link; ok() tells whether it worked, error() why not.
  NetRig();
  ~NetRig();
  NetRig(const NetRig&) = delete;
  NetRig& operator=(const NetRig&) = delete;

  // Why no rig can be made on this machine (not root, a program missing, namespaces refused), or
  // empty when one can. Checked once per process.
  static std::string Unavailable();

  bool ok() const { return ok_; }
  // The last failure: the command and what it printed.
  const std::string& error() const { return error_; }

  const std::string& name() const { return name_; }
  const std::string& host_address() const { return host_address_; }
  const std::string& peer_address() const { return peer_address_; }
  const std::string& host_interface() const { return host_interface_; }
  // Runs a program in the namespace when put before its command line ("ip netns exec NAME").
  std::vector<std::string> CommandPrefix() const;

  // Starts |server| in the namespace, listening on peer_address(). False when it did not start
  // (server->error_log() tells why).
  bool StartNginx(NginxServer* server) {
    server->RunIn(CommandPrefix(), peer_address_);
    return server->Start();
  }

  // Limits the data direction to |kbit| kilobits per second (1000 bits), 8 to 1000000.
  bool SetRate(int kbit);
  bool ClearRate();
  bool SetBlackhole(bool on);
  // Drops |percent| (0 to 100, to 0.01) of the data direction's packets at random; 0 ends it.
  bool SetLoss(double percent);
  // Holds each packet of the data direction |delay_ms| (0 to 10000); 0 ends it. A change starts
  // a new helper before the old one lets its held packets go, so no packet is lost.
  bool SetDelay(int delay_ms);

  // A socket of |domain| and |type| (socket(2)) made in the namespace, so that it binds and
  // listens there; -1 on failure. The caller owns it.
  int SocketInNamespace(int domain, int type) const;

 private:
  // Runs |command| and waits (bounded) for its end; false, with error_ set, when it failed.
  bool Run(const std::vector<std::string>& command);
  bool RunInNamespace(std::vector<std::string> command);
  // Writes the namespace's nft table from blackhole_ and loss_percent_.
  bool ApplyFilter();
  bool StartDelayHelper(int delay_ms, int queue);
  // Sends the data direction to NFQUEUE |queue|, or nowhere when it is -1.
  bool PointQueueAt(int queue);
  void Remove();

  bool ok_ = false;
  std::string error_;
  std::string name_;
  std::string host_interface_;
  std::string peer_interface_;
  std::string host_address_;
  std::string peer_address_;
  ServerFolder folder_{"velmora_rig", "VELMORA_KEEP_RIG"};
  bool blackhole_ = false;
  double loss_percent_ = 0;
  int rate_kbit_ = 0;
  int delay_ms_ = 0;
  int queue_ = -1;                 // the NFQUEUE number the data direction goes to; -1: none
  ChildProcess delay_helpers_[2];  // the helper serving each queue number
};

#endif  // TESTS_SUPPORT_NET_RIG_H_
