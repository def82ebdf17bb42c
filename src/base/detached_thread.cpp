/*
 * Starts a thread and lets it go, or aborts.
 */
#include "base/detached_thread.h"

#include <string>
#include <system_error>
#include <thread>

#include "base/fault.h"

namespace korvel {

void start_detached_thread(std::string_view what, std::function<void()> body) {
  try {
    // Destroying a thread still joinable would call std::terminate.
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    fault("cannot start the " + std::string(what) + " thread: " + error.what());
  }
}

}  // namespace korvel
