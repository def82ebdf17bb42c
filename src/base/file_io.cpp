#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace korvel {
namespace {

// Closes a descriptor and removes the temporary file unless the rename has happened.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!renamed_) {
      ::unlink(path_.c_str());
    }
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void mark_renamed() { renamed_ = true; }

 private:
  int fd_;
  std::string path_;
  bool renamed_ = false;
};

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return failure(describe_os_error(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Makes the rename itself durable; a folder that cannot be synced is not worth failing for.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// write_file_atomically names its temporary file ".<name>.XXXXXX"; mkostemp replaces the six
// X with ASCII letters and digits.
constexpr std::string_view kUniqueTemplate = "XXXXXX";

std::string temporary_name_prefix(const std::filesystem::path& path) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict, its bug 105329) about
  // `"." + std::string`.
  std::string prefix = ".";
  prefix += path.filename().string();
  prefix += '.';
  return prefix;
}

bool is_ascii_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_temporary_name_of(std::string_view name, const std::filesystem::path& path) {
  const std::string prefix = temporary_name_prefix(path);
  if (name.size() != prefix.size() + kUniqueTemplate.size() || !name.starts_with(prefix)) {
    return false;
  }
  name.remove_prefix(prefix.size());
  return std::all_of(name.begin(), name.end(), is_ascii_letter_or_digit);
}

std::string too_large(std::optional<std::uintmax_t> size, std::size_t limit) {
  const std::string allowed = "more than the " + std::to_string(limit) + " bytes allowed";
  if (size) {
    return "the file has " + std::to_string(*size) + " bytes, " + allowed;
  }
  return "the file has " + allowed;
}

// Reads `fd` to its end, or until `content` holds one byte more than `limit`.
Status append_until_end_or_past(int fd, std::string& content, std::size_t limit) {
  char buffer[16384];
  while (content.size() <= limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit + 1 - content.size());
    const ssize_t count = ::read(fd, buffer, wanted);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return failure(describe_os_error(errno));
    }
    if (count == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return {};
}

}  // namespace

std::string describe_os_error(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return failure(describe_os_error(errno));
  }
  std::string content;
  const Status read = append_until_end_or_past(fd, content, content.max_size() - 1);
  ::close(fd);
  if (!read) {
    return read.failure();
  }
  return content;
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path,
                                                        std::size_t limit) {
  // Without O_NONBLOCK a named pipe in the file's place would hold the open until a writer came.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      return std::optional<std::string>();
    }
    return failure(describe_os_error(errno));
  }
  struct stat status {};
  const bool sized = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (sized && static_cast<std::uintmax_t>(status.st_size) > limit) {
    ::close(fd);
    return failure(too_large(static_cast<std::uintmax_t>(status.st_size), limit));
  }
  // One byte beyond the limit tells a file that grew, or a device without a size, from one
  // that fits.
  std::string content;
  if (sized) {
    content.reserve(static_cast<std::size_t>(status.st_size) + 1);
  }
  const Status read = append_until_end_or_past(fd, content, limit);
  ::close(fd);
  if (!read) {
    return read.failure();
  }
  if (content.size() > limit) {
    return failure(too_large(std::nullopt, limit));
  }
  return std::optional<std::string>(std::move(content));
}

std::vector<std::filesystem::path> interrupted_writes(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  std::filesystem::directory_iterator entries(
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path(), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    std::error_code ignored;
    if (is_temporary_name_of(entry.path().filename().string(), path) &&
        entry.symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      found.push_back(entry.path());
    }
  }
  return found;
}

std::size_t remove_interrupted_writes(
    const std::filesystem::path& path,
    const std::function<bool(const std::filesystem::path&)>& keep) {
  std::size_t removed = 0;
  for (const std::filesystem::path& leftover : interrupted_writes(path)) {
    if ((!keep || !keep(leftover)) && ::unlink(leftover.c_str()) == 0) {
      ++removed;
    }
  }
  return removed;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::string pattern =
      (path.parent_path() / (temporary_name_prefix(path) + std::string(kUniqueTemplate))).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return failure(describe_os_error(errno));
  }
  TemporaryFile temporary(fd, pattern);
  // The learner's own data: owner only, whatever the umask and whatever mode an older file
  // had. mkostemp creates the file 0600 already; the mode is set all the same so that it does
  // not rest on that.
  if (::fchmod(temporary.fd(), 0600) != 0) {
    return failure(describe_os_error(errno));
  }

  if (auto written = write_all(temporary.fd(), content); !written) {
    return written;
  }
  if (::fsync(temporary.fd()) != 0) {
    return failure(describe_os_error(errno));
  }
  if (temporary.close() != 0) {
    return failure(describe_os_error(errno));
  }
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return failure(describe_os_error(errno));
  }
  temporary.mark_renamed();
  sync_folder(path.parent_path());
  return {};
}

}  // namespace korvel
