/*
 * Checks how a device identifier is found, kept and reported. get_device_info takes its data
 * folder, machine identifier, random identifier, system label and output as functions, and the
 * fixture supplies ones that work in a temporary home and count the identifier requests. A usable
 * stored identifier comes first; otherwise the machine identifier is taken, then a random one, and
 * the result is stored for the next run where that is possible. Without a data folder a random
 * identifier is drawn at once. The last tests use the real random generator and the default
 * sources.
 */
#include "device/device_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/line_collector.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr char kMachineId[] = "9F2C41D7-3B8A-4E65-A1C0-5D7E8B2F9034";

// Replacing a file through a rename gives the path another inode, so an unchanged number shows
// that the file was not replaced even when its content is the same.
ino_t inode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  return names;
}

class DeviceIdentityTest : public ::testing::Test {
 protected:
  // Sources that point into the temporary home and record which providers were asked.
  DeviceIdentitySources sources() {
    DeviceIdentitySources sources;
    sources.data_dir = [this]() -> Result<fs::path> { return folder_; };
    sources.machine_id = [this]() -> Result<std::string> {
      // Counted before the outcome is known, so failed requests count too. machine_id_ is read at
      // call time, which lets a test change it between two calls.
      ++machine_calls_;
      if (machine_id_) {
        return *machine_id_;
      }
      return failure("no machine identifier here");
    };
    sources.random_id = [this] {
      ++random_calls_;
      return "random-" + std::to_string(random_calls_);
    };
    sources.os_label = [] { return std::string("Test OS 1.2"); };
    sources.out = lines_.sink();
    return sources;
  }

  fs::path id_file() const { return folder_ / "device_id.txt"; }

  testing::TempHome home_;
  // Members are initialised in the order of their declaration, so home_ has to stay above this
  // one.
  fs::path folder_ = home_.data_dir();
  std::optional<std::string> machine_id_;  // nullopt: the provider fails
  int machine_calls_ = 0;
  int random_calls_ = 0;
  testing::LineCollector lines_;
};

TEST_F(DeviceIdentityTest, FirstRunStoresTheMachineIdWithoutNewline) {
  machine_id_ = kMachineId;
  DeviceInfo info = get_device_info(sources());

  EXPECT_EQ(info, (DeviceInfo{kMachineId, "desktop", "Test OS 1.2", "1.0.0"}));
  EXPECT_EQ(testing::read_file(id_file()), kMachineId);
  EXPECT_EQ(random_calls_, 0);
  // The atomic write leaves no temporary file behind.
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"device_id.txt"});
}

TEST_F(DeviceIdentityTest, FirstRunWithoutMachineIdStoresARandomId) {
  DeviceInfo info = get_device_info(sources());

  EXPECT_EQ(info.device_id, "random-1");
  EXPECT_EQ(testing::read_file(id_file()), "random-1");
  EXPECT_EQ(machine_calls_, 1);
}

TEST_F(DeviceIdentityTest, StoredIdentifierWinsOverTheProviders) {
  machine_id_ = kMachineId;
  get_device_info(sources());
  // A different answer from the provider would show in the result if it were asked again; the
  // stored value has to win, and the count stays at the one call of the first run.
  machine_id_ = "another-machine-id";

  EXPECT_EQ(get_device_info(sources()).device_id, kMachineId);
  EXPECT_EQ(machine_calls_, 1);
}

struct StoredCase {
  const char* label;
  std::string content;
  std::string expected;
};

