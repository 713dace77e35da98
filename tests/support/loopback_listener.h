// A UDP socket and a TCP listener on 127.0.0.1 at free ports, for tests that show that nothing
// of the program reaches the network: they count what arrived, without waiting for it.
#pragma once

#include <cstdint>

namespace testnet {

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool Ok() const { return udp_ >= 0 && tcp_ >= 0; }
  uint16_t UdpPort() const { return udp_port_; }
  uint16_t TcpPort() const { return tcp_port_; }
  // Datagrams and connections that arrived so far (each call takes in what came since).
  int Datagrams();
  int Connections();

 private:
  uint16_t udp_port_ = 0, tcp_port_ = 0;  // set while the sockets below are made
  int udp_ = -1, tcp_ = -1;
  int datagrams_ = 0, connections_ = 0;
};

}  // namespace testnet
