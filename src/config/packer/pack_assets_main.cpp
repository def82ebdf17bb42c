// korvel_pack_assets: packs the built page folder into a C++ source file that defines the
// program's embedded asset table.
//
//   korvel_pack_assets --input DIR --output FILE [--common-digest-file FILE]...

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "config/packer/asset_packer.h"
#include "config/packer/asset_source_writer.h"

namespace {

constexpr char kUsage[] =
    "usage: korvel_pack_assets --input DIR --output FILE [--common-digest-file FILE]...\n";

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "korvel_pack_assets: %s\n", message.c_str());
  return 1;
}

}  // namespace

// A repeated --input or --output replaces the earlier value, while each --common-digest-file is
// added to the list in order.
int main(int argc, char** argv) {
  std::filesystem::path input;
  std::filesystem::path output;
  std::vector<std::filesystem::path> common_digest_files;
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    // Each option takes a value, so this is tested before the name is: an unknown option in last
    // place is reported as missing its value.
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return fail("missing value after " + std::string(option));
    }
    // Steps past the value whatever it looks like, so "--input --output" takes "--output" as the
    // input folder.
    std::string_view value = argv[++i];
    if (option == "--input") {
      input = value;
    } else if (option == "--output") {
      output = value;
    } else if (option == "--common-digest-file") {
      common_digest_files.emplace_back(value);
    } else {
      std::fputs(kUsage, stderr);
      return fail("unknown option " + std::string(option));
    }
  }
  if (input.empty() || output.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }

  // Packing finishes before the output is touched, so a failure here leaves an earlier output file
  // as it was.
  korvel::Result<korvel::PackedAssets> packed = korvel::pack_folder(input, common_digest_files);
  if (!packed) {
    return fail(packed.error());
  }
  std::error_code error;
  // A bare name such as "assets.cpp" has an empty parent path, which create_directories would
  // report as an error, so "." stands in. A folder that already exists is no error.
  std::filesystem::create_directories(output.parent_path().empty() ? "." : output.parent_path(),
                                      error);
  if (error) {
    return fail("Cannot create the folder of " + output.string() + ": " + error.message());
  }
  korvel::Status written =
      korvel::write_file_atomically(output, korvel::asset_table_source(*packed));
  if (!written) {
    return fail("Cannot write " + output.string() + ": " + written.error());
  }

  std::size_t original = 0;
  std::size_t compressed = 0;
  for (const auto& file : packed->files) {
    original += file.original_size;
    compressed += file.compressed.size();
  }
  std::printf("korvel_pack_assets: %zu files, %zu bytes (%zu compressed) into %s\n",
              packed->files.size(), original, compressed, output.c_str());
  return 0;
}
