#pragma once

#include <functional>
#include <string_view>

namespace korvel {

// Runs `body` on a new thread that nobody waits for. A thread that cannot be started is a fault
// named after `what`.
void start_detached_thread(std::string_view what, std::function<void()> body);

}  // namespace korvel
