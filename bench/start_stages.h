#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvel::bench {

// Where one start went, seen from inside: each stage a run reached, in milliseconds from the
// exec of its process; and each packed file's first answer by the page scheme, in milliseconds.
struct StageRun {
  std::map<std::string, double> at;
  std::map<std::string, double> serving;
  // The page's animation frames in the first second after its first, ms from exec.
  std::vector<double> frames;
};

// Reads a harness's "stages " figures (without the prefix): the native moments as wall-clock
// milliseconds, the page's stages on its own clock placed by its wall-clock origin.
Result<StageRun> read_stage_run(const std::string& json, double spawned_epoch_ms);

// Korvel's (in-process harness) and the bare window's stages side by side, medians.
void print_stage_table(const std::vector<StageRun>& korvel, const std::vector<StageRun>& bare);

}  // namespace korvel::bench