TEST_F(DeviceIdentityTest, UsableFileIsTrimmedAndLeftUntouched) {
  // Trimming covers Unicode whitespace at both ends, while whitespace inside is kept. The limit of
  // 256 bytes applies after trimming: the last file has 2 + 256 + 4 = 262 bytes and is still
  // accepted.
  static const StoredCase cases[] = {
      {"trailing newline", "stored-id\n", "stored-id"},
      {"ASCII whitespace around", " \t\r\n stored-id \v\f\r\n", "stored-id"},
      {"inner whitespace kept", "stored id\n", "stored id"},
      {"Unicode whitespace around", "\u00a0\u3000stored-id\u2028\u202f\u0085", "stored-id"},
      {"non-ASCII identifier", "id\u00e9nti\u0107\u2003x\n", "id\u00e9nti\u0107\u2003x"},
      {"longest identifier, whitespace around", " \n" + std::string(256, 'i') + "\r\n\t ",
       std::string(256, 'i')},
  };
  machine_id_ = kMachineId;
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.label);
    testing::write_file(id_file(), c.content);
    ino_t before = inode_of(id_file());

    EXPECT_EQ(get_device_info(sources()).device_id, c.expected);
    EXPECT_EQ(testing::read_file(id_file()), c.content);
    EXPECT_EQ(inode_of(id_file()), before) << "the file was replaced";
  }
  EXPECT_EQ(machine_calls_, 0);
  EXPECT_EQ(random_calls_, 0);
  EXPECT_TRUE(lines_.lines().empty());
}

struct UnusableCase {
  const char* label;
  std::string content;
};

TEST_F(DeviceIdentityTest, UnusableFileIsReplacedByTheMachineId) {
  static const UnusableCase cases[] = {
      {"empty", ""},
      {"spaces and newlines", "   \n\n  \n "},
      {"ASCII controls that are whitespace", "\t\r\n\v\f"},
      {"Unicode whitespace only", "\u00a0\u2003\u3000\n"},
      {"invalid byte", "\xff\xfe stored-id"},
      {"overlong encoding", "stored-id\xc0\xaf"},
      {"encoded surrogate", "stored-\xed\xa0\x80id"},
      {"beyond U+10FFFF", "stored-id\xf4\x90\x80\x80"},
      {"truncated sequence", "stored-id\xe2\x82"},
  };
  machine_id_ = kMachineId;
  for (const UnusableCase& c : cases) {
    SCOPED_TRACE(c.label);
    testing::write_file(id_file(), c.content);

    EXPECT_EQ(get_device_info(sources()).device_id, kMachineId);
    EXPECT_EQ(testing::read_file(id_file()), kMachineId);
  }
  EXPECT_EQ(machine_calls_, static_cast<int>(std::size(cases)));
}

struct RejectedCase {
  const char* label;
  std::string content;
  std::string why;  // as the printed line gives it
};

// Such an identifier would break every request that carries it in a header, or hold megabytes
// of memory for each; it is derived again as if the file were missing.
TEST_F(DeviceIdentityTest, FileThatCannotServeAsIdentifierIsReplacedAndSaysWhy) {
  // The character named is the first offending one, so CR LF reports U+000D. The NUL case passes
  // its length, 6 + 1 + 2 = 9, because the string would otherwise end at the NUL. The 300 bytes
  // are counted after the newline is trimmed, while 3 * 1024 * 1024 = 3145728 bytes already exceed
  // the 4096 allowed for reading, so that message speaks of the file and not of the identifier.
  const RejectedCase cases[] = {
      {"line break inside", "stored\nid", "it holds a control character or line break (U+000A)"},
      {"carriage return inside", "stored\r\nid",
       "it holds a control character or line break (U+000D)"},
      {"NUL inside", std::string("stored\0id", 9),
       "it holds a control character or line break (U+0000)"},
      {"escape sequence", "stored\x1b[31mid",
       "it holds a control character or line break (U+001B)"},
      {"DEL", "stored\x7fid", "it holds a control character or line break (U+007F)"},
      {"C1 control inside", "stored\u0085id",
       "it holds a control character or line break (U+0085)"},
      {"line separator inside", "stored\u2028id",
       "it holds a control character or line break (U+2028)"},
      {"300 bytes", std::string(300, 'i') + "\n",
       "it has 300 bytes, more than the 256 an identifier may have"},
      {"257 bytes", std::string(257, 'i'),
       "it has 257 bytes, more than the 256 an identifier may have"},
      {"megabytes", std::string(3 * 1024 * 1024, 'i'),
       "it cannot be read: the file has 3145728 bytes, more than the 4096 bytes allowed"},
      {"not UTF-8", "\xff\xfe stored-id", "it is not UTF-8 text"},
  };
  machine_id_ = kMachineId;
  for (const RejectedCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Lines pile up over the cases, so each case checks that exactly one was added and looks at
    // the last.
    const std::size_t lines_before = lines_.lines().size();
    testing::write_file(id_file(), c.content);

    EXPECT_EQ(get_device_info(sources()).device_id, kMachineId);
    EXPECT_EQ(testing::read_file(id_file()), kMachineId);
    const testing::Lines lines = lines_.lines();
    ASSERT_EQ(lines.size(), lines_before + 1);
    EXPECT_EQ(lines.back(),
              "Ignoring device_id.txt: " + c.why + "; the identifier is derived again");
  }
  // The repaired file is used from then on, without a word.
  const std::size_t lines_before = lines_.lines().size();
  EXPECT_EQ(get_device_info(sources()).device_id, kMachineId);
  EXPECT_EQ(lines_.lines().size(), lines_before);
}

