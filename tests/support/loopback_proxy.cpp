/*
 * Accepts clients one after another on a background thread, reads one request head per connection,
 * logs it, and then refuses it, asks for credentials, opens a tunnel or forwards it. The listener
 * is bound and listening before the thread starts, so clients can connect as soon as the
 * constructor returns. The log and the two answer settings are shared with the test's thread under
 * mutex_, while hosts_ and port_ no longer change once the thread runs. Waits for input are polls
 * of a tenth of a second that recheck stopping_, which lets the destructor join the thread.
 */
#include "support/loopback_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

namespace korvel::testing {
namespace {

// One send may take only part of the data, so the loop goes on with what is left. MSG_NOSIGNAL
// turns a write to a closed connection into an error, where SIGPIPE would end the whole test
// process; the rest is then dropped without telling the caller.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void answer(int client, const std::string& status_line, const std::string& headers = "") {
  send_all(client, "HTTP/1.1 " + status_line + "\r\n" + headers +
                       "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

bool is_proxy_header(const std::string& name) {
  return ::strcasecmp(name.c_str(), "Proxy-Connection") == 0 ||
         ::strcasecmp(name.c_str(), "Proxy-Authorization") == 0;
}

// "http://host:port/path" -> ("host:port", "/path").
std::pair<std::string, std::string> split_absolute_url(const std::string& url) {
  constexpr std::string_view kScheme = "http://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) {
    return {};
  }
  const auto path = url.find('/', kScheme.size());
  if (path == std::string::npos) {
    return {url.substr(kScheme.size()), "/"};
  }
  return {url.substr(kScheme.size(), path - kScheme.size()), url.substr(path)};
}

}  // namespace

LoopbackProxy::LoopbackProxy(std::map<std::string, std::string> hosts) : hosts_(std::move(hosts)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener_, 16) != 0) {
    const int saved = errno;
    if (listener_ >= 0) {
      ::close(listener_);
    }
    throw std::system_error(saved, std::generic_category(), "loopback proxy");
  }
  port_ = ntohs(address.sin_port);
  // Started last: had a check above thrown with the thread running, destroying the unjoined
  // thread_ would end the process.
  thread_ = std::thread([this] { serve(); });
}

LoopbackProxy::~LoopbackProxy() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void LoopbackProxy::refuse() {
  std::lock_guard lock(mutex_);
  refusing_ = true;
}

void LoopbackProxy::require_authorization(std::string value) {
  std::lock_guard lock(mutex_);
  // An empty value turns the check off.
  required_authorization_ = std::move(value);
}

std::string LoopbackProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<ProxiedRequest> LoopbackProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Short polls, so that the destructor's stop is seen within a tenth of a second.
bool LoopbackProxy::wait_readable(int fd) const {
  while (!stopping_) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 100);
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
  return false;
}

void LoopbackProxy::serve() {
  // An open tunnel holds this loop, and later clients wait in the listen backlog until it ends.
  while (wait_readable(listener_)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      serve_connection(client);
      ::close(client);
    }
  }
}

void LoopbackProxy::serve_connection(int client) {
  std::string received;
  std::size_t head_end = std::string::npos;
  // The head may come in pieces, so all bytes so far are searched again; that also finds a blank
  // line split between two reads.
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    char buffer[4096];
    if (!wait_readable(client)) {
      return;
    }
    const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) {
      return;
    }
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ProxiedRequest logged;
  if (!parse_request_head(std::string_view(received).substr(0, head_end), logged.request)) {
    answer(client, "400 Bad Request");
    return;
  }
  const RecordedRequest request = logged.request;
  std::size_t index = 0;
  bool refusing = false;
  std::string required;
  {
    // Logged before the answer, so a client that has its answer finds its request in requests(),
    // refused or not. The index stays good because entries are only appended, while a reference
    // could dangle once the vector grows. The settings are copied to keep network calls outside
    // the lock.
    std::lock_guard lock(mutex_);
    index = requests_.size();
    requests_.push_back(logged);
    refusing = refusing_;
    required = required_authorization_;
  }
  if (refusing) {
    answer(client, "403 Forbidden");
  } else if (!required.empty() && request.header("Proxy-Authorization") != required) {
    // The challenge names the scheme, so that a client that waits to be asked sends its
    // credentials on the next try.
    answer(client, "407 Proxy Authentication Required",
           "Proxy-Authenticate: Basic realm=\"proxy\"\r\n");
  } else if (request.method == "CONNECT") {
    tunnel(client, request.target, index);
  } else {
    // Body bytes that arrived with the head sit after the four bytes of the blank line and must be
    // sent on here; relay() passes only what is still to come.
    forward(client, request, received.substr(head_end + 4));
  }
}

int LoopbackProxy::connect_to(const std::string& authority) const {
  const auto colon = authority.rfind(':');
  const auto host = hosts_.find(authority.substr(0, colon));
  if (colon == std::string::npos || host == hosts_.end()) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(authority.substr(colon + 1))));
  if (::inet_pton(AF_INET, host->second.c_str(), &address.sin_addr) != 1) {
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void LoopbackProxy::forward(int client, const RecordedRequest& request, const std::string& rest) {
  const auto [authority, path] = split_absolute_url(request.target);
  const int server = connect_to(authority);
  if (server < 0) {
    answer(client, "502 Bad Gateway");
    return;
  }
  std::string head = request.method + " " + path + " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers) {
    if (!is_proxy_header(name)) {
      head += name + ": " + value + "\r\n";
    }
  }
  send_all(server, head + "\r\n" + rest);
  // The rest of the body, then the answer.
  relay(client, server, std::nullopt);
  ::close(server);
}

void LoopbackProxy::tunnel(int client, const std::string& authority, std::size_t index) {
  const int server = connect_to(authority);
  if (server < 0) {
    answer(client, "502 Bad Gateway");
    return;
  }
  send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  relay(client, server, index);
  ::close(server);
}

void LoopbackProxy::relay(int client, int server, std::optional<std::size_t> index) {
  constexpr std::size_t kStartBytes = 16;
  pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  char buffer[4096];
  while (!stopping_) {
    if (::poll(both, 2, 100) <= 0) {
      continue;
    }
    // Any event counts, so a hangup also leads to the recv() that ends the loop. The server goes
    // first when both are ready, so that answer bytes already waiting are passed on before the
    // client's close ends the relay.
    const int from = (both[1].revents != 0) ? server : client;
    const ssize_t got = ::recv(from, buffer, sizeof(buffer), 0);
    if (got <= 0) {
      return;
    }
    const std::string_view data(buffer, static_cast<std::size_t>(got));
    if (from == client && index) {
      std::lock_guard lock(mutex_);
      std::string& start = requests_[*index].tunnel_start;
      // Fills up to 16 bytes across reads: with 10 there, a read of 20 adds 6, and a full start
      // takes none.
      start.append(data.substr(0, kStartBytes - std::min(kStartBytes, start.size())));
    }
    send_all(from == server ? client : server, data);
  }
}

}  // namespace korvel::testing
