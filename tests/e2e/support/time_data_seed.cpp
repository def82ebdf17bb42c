#include "support/time_data_seed.h"

#include <cstdlib>
#include <filesystem>

#include "support/temp_home.h"

namespace korvel::testing {

std::function<void(ApplicationSettings&)> seed_time_data(std::string content) {
  return [content = std::move(content)](ApplicationSettings&) {
    // The harness has already pointed HOME at its temporary folder.
    const std::filesystem::path data_dir =
        std::filesystem::path(std::getenv("HOME")) / ".local" / "share" / "korvel";
    std::filesystem::create_directories(data_dir);
    write_file(data_dir / "time_data.json", content);
  };
}

}  // namespace korvel::testing
