/*
 * Plays a scripted HTTP server on a background thread, which reads one request per connection,
 * records it and replies according to the Answer in force at that moment. Tests change that
 * Answer, the hold prefix and the log from their own thread, so these are shared under mutex_. A
 * connection is closed after its reply, unless the request is held or never answered; then its
 * descriptor is stored for release_held() or the destructor to close. Every wait also watches a
 * pipe that the destructor writes to, so shutdown needs no timeout. RefusingPort uses the same
 * binding helper without ever listening.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>

namespace korvel::testing {
namespace {

// Call it before anything else can change errno; callers that clean up first save and restore the
// value.
[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A TCP socket bound to 127.0.0.1 on `port`, or on a port the system picks for 0; returns the
// socket and the port.
std::pair<int, std::uint16_t> bind_loopback(std::uint16_t port = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw_errno("socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof(address);
  // A fixed port must be free again at once for the next test, despite closed connections
  // lingering in TIME_WAIT.
  const int reuse = 1;
  if (port != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  }
  // With port 0 the system chooses during bind(), and getsockname() fills in the real number that
  // is returned below.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    throw_errno("bind");
  }
  return {fd, ntohs(address.sin_port)};
}

std::string loopback_url(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

// Strips spaces and tabs only, the optional whitespace allowed around a header value.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Repeats after partial sends and interruptions. MSG_NOSIGNAL makes a vanished client an error
// here instead of a SIGPIPE that would end the process.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return;  // the client has gone; nothing more to tell it
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Parses the request line and header lines of `head` (without the blank line) into `request`.
bool parse_head(std::string_view head, RecordedRequest& request) {
  const auto line_end = head.find("\r\n");
  // Without any header line line_end is npos, and substr() then takes the whole head as the
  // request line.
  const std::string_view request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  // If the first space is missing, first_space + 1 wraps to 0 and the second search fails as well,
  // so both are safe to compare here.
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return false;
  }
  request.method = request_line.substr(0, first_space);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4:
  // "/a". The version is not checked.
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const auto colon = line.find(':');
    // One line without a colon rejects the whole head, though request may already be partly
    // filled.
    if (colon == std::string_view::npos) {
      return false;
    }
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  }
  return true;
}

}  // namespace

bool parse_request_head(std::string_view head, RecordedRequest& request) {
  return parse_head(head, request);
}

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) {
      return value;
    }
  }
  return "";
}

LoopbackServer::LoopbackServer() : LoopbackServer(0) {}

LoopbackServer::LoopbackServer(std::uint16_t port) {
  std::tie(listener_, port_) = bind_loopback(port);
  int wake[2];
  // The destructor does not run when the constructor throws, so the listener has to be closed
  // here, with errno kept across the close.
  if (::listen(listener_, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(listener_);
    errno = saved;
    throw_errno("listen");
  }
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  // Started last, because the thread uses the listener and the pipe's read end straight away.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // The pipe stays readable from now on, so every wait of the server thread ends.
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(wake_write_, &byte, 1);
  // Once the thread has ended, the held connections can be read without a lock, and no wait is
  // left on the descriptors closed below.
  thread_.join();
  for (int connection : held_connections_) {
    ::close(connection);
  }
  for (const HeldRequest& held : held_for_release_) {
    ::close(held.connection);
  }
  ::close(listener_);
  ::close(wake_read_);
  ::close(wake_write_);
}

void LoopbackServer::answer(int status, std::string reason, std::string body,
                            std::string content_type) {
  set_answer({Mode::kAnswer, status, std::move(reason), std::move(body), std::move(content_type)});
}

void LoopbackServer::never_answer() {
  set_answer({Mode::kNeverAnswer, 0, "", ""});
}

void LoopbackServer::answer_then_cut(int status, std::string reason, std::string partial_body) {
  set_answer({Mode::kCut, status, std::move(reason), std::move(partial_body)});
}

void LoopbackServer::answer_endlessly(int status, std::string reason, std::string piece,
                                      Endless part) {
  set_answer({part == Endless::kBody ? Mode::kEndlessBody : Mode::kEndlessHeaders, status,
              std::move(reason), std::move(piece)});
}

void LoopbackServer::hold(std::string target_prefix) {
  // Replaces an earlier prefix; requests already held stay held. An empty prefix matches every
  // target.
  std::lock_guard lock(mutex_);
  hold_prefix_ = std::move(target_prefix);
}

std::size_t LoopbackServer::release_held() {
  std::vector<HeldRequest> held;
  Answer answer;
  {
    // Takes the held requests, ends the holding and copies the answer in one step, then sends
    // outside the lock, so that a slow client cannot block the server thread or other callers.
    std::lock_guard lock(mutex_);
    hold_prefix_.reset();
    held.swap(held_for_release_);
    answer = answer_;
    for (const HeldRequest& request : held) {
      // Recorded before the bytes go out, so a client that has its answer finds the status in the
      // log. A cut answer counts as 0, since it is not sent in full.
      requests_[request.request_index].answered_status =
          answer.mode == Mode::kAnswer ? answer.status : 0;
    }
  }
  for (const HeldRequest& request : held) {
    // In the remaining modes the connection is closed without a reply.
    if (answer.mode == Mode::kAnswer || answer.mode == Mode::kCut) {
      send_answer(request.connection, answer);
    }
    ::close(request.connection);
  }
  return held.size();
}

std::size_t LoopbackServer::endless_bytes_sent() const {
  std::lock_guard lock(mutex_);
  return endless_bytes_sent_;
}

void LoopbackServer::set_answer(Answer answer) {
  // Applies to requests recorded from now on; one already being answered works with its own copy.
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::string LoopbackServer::base_url() const {
  return loopback_url(port_);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackServer::wait_for_requests(
    std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // After the limit the list may hold fewer than count requests, so callers must check its size.
  recorded_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  return requests_;
}

bool LoopbackServer::wait_readable(int fd) const {
  return wait_for(fd, POLLIN);
}

bool LoopbackServer::wait_writable(int fd) const {
  return wait_for(fd, POLLOUT);
}

bool LoopbackServer::wait_for(int fd, short events) const {
  // The pipe is polled next to the descriptor with no timeout, so a wait ends only through
  // activity, an error or shutdown.
  pollfd fds[2] = {{fd, events, 0}, {wake_read_, POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // Shutdown is tested first and wins even when the descriptor is ready too.
    if (ready < 0 || fds[1].revents != 0) {
      return false;
    }
    // Includes hang-ups and errors, which the following recv or send reports.
    if (fds[0].revents != 0) {
      return true;
    }
  }
}

void LoopbackServer::serve() {
  while (wait_readable(listener_)) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      // Hands over the descriptor: serve_connection() closes it or stores it for a later close.
      serve_connection(connection);
    }
  }
}

bool LoopbackServer::read_request(int connection, RecordedRequest& request) const {
  std::string received;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  while (true) {
    // The head is searched for until it is found and parsed just once; later rounds only wait for
    // the body.
    if (head_end == std::string::npos) {
      head_end = received.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        if (!parse_head(std::string_view(received).substr(0, head_end), request)) {
          return false;
        }
        const std::string length = request.header("Content-Length");
        body_length = length.empty() ? 0 : std::stoul(length);
      }
    }
    // The 4 is the blank line's "\r\n\r\n": with head_end at 50 and a length of 5, 59 bytes are
    // needed. Without Content-Length the body is empty.
    if (head_end != std::string::npos && received.size() >= head_end + 4 + body_length) {
      request.body = received.substr(head_end + 4, body_length);
      return true;
    }
    if (!wait_readable(connection)) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;  // closed before the request was complete
    }
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

void LoopbackServer::serve_connection(int connection) {
  RecordedRequest request;
  if (!read_request(connection, request)) {
    ::close(connection);
    return;
  }
  Answer answer;
  bool held = false;
  {
    // Choosing the answer, testing the prefix and storing the held connection happen under one
    // lock. Otherwise release_held() could run in between and miss a request that is then held
    // with nobody to release it.
    std::lock_guard lock(mutex_);
    answer = answer_;
    held = hold_prefix_ && request.target.starts_with(*hold_prefix_);
    request.answered_status = !held && answer.mode == Mode::kAnswer ? answer.status : 0;
    // The request is moved away here and must not be used afterwards; its index stays valid
    // because the list only grows.
    requests_.push_back(std::move(request));
    if (held) {
      held_for_release_.push_back({connection, requests_.size() - 1});
    }
  }
  // Comes before the reply is sent, so wait_for_requests() can return while the client is still
  // waiting.
  recorded_.notify_all();
  // The connection now belongs to release_held(), which may already have closed it on another
  // thread.
  if (held) {
    return;
  }

  if (answer.mode == Mode::kNeverAnswer) {
    held_connections_.push_back(connection);
    return;
  }
  const std::string status_line =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
  if (answer.mode == Mode::kEndlessBody) {
    std::ostringstream chunk;
    // A chunk is its size in hex, then the data: a piece of 26 bytes is sent as "1a", CRLF, the
    // piece, CRLF. The piece must not be empty, because a chunk of size 0 ends the body.
    chunk << std::hex << answer.body.size() << "\r\n" << answer.body << "\r\n";
    stream_endlessly(connection,
                     status_line + "Connection: close\r\nContent-Type: " + answer.content_type +
                         "\r\nTransfer-Encoding: chunked\r\n\r\n",
                     chunk.str());
    ::close(connection);
    return;
  }
  if (answer.mode == Mode::kEndlessHeaders) {
    // The blank line that would end the headers is never sent, so the client keeps reading header
    // lines.
    stream_endlessly(connection, status_line, "X-Filler: " + answer.body + "\r\n");
    ::close(connection);
    return;
  }
  send_answer(connection, answer);
  ::close(connection);
}

void LoopbackServer::send_answer(int connection, const Answer& answer) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason +
                     "\r\nConnection: close\r\n";
  // These statuses carry no body and must not announce one.
  if (answer.status != 204 && answer.status != 304) {
    // A cut answer announces 100 bytes more than it sends: "abc" is announced as 103, so the close
    // reaches the client in the middle of the body.
    const std::size_t announced = answer.body.size() + (answer.mode == Mode::kCut ? 100 : 0);
    head += "Content-Type: " + answer.content_type +
            "\r\nContent-Length: " + std::to_string(announced) + "\r\n";
  }
  head += "\r\n";
  send_all(connection, head + answer.body);
}

void LoopbackServer::stream_endlessly(int connection, const std::string& head,
                                      const std::string& piece) {
  send_all(connection, head);
  // Non-blocking from here, so that a client that stops reading cannot hold the server's
  // shutdown.
  ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) | O_NONBLOCK);
  // A view into piece, which has to outlive the loop; it marks what is still unsent of the current
  // copy.
  std::string_view left = piece;
  while (wait_writable(connection)) {
    const ssize_t sent = ::send(connection, left.data(), left.size(), MSG_NOSIGNAL);
    // The socket can still refuse data after poll() reported it writable; waiting again is enough.
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (sent <= 0) {
      return;  // the client has closed the connection
    }
    {
      std::lock_guard lock(mutex_);
      endless_bytes_sent_ += static_cast<std::size_t>(sent);
    }
    // A partial send continues where it stopped, so chunks and header lines stay whole on the
    // wire.
    left.remove_prefix(static_cast<std::size_t>(sent));
    if (left.empty()) {
      left = piece;
    }
  }
}

RefusingPort::RefusingPort() {
  // Binding without listen() is what makes the system refuse connections to this port.
  std::tie(socket_, port_) = bind_loopback();
}

RefusingPort::~RefusingPort() {
  ::close(socket_);
}

std::string RefusingPort::base_url() const {
  return loopback_url(port_);
}

}  // namespace korvel::testing
