#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korvel::testing {

// Random command calls as the page could write them: {"id","cmd","args"} with a name from
// `names` (or, now and then, a name nobody knows) and arguments of any shape: scalars of every
// kind (huge and negative numbers, fractions, exponents beyond a double, escaped NULs and lone
// surrogates), arrays and objects nested up to the bridge's depth limit, keys the commands read
// mixed with others, repeated keys, and now and then a time record close to a valid one. Every
// text is JSON as the page's own parser reads it, so the page's bridge passes each one on.
class RandomMessages {
 public:
  RandomMessages(std::uint64_t seed, std::vector<std::string> names);

  // The next call text, under the id "r<number>".
  std::string next(std::uint64_t number);

  // A seed from the environment variable KORVEL_RANDOM_SEED when set, else a fresh one.
  static std::uint64_t seed_from_environment();

 private:
  std::string value(int depth_left);
  std::string nested(std::size_t depth);
  std::string object(int depth_left);
  std::string array(int depth_left);
  std::string text();
  std::string number();
  std::string key();
  std::string near_record(int depth_left);
  std::string near_session(int depth_left);
  std::string count();
  bool chance(double probability);
  std::size_t below(std::size_t bound);

  std::mt19937_64 random_;
  std::vector<std::string> names_;
};

}  // namespace korvel::testing
