#pragma once

#include <chrono>
#include <filesystem>

namespace korvel::testing {

// Keeps the learner active for `duration`: the pointer moving over the middle of the screen,
// which the centred (or maximised) window covers.
void move_the_pointer_for(std::chrono::milliseconds duration);

// Whether `file` exists within `limit`.
bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit);

}  // namespace korvel::testing
