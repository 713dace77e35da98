#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testnet {
namespace {

// A non-blocking socket of the type bound to 127.0.0.1 at a free port; -1 when that failed.
int BoundSocket(int type, uint16_t& port) {
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && listen(fd, 16) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener()
    : udp_(BoundSocket(SOCK_DGRAM, udp_port_)), tcp_(BoundSocket(SOCK_STREAM, tcp_port_)) {}

LoopbackListener::~LoopbackListener() {
  if (udp_ >= 0) close(udp_);
  if (tcp_ >= 0) close(tcp_);
}

int LoopbackListener::Datagrams() {
  char buffer[2048];
  while (udp_ >= 0 && recv(udp_, buffer, sizeof buffer, 0) >= 0) ++datagrams_;
  return datagrams_;
}

int LoopbackListener::Connections() {
  for (int fd; tcp_ >= 0 && (fd = accept(tcp_, nullptr, nullptr)) >= 0; close(fd)) ++connections_;
  return connections_;
}

}  // namespace testnet