TEST_F(DeviceIdentityTest, EndlessFileIsReadOnlyUpToTheBound) {
  fs::create_directories(folder_);
  // The device delivers zero bytes without end and has no useful size, so the bound has to hold
  // during the reading itself; the message therefore gives no total.
  fs::create_symlink("/dev/zero", id_file());
  machine_id_ = kMachineId;

  EXPECT_EQ(get_device_info(sources()).device_id, kMachineId);
  EXPECT_EQ(lines_.lines(),
            (testing::Lines{"Ignoring device_id.txt: it cannot be read: the file has more than the "
                            "4096 bytes allowed; the identifier is derived again"}));
  // The link itself is replaced by a regular file; writing through it would have sent the
  // identifier to the device.
  EXPECT_FALSE(fs::is_symlink(id_file()));
  EXPECT_EQ(testing::read_file(id_file()), kMachineId);
}

TEST_F(DeviceIdentityTest, MachineIdThatCannotServeIsReplacedByARandomOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"machine\nid", "it holds a control character or line break (U+000A)"},
      {std::string(300, 'm'), "it has 300 bytes, more than the 256 an identifier may have"},
      {"", "it is empty"},
  };
  for (const auto& [machine_id, why] : cases) {
    SCOPED_TRACE(why);
    // Without this, the random identifier stored by the previous case would be used and the
    // machine provider not asked.
    fs::remove(id_file());
    machine_id_ = machine_id;
    const std::string identifier = get_device_info(sources()).device_id;
    EXPECT_EQ(identifier, "random-" + std::to_string(random_calls_));
    EXPECT_EQ(testing::read_file(id_file()), identifier);
    EXPECT_EQ(lines_.lines().back(),
              "Ignoring the machine identifier: " + why + "; a random identifier is used");
  }
}

TEST_F(DeviceIdentityTest, BlankFileWithoutMachineIdGetsANewRandomId) {
  testing::write_file(id_file(), "  \n\n");

  EXPECT_EQ(get_device_info(sources()).device_id, "random-1");
  EXPECT_EQ(testing::read_file(id_file()), "random-1");
}

TEST_F(DeviceIdentityTest, DeletedFileComesBackWithTheSameMachineId) {
  machine_id_ = kMachineId;
  std::string first = get_device_info(sources()).device_id;
  ASSERT_TRUE(fs::remove(id_file()));

  EXPECT_EQ(get_device_info(sources()).device_id, first);
  EXPECT_EQ(testing::read_file(id_file()), first);
}

