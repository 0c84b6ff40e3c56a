// Copyright the Velmora authors.

#include "engine/output/link_sample.h"

// The kernel's own declaration of tcp_info: the C library's is older and lacks the fields below.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

bool QueryTcpLink(int fd, int64_t bytes_written, LinkSample* sample) {
  if (fd < 0 || !sample)
    return false;
  tcp_info info;
  std::memset(&info, 0, sizeof(info));
  socklen_t length = sizeof(info);
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
    return false;
  LinkSample out;
  out.bytes_written = bytes_written;
  out.rtt_ms = static_cast<int32_t>(info.tcpi_rtt / 1000);
  // The structure grew over the kernel's versions: a field is read only when it was filled in.
  const auto filled = [length](size_t offset, size_t size) { return length >= offset + size; };
  if (filled(offsetof(tcp_info, tcpi_bytes_acked), sizeof(info.tcpi_bytes_acked)))
    // The count includes the one sequence number of the connection's SYN, which is no data.
    out.bytes_acked = std::max<int64_t>(0, static_cast<int64_t>(info.tcpi_bytes_acked) - 1);
  if (filled(offsetof(tcp_info, tcpi_notsent_bytes), sizeof(info.tcpi_notsent_bytes)))
    out.unsent_bytes = info.tcpi_notsent_bytes;
  if (filled(offsetof(tcp_info, tcpi_delivery_rate), sizeof(info.tcpi_delivery_rate))) {
    out.delivery_rate_bps = static_cast<int64_t>(info.tcpi_delivery_rate) * 8;
    out.app_limited = info.tcpi_delivery_rate_app_limited != 0;
  }
  int queued = 0;
  if (ioctl(fd, SIOCOUTQ, &queued) == 0 && out.unsent_bytes >= 0)
    out.in_flight_bytes = std::max<int64_t>(0, queued - out.unsent_bytes);
  *sample = out;
  return true;
}
