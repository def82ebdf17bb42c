/*
 * Keeps the listeners in one flat list in order of registration, so looking up an event is a
 * linear scan. Matches come back as copies, so a caller may add or remove listeners while it walks
 * them.
 */
#include "shell/page_listeners.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace korvel {

std::int64_t PageListeners::add(std::string event, std::int64_t handler) {
  const std::int64_t id = next_id_++;
  listeners_.push_back({std::move(event), {id, handler}});
  return id;
}

void PageListeners::remove(std::int64_t id) {
  std::erase_if(listeners_, [id](const Entry& entry) { return entry.listener.id == id; });
}

std::vector<PageListeners::Listener> PageListeners::of_event(std::string_view event) const {
  std::vector<Listener> found;
  for (const Entry& entry : listeners_) {
    if (entry.event == event) {
      found.push_back(entry.listener);
    }
  }
  return found;
}

std::string page_event_detail(std::string_view event, const PageListeners::Listener& listener,
                              std::string_view payload_json) {
  // Dumping the name as JSON quotes and escapes it; the replace handler substitutes invalid UTF-8,
  // where the default one would throw.
  const std::string name = nlohmann::json(std::string(event))
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The result parses only if payload_json is itself one complete JSON value.
  return "{\"event\":" + name + ",\"id\":" + std::to_string(listener.id) +
         ",\"handler\":" + std::to_string(listener.handler) +
         ",\"payload\":" + std::string(payload_json) + "}";
}

}  // namespace korvel
