/*
 * Sets up a door and a catalog without a call and loads the configuration into them, for the
 * sysop's tools. What goes wrong comes back as text, empty for none. The LISTS and EXPORT tools
 * call ReadConfiguration first and CatalogProblem only once that returned empty.
 */
#include "catalog/tool_catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "catalog/catalog_file.h"
#include "catalog/error_handler.h"
#include "catalog/main_menu.h"
#include "doorkit/door_init.h"
#include "services/file_names.h"
#include "support/runtime_fault.h"
#include "support/text_file_reader.h"

namespace harrow {

// The catalog is built on the door, and the door on the console and clock, so the class must keep
// declaring them in that order.
ToolCatalog::ToolCatalog() : door_(console_, clock_), catalog_(door_) {
  door_.caller.BaudRate = kLocalBaudRate;
  NameProgram(door_.state);
}

std::string ToolCatalog::ReadConfiguration(const std::string& configName) {
  const std::string path = ResolvePath(configName);
  std::string content;
  const int error = ReadWholeFile(path, content);
  if (error != 0) return "configuration file " + path + ": " + std::strerror(error);
  door_.configFile.emplace(std::move(content));
  if (ReadKitConfigLines(*door_.configFile, door_.caller) != kKitConfigLines)
    return "configuration file " + path + " is not complete";
  try {
    // A fault thrown here becomes a returned message, as too few kit lines do above.
    ReadCatalogConfig(catalog_);
  } catch (const RuntimeFault&) {
    return "configuration file " + path + " is not complete";
  }
  return {};
}

std::string ToolCatalog::CatalogProblem() const {
  const std::string path = ResolvePath(kCatalogFileName);
  struct stat status {};
  // stat follows links, so a link to a regular file passes.
  if (stat(path.c_str(), &status) != 0)
    return std::string(kCatalogFileName) + " in " + CurrentDirectoryText() + ": " +
           std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return path + " is not a regular file";
  return {};
}

std::string CurrentDirectoryText() {
  // Given no buffer, getcwd allocates one, which has to go back through free.
  const std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
  return here ? here.get() : "the current directory";
}

std::string DescribeFault(int code, const std::string& detail) {
  std::string message = "error " + std::to_string(code);
  // With no known message for code 70 and the detail "x", the result is "error 70: x".
  const std::string known = ErrorMessage(code, step::kBeforeStart);
  if (!known.empty()) message += " (" + known + ")";
  return detail.empty() ? message : message + ": " + detail;
}

}  // namespace harrow
