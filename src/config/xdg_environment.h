#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The XDG base-directory variables as every part of the program reads them. The rules say a
// relative path in them is invalid and must be ignored; the program's own folders do so, but the
// toolkit, the web engine and its helper processes, the settings store and the graphics driver
// read the variables themselves and would put their folders below the current folder.
namespace korvel {

// A change to one variable: its new value, or nothing to take it out of the environment.
struct XdgVariableChange {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const XdgVariableChange&) const = default;
};

using VariableLookup = std::function<std::optional<std::string>(const char* name)>;

// What leaves every XDG base variable with absolute paths only: a single folder that is
// relative goes; a list (XDG_DATA_DIRS, XDG_CONFIG_DIRS) loses its relative entries, and goes
// when none is left. Variables already sound are not listed.
std::vector<XdgVariableChange> relative_xdg_changes(const VariableLookup& lookup);

// Makes those changes to the process's environment. Call at the start, before any library reads
// the variables and before any helper process starts.
void drop_relative_xdg_paths();

}  // namespace korvel
