#include "platform_client/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "platform_client/tls_library.h"

namespace korvel {
namespace {

// libcurl's global set-up is not thread-safe and must run once before any handle exists; a
// function-local static gives exactly that.
CURLcode ensure_curl_initialised() {
  static const CURLcode code =
      (init_tls_library_without_exit_handler(), curl_global_init(CURL_GLOBAL_DEFAULT));
  return code;
}

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Keeps the first `limit` bytes that arrive. Past them the transfer is stopped: a short count
// makes libcurl end it with CURLE_WRITE_ERROR and drop the connection.
struct CappedBuffer {
  std::string* text;
  std::size_t limit;
  bool overflowed = false;
};

// No exception may unwind through libcurl: one ends the transfer as a failed write instead.
std::size_t append_capped(char* data, std::size_t size, std::size_t count, void* target) noexcept {
  auto* buffer = static_cast<CappedBuffer*>(target);
  const std::size_t length = size * count;
  const std::size_t room = buffer->limit - std::min(buffer->limit, buffer->text->size());
  try {
    if (length > room) {
      buffer->text->append(data, room);
      buffer->overflowed = true;
      return 0;
    }
    buffer->text->append(data, length);
    return length;
  } catch (...) {
    return 0;
  }
}

// Header lines are only counted; libcurl itself reads the status and what it needs.
struct HeaderBudget {
  std::size_t left;
  bool exceeded = false;
};

std::size_t count_header_bytes(char*, std::size_t size, std::size_t count, void* target) noexcept {
  auto* budget = static_cast<HeaderBudget*>(target);
  const std::size_t length = size * count;
  if (length > budget->left) {
    budget->exceeded = true;
    return 0;
  }
  budget->left -= length;
  return length;
}

// libcurl sends header lines as given; a line break would smuggle in further headers.
bool is_single_line(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

Result<HeaderList> make_header_list(const std::vector<HttpHeader>& headers) {
  HeaderList list;
  const auto append = [&list](const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) {
      return false;
    }
    if (!list) {
      list.reset(extended);  // afterwards the head stays the same
    }
    return true;
  };
  for (const HttpHeader& header : headers) {
    if (!is_single_line(header.name) || !is_single_line(header.value)) {
      return failure("Invalid value for header " + header.name);
    }
    if (!append(header.name + ": " + header.value)) {
      return failure(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
  }
  // An empty "Expect:" stops libcurl from adding "Expect: 100-continue" to larger bodies, which
  // would add a header and hold the body back until the server answers or a second passes.
  if (!append("Expect:")) {
    return failure(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  return list;
}

// How one request leaves the machine, and the time that is left for it once that was found.
struct Route {
  std::string proxy;  // libcurl's proxy setting; "" for a direct connection
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;
};

// The lookup is asked anew for every request and spends the request's own time, so that a
// resolver that hangs cannot stretch a request beyond its limits.
Result<Route> find_route(const std::string& url, const HttpSettings& settings) {
  using std::chrono::milliseconds;
  Route route{"", settings.connect_timeout, settings.total_timeout};
  if (!settings.proxy) {
    return route;
  }
  const auto started = std::chrono::steady_clock::now();
  Result<std::vector<std::string>> candidates =
      settings.proxy(url, std::min(settings.connect_timeout, settings.total_timeout));
  if (!candidates) {
    return failure("Proxy lookup failed: " + candidates.error());
  }
  KORVEL_ASSIGN_OR_RETURN(route.proxy, usable_proxy(candidates.value(), url));
  const auto spent =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  // libcurl reads a limit of 0 as none at all, so at least a millisecond stays.
  route.total_timeout = std::max(milliseconds(1), settings.total_timeout - spent);
  route.connect_timeout = std::max(milliseconds(1), settings.connect_timeout - spent);
  return route;
}

// Tells the caller once the request's last byte has gone out.
struct RequestSentSignal {
  const std::function<void()>* notify;
  curl_off_t body_size;
  bool sent = false;
};

int report_request_sent(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* signal = static_cast<RequestSentSignal*>(data);
  if (!signal->sent && uploaded >= signal->body_size) {
    signal->sent = true;
    try {
      (*signal->notify)();
    } catch (...) {
      // The caller's bookkeeping never breaks off the exchange.
    }
  }
  return 0;
}

}  // namespace

Result<HttpResponse> http_post(const std::string& url, const std::vector<HttpHeader>& headers,
                               const std::string& body, const HttpSettings& settings) {
  if (const CURLcode code = ensure_curl_initialised(); code != CURLE_OK) {
    return failure(curl_easy_strerror(code));
  }
  Result<HeaderList> header_list = make_header_list(headers);
  if (!header_list) {
    return header_list.failure();
  }
  KORVEL_ASSIGN_OR_RETURN(const Route route, find_route(url, settings));
  // One handle per request, so no connection is carried from one request to the next.
  std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
  if (!handle) {
    return failure(curl_easy_strerror(CURLE_FAILED_INIT));
  }
  CURL* curl = handle.get();
  char error_buffer[CURL_ERROR_SIZE] = "";
  HttpResponse response;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The way out is the lookup's alone: an explicit proxy (empty for none) keeps libcurl from
  // reading the proxy variables, and an explicit empty exception list from reading no_proxy.
  curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  // Otherwise libcurl times name lookups with SIGALRM, which is unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(route.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(route.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.value().get());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  CappedBuffer body_buffer{&response.body, settings.max_body_bytes};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_capped);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body_buffer);
  HeaderBudget header_budget{settings.max_header_bytes};
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, count_header_bytes);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &header_budget);

  RequestSentSignal sent_signal{&settings.on_request_sent,
                                std::max<curl_off_t>(1, static_cast<curl_off_t>(body.size()))};
  if (settings.on_request_sent) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, report_request_sent);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sent_signal);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode result = curl_easy_perform(curl);
  if (header_budget.exceeded) {
    return failure("Response headers exceed " + std::to_string(settings.max_header_bytes) +
                   " bytes");
  }
  const std::string error_text =
      error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  if (response.status == 0) {
    return failure(result != CURLE_OK ? error_text : "No HTTP response received");
  }
  // The stop at the cap is the client's own doing, not a broken transfer.
  if (result != CURLE_OK && !body_buffer.overflowed) {
    response.body_complete = false;
    response.error = error_text;
  }
  return response;
}

}  // namespace korvel
