// The catalog as the sysop's tools see it outside a call: a local door that
// never draws or sends anything, with the configuration file read as the
// door reads it, over Harrow.DAT in the current directory.
#pragma once

#include <string>
#include <string_view>

#include "catalog/catalog_state.h"
#include "doorkit/door.h"
#include "services/clock.h"
#include "services/open_console.h"

namespace harrow {

// The tools' console: nothing shown, no key; what a call would report to
// the sysop, a tool says itself when it fails.
class ToolConsole final : public SilentConsole {
 public:
  void Report(std::string_view) override {}
};

class ToolCatalog {
 public:
  ToolCatalog();

  // Reads the configuration file (its name as typed, any letter case on
  // disk). Returns what is wrong with it, empty when it was read whole.
  std::string ReadConfiguration(const std::string& configName);

  // Empty when Harrow.DAT is there to read; else what stops a tool. A tool
  // never creates the catalog: run in the wrong directory, it would replace
  // the lists with those of an empty catalog.
  std::string CatalogProblem() const;

  Door& GetDoor() { return door_; }
  Catalog& GetCatalog() { return catalog_; }

 private:
  ToolConsole console_;
  SystemClock clock_;
  Door door_;
  Catalog catalog_;
};

// The current directory, the door directory of a tool, for messages.
std::string CurrentDirectoryText();

// A catalog failure as a sysop reads it: the program's message for the code,
// with what failed.
std::string DescribeFault(int code, const std::string& detail);

}  // namespace harrow
