/*
 * Makes a throwaway key and certificate with the openssl command, starts `openssl s_server` with
 * them on a loopback port, and returns from the constructor once that port takes connections. If
 * no port is found, the key cannot be made or the server does not answer in time, `program_` is
 * null and ok() says false.
 */
#include "support/self_signed_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace korvel::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port that was free a moment ago; the server takes it right after.
std::uint16_t free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel pick a free port, and getsockname reads back which one; 0 is returned
  // if either call fails.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(probe);
  return port;
}

// A completed TCP connection is enough; no TLS is spoken, so the certificate plays no part.
bool accepts(std::uint16_t port) {
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  const bool connected =
      ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

}  // namespace

SelfSignedServer::SelfSignedServer(const std::filesystem::path& folder) {
  const std::string key = (folder / "site.key").string();
  const std::string certificate = (folder / "site.crt").string();
  // -nodes leaves the key without a passphrase, so nothing stops to ask for one.
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-keyout '" +
      key + "' -out '" + certificate + "' >/dev/null 2>&1";
  port_ = free_port();
  if (port_ == 0 || std::system(make.c_str()) != 0) {
    return;
  }
  program_ = ProgramProcess::spawn(
      {"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port_),
       "-cert", certificate, "-key", key},
      {});
  // A new process may not listen yet, so the port is tried every 20 ms for about 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (program_ && !accepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      program_.reset();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string SelfSignedServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace korvel::testing
