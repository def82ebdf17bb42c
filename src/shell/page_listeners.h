#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The application events that the page of one window listens to. The page names each callback
// by a number of its own (the handler); the shell answers with a listener id that the page hands
// back to stop listening. Everything here belongs to one document: a new document starts empty.
class PageListeners {
 public:
  struct Listener {
    std::int64_t id;
    std::int64_t handler;
  };

  // Registers `handler` for `event` and returns the new listener's id, never reused.
  std::int64_t add(std::string event, std::int64_t handler);
  // Removes the listener `id`; an unknown id is ignored, as the page may stop listening twice.
  void remove(std::int64_t id);
  // Forgets every listener, when the document that registered them has gone.
  void clear() { listeners_.clear(); }

  // The listeners of `event`, oldest first.
  std::vector<Listener> of_event(std::string_view event) const;

 private:
  struct Entry {
    std::string event;
    Listener listener;
  };
  std::vector<Entry> listeners_;
  std::int64_t next_id_ = 1;
};

// The text that carries one event to one listener of the page:
// {"event","id","handler","payload"} as JSON, `payload_json` spliced in unchanged.
std::string page_event_detail(std::string_view event, const PageListeners::Listener& listener,
                              std::string_view payload_json);

}  // namespace korvel
