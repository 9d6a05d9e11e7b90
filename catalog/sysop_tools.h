// The sysop's tools, run from a shell or cron instead of by a board:
// "harrowfile LISTS CONFIGFILE" remakes the text lists, "harrowfile EXPORT
// CONFIGFILE json|html [path]" publishes the catalog. Unlike the door, a
// tool ends with status 1 when it fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harrow {

constexpr int kToolSucceeded = 0;
constexpr int kToolFailed = 1;

// arguments: the command line after the program's name. Runs the tool its
// first word names and returns its exit status; none when the first word
// names no tool (the door is to run).
std::optional<int> RunSysopTool(const std::vector<std::string>& arguments);

}  // namespace harrow
