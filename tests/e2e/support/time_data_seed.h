#pragma once

#include <functional>
#include <string>

#include "app/application.h"

namespace korvel::testing {

// An `AppHarness` adjustment that stores `content` as time_data.json in the temporary home
// before the application starts, so the page finds it at its first load.
std::function<void(ApplicationSettings&)> seed_time_data(std::string content);

}  // namespace korvel::testing
