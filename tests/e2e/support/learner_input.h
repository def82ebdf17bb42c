#pragma once

#include <chrono>
#include <filesystem>

namespace korvel::testing {

// Keeps the learner active for `duration`: the pointer moving over the middle of the screen,
// which the centred (or maximised) window covers.
void move_the_pointer_for(std::chrono::milliseconds duration);

// One move of the pointer there, to the `step`th of the two places it alternates between.
void move_the_pointer_once(int step);

// Whether `file` exists within `limit`.
bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit);

}  // namespace korvel::testing
