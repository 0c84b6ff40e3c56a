// Copyright the Velmora authors.
// delay_queue QUEUE DELAY_MS: the link rig's delay (net_rig.h). Holds every packet the kernel
// queues to NFQUEUE number QUEUE for DELAY_MS milliseconds, then accepts it, in arrival order, as
// a long link would. Prints "ready" on its standard output once it holds the queue. On SIGTERM or
// SIGINT, or when the program that started it is gone, it accepts whatever it still holds and
// ends, so that stopping it loses no packet. Test use only; never installed.

#include <arpa/inet.h>
#include <errno.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

using Clock = std::chrono::steady_clock;

struct Held {
  uint32_t id;
  Clock::time_point due;
};

struct State {
  std::chrono::milliseconds delay{0};
  std::deque<Held> held;
};

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) {
  g_stop = 1;
}

int OnPacket(nfq_q_handle*, nfgenmsg*, nfq_data* data, void* user) {
  auto* state = static_cast<State*>(user);
  const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
  if (header)
    state->held.push_back({ntohl(header->packet_id), Clock::now() + state->delay});
  return 0;
}

// A whole decimal number from |low| to |high|, or -1.
long Number(const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
    return -1;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const long queue = argc == 3 ? Number(argv[1], 0, 65535) : -1;
  const long delay_ms = argc == 3 ? Number(argv[2], 0, 60000) : -1;
  if (queue < 0 || delay_ms < 0) {
    std::fprintf(stderr, "usage: delay_queue QUEUE(0-65535) DELAY_MS(0-60000)\n");
    return 2;
  }
  const pid_t parent = getppid();
  struct sigaction action {};
  action.sa_handler = OnSignal;  // no SA_RESTART: poll returns at once
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  State state;
  state.delay = std::chrono::milliseconds(delay_ms);
  nfq_handle* handle = nfq_open();
  if (!handle) {
    std::perror("delay_queue: nfq_open");
    return 1;
  }
  nfq_q_handle* queue_handle =
      nfq_create_queue(handle, static_cast<uint16_t>(queue), &OnPacket, &state);
  if (!queue_handle || nfq_set_mode(queue_handle, NFQNL_COPY_META, 0) < 0) {
    std::perror("delay_queue: nfq_create_queue");
    nfq_close(handle);
    return 1;
  }
  // Room for 200 ms at gigabit rates; large segments are passed whole rather than split.
  nfq_set_queue_maxlen(queue_handle, 65536);
  nfq_set_queue_flags(queue_handle, NFQA_CFG_F_GSO, NFQA_CFG_F_GSO);
  nfnl_rcvbufsiz(nfq_nfnlh(handle), 16 << 20);
  const int fd = nfq_fd(handle);
  const int on = 1;
  setsockopt(fd, SOL_NETLINK, NETLINK_NO_ENOBUFS, &on, sizeof(on));
  std::printf("ready\n");
  std::fflush(stdout);

  alignas(8) static char buffer[1 << 16];
  while (!g_stop && getppid() == parent) {
    int wait_ms = 100;  // also how soon the parent's end is noticed
    if (!state.held.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          state.held.front().due - Clock::now());
      wait_ms = static_cast<int>(std::max<long>(0, std::min<long>(wait_ms, left.count() + 1)));
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) > 0) {
      for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got <= 0)
          break;
        nfq_handle_packet(handle, buffer, static_cast<int>(got));
      }
    }
    const auto now = Clock::now();
    while (!state.held.empty() && state.held.front().due <= now) {
      nfq_set_verdict(queue_handle, state.held.front().id, NF_ACCEPT, 0, nullptr);
      state.held.pop_front();
    }
  }
  for (const Held& packet : state.held)
    nfq_set_verdict(queue_handle, packet.id, NF_ACCEPT, 0, nullptr);
  nfq_destroy_queue(queue_handle);
  nfq_close(handle);
  return 0;
}
