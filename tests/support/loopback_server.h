#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace korvel::testing {

// One request exactly as it arrived on the wire.
struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;         // the bytes announced by Content-Length
  int answered_status = 0;  // the status sent back in full; 0 when none was

  // The value of the first header with this name (case-insensitive), or "" without one.
  std::string header(const std::string& name) const;
};

// Parses the request line and header lines of `head` (without the blank line that ends it).
bool parse_request_head(std::string_view head, RecordedRequest& request);

// A small HTTP/1.1 server on 127.0.0.1 and a free port, serving one connection at a time on a
// thread of its own. It records every request and answers as last configured; each connection
// carries one request and is closed after the answer.
class LoopbackServer {
 public:
  LoopbackServer();  // answers 200 OK with an empty body until told otherwise
  // On a fixed port, for a page built with a loopback base URL; throws when it is taken.
  explicit LoopbackServer(std::uint16_t port);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "HTTP/1.1 {status} {reason}", then `body` in full.
  void answer(int status, std::string reason, std::string body,
              std::string content_type = "text/plain");
  // Reads each request and never answers; its connection stays open until the server goes.
  void never_answer();
  // Sends the status and headers announcing more body than `partial_body`, sends that, then
  // closes the connection.
  void answer_then_cut(int status, std::string reason, std::string partial_body);
  // What never ends in an endless answer.
  enum class Endless { kBody, kHeaders };
  // Sends the status, then `piece` again and again, as chunks of a chunked body or as the
  // value of one header line after another, until the client closes the connection or the
  // server goes.
  void answer_endlessly(int status, std::string reason, std::string piece,
                        Endless part = Endless::kBody);
  // Bytes of endless answers written to connections so far (some may still sit in the
  // system's buffers when the client stopped reading).
  std::size_t endless_bytes_sent() const;

  // From now on, requests whose target starts with `target_prefix` are recorded and kept open
  // without an answer (their answered_status stays 0) while other requests are served as usual,
  // until release_held().
  void hold(std::string target_prefix);
  // Answers every held request as answer() last configured, closes its connection and stops
  // holding. Returns how many requests it answered.
  std::size_t release_held();

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:{port}"

  std::vector<RecordedRequest> requests() const;
  // Waits until `count` requests have been recorded or `limit` has passed; returns them all.
  std::vector<RecordedRequest> wait_for_requests(
      std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  enum class Mode { kAnswer, kNeverAnswer, kCut, kEndlessBody, kEndlessHeaders };
  struct Answer {
    Mode mode = Mode::kAnswer;
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::string content_type = "text/plain";
  };

  void serve();
  void serve_connection(int connection);
  // Waits until `fd` is readable; false once the server is shutting down.
  bool wait_readable(int fd) const;
  // The same for writing.
  bool wait_writable(int fd) const;
  bool wait_for(int fd, short events) const;
  // Writes `head`, then `piece` again and again until the connection or the server goes.
  void stream_endlessly(int connection, const std::string& head, const std::string& piece);
  bool read_request(int connection, RecordedRequest& request) const;
  void set_answer(Answer answer);
  // A plain answer as configured by answer() or answer_then_cut().
  static void send_answer(int connection, const Answer& answer);

  int listener_ = -1;
  int wake_read_ = -1;  // readable once the destructor asks the thread to stop
  int wake_write_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> held_connections_;  // server thread only

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  Answer answer_;
  std::vector<RecordedRequest> requests_;
  std::size_t endless_bytes_sent_ = 0;
  std::optional<std::string> hold_prefix_;
  struct HeldRequest {
    int connection;
    std::size_t request_index;  // in requests_
  };
  std::vector<HeldRequest> held_for_release_;

  std::thread thread_;
};

// A loopback port on which connections are refused: bound for the object's lifetime, so that no
// one else can take it, but never listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace korvel::testing
