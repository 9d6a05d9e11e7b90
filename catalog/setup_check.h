// The sysop's check of a set-up: "harrowfile CHECK CONFIGFILE [switches]",
// given the command line a board would start the door with. Without
// starting a call or writing anything, it names each thing that would stop
// or spoil a call, one line each, with the path or value it concerns and
// what to do, in plain text a sysop can paste into a forum post.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harrow {

enum class Finding {
  kFine,     // said so the sysop sees what was looked at
  kWarning,  // spoils a call or a part of the door, yet the call goes on
  kProblem,  // stops a call (or the catalog) outright
};

class CheckReport {
 public:
  void Fine(std::string text) { Add(Finding::kFine, std::move(text)); }
  void Warning(std::string text) { Add(Finding::kWarning, std::move(text)); }
  void Problem(std::string text) { Add(Finding::kProblem, std::move(text)); }

  bool HasProblems() const { return problems_ > 0; }
  // Every line, then a summary line.
  std::string Text() const;

 private:
  void Add(Finding finding, std::string text);

  std::vector<std::string> lines_;
  int problems_ = 0, warnings_ = 0;
};

// arguments: what follows CHECK on the command line, joined as the door
// joins its own arguments.
CheckReport CheckSetUp(std::string_view arguments);

}  // namespace harrow
