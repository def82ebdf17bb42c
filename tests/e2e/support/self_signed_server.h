#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/program_process.h"

namespace korvel::testing {

// An HTTPS server on 127.0.0.1 whose certificate no one vouches for (the system's `openssl
// s_server` with a key made for the run), as a site with a broken certificate is to the view.
class SelfSignedServer {
 public:
  explicit SelfSignedServer(const std::filesystem::path& folder);

  bool ok() const { return program_ != nullptr; }
  std::string base_url() const;  // "https://127.0.0.1:{port}"

 private:
  std::uint16_t port_ = 0;
  std::unique_ptr<ProgramProcess> program_;
};

}  // namespace korvel::testing
