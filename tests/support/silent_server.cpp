/*
 * Opens a TCP socket on loopback and, for the stalling kind, runs a thread that accepts
 * connections and keeps their descriptors. The destructor stops and joins that thread before it
 * closes anything the thread uses.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::testing {

SilentServer::SilentServer(Kind kind) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed port lets bind pick a free one, and getsockname writes it back into address for
  // port_.
  const bool bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                     (kind == Kind::kRefuses || ::listen(fd_, 64) == 0);
  if (!bound) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  if (kind == Kind::kStalls) {
    holder_ = std::thread([this] { hold_connections(); });
  }
}

SilentServer::~SilentServer() {
  stopping_ = true;
  if (holder_.joinable()) {
    holder_.join();
  }
  for (int connection : held_) {
    ::close(connection);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::string SilentServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void SilentServer::hold_connections() {
  while (!stopping_) {
    pollfd ready{fd_, POLLIN, 0};
    // The 100 ms limit brings the loop back to stopping_ when nobody connects; with an endless
    // wait the join in the destructor could hang.
    if (::poll(&ready, 1, 100) <= 0) {
      continue;
    }
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      held_.push_back(connection);
      ++accepted_;
    }
  }
}

}  // namespace korvel::testing
