#pragma once

#include <functional>
#include <string>

namespace korvel::testing {

// Signal dispositions belong to the whole process, so a case that changes them runs in a child
// of its own. `body` returns what went wrong, empty when nothing did; the child's death by a
// signal is reported too.
std::string in_a_child_process(const std::function<std::string()>& body);

}  // namespace korvel::testing
