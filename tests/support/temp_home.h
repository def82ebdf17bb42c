#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvel::testing {

// A fresh, empty home folder for one test: HOME points at it and XDG_DATA_HOME is unset for
// the object's lifetime, then both are restored and the folder is removed.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Where the program keeps its data under this home on Linux.
  std::filesystem::path data_dir() const { return path_ / ".local" / "share" / "korvel"; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_xdg_data_home_;
};

// Whole content of a file; fails the test when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace korvel::testing