TEST_F(DeviceIdentityTest, WithoutDataFolderEveryCallDrawsARandomIdAndStoresNothing) {
  machine_id_ = kMachineId;
  DeviceIdentitySources no_folder = sources();
  // Replaces the fixture's folder with a failure. The machine identifier stays available, which
  // shows that it is not used without a data folder.
  no_folder.data_dir = []() -> Result<fs::path> { return failure(kNoAppDataDirError); };

  DeviceInfo first = get_device_info(no_folder);
  DeviceInfo second = get_device_info(no_folder);

  EXPECT_NE(first.device_id, second.device_id);
  EXPECT_EQ(random_calls_, 2);
  EXPECT_EQ(machine_calls_, 0);
  EXPECT_EQ(second.device_type, "desktop");
  EXPECT_EQ(second.os, "Test OS 1.2");
  EXPECT_EQ(second.app_version, "1.0.0");
  EXPECT_TRUE(names_in(home_.path()).empty());
}

TEST_F(DeviceIdentityTest, PlainFileWhereTheFolderShouldBeStillGivesAnId) {
  testing::write_file(folder_, "not a folder");

  // Nothing can be stored in either call, yet an identifier is returned: the second call finds no
  // stored random-1 and takes the machine identifier that is available by then.
  EXPECT_EQ(get_device_info(sources()).device_id, "random-1");
  machine_id_ = kMachineId;
  EXPECT_EQ(get_device_info(sources()).device_id, kMachineId);
  EXPECT_EQ(testing::read_file(folder_), "not a folder");
}

TEST_F(DeviceIdentityTest, UnreadableFileFallsBackAndIsLeftWhenItCannotBeReplaced) {
  // A folder in the file's place can be neither read nor replaced by a file.
  fs::create_directories(id_file() / "inner");
  machine_id_ = kMachineId;

  EXPECT_EQ(get_device_info(sources()).device_id, kMachineId);
  EXPECT_TRUE(fs::is_directory(id_file() / "inner"));
  // A recursive walk gives a folder before its content, so the order of the two names is fixed.
  // The exact list also shows that the failed write left no temporary file.
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"device_id.txt", "device_id.txt/inner"}));
}

// Checks the 8-4-4-4-12 form of 32 hexadecimal digits and 4 dashes. Position 14 holds the version
// digit and position 19 the variant, whose two top bits are 10, which leaves 8, 9, a or b. The
// size is compared first, so the indexing stays inside the text.
bool is_lowercase_v4_uuid(const std::string& text) {
  if (text.size() != 36 || text[14] != '4' ||
      std::string_view("89ab").find(text[19]) == std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    if (dash_position ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

TEST(RandomDeviceId, IsAFreshLowercaseVersion4Uuid) {
  std::string first = random_device_id();
  std::string second = random_device_id();
  EXPECT_TRUE(is_lowercase_v4_uuid(first)) << first;
  EXPECT_TRUE(is_lowercase_v4_uuid(second)) << second;
  EXPECT_NE(first, second);
}

TEST(DeviceIdentityDefaults, DescribeThisMachineAndStoreItsIdentifier) {
  // Has to come first, so that the default sources find their data folder in the temporary home.
  testing::TempHome home;
  DeviceInfo info = get_device_info();

  EXPECT_EQ(info.device_type, "desktop");
  EXPECT_EQ(info.app_version, "1.0.0");
  EXPECT_FALSE(info.os.empty());
  EXPECT_EQ(testing::read_file(home.data_dir() / "device_id.txt"), info.device_id);
  // Whether the machine has a readable identifier depends on where the test runs, so both outcomes
  // are accepted: its own identifier, or a random one if there is none.
  if (Result<std::string> machine = system_machine_id(); machine.ok()) {
    EXPECT_EQ(info.device_id, machine.value());
  } else {
    EXPECT_TRUE(is_lowercase_v4_uuid(info.device_id)) << info.device_id;
  }
  // Without a machine identifier, this holds only because the first call stored its random one.
  EXPECT_EQ(get_device_info().device_id, info.device_id);
}

}  // namespace
}  // namespace korvel
