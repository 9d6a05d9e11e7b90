#include "catalog/sysop_tools.h"

#include <strings.h>

#include <cstdio>
#include <string_view>

#include "catalog/text_lists.h"
#include "catalog/tool_catalog.h"
#include "support/runtime_fault.h"

namespace harrow {

namespace {

constexpr std::string_view kListsUsage = "Usage: harrowfile LISTS CONFIGFILE";

bool SameWord(const std::string& word, const char* name) {
  return strcasecmp(word.c_str(), name) == 0;
}

int Fail(std::string_view tool, const std::string& message) {
  std::fprintf(stderr, "harrowfile %.*s: %s\n", static_cast<int>(tool.size()), tool.data(),
               message.c_str());
  return kToolFailed;
}

// Both lists, made as "M" makes them: the same lines, the same replacement,
// the same turn among the nodes that make lists meanwhile.
int RunLists(const std::vector<std::string>& arguments) {
  constexpr std::string_view tool = "LISTS";
  if (arguments.size() != 2) return Fail(tool, std::string(kListsUsage));
  ToolCatalog tools;
  std::string problem = tools.ReadConfiguration(arguments[1]);
  if (problem.empty()) problem = tools.CatalogProblem();
  if (!problem.empty()) return Fail(tool, problem);
  try {
    if (!WriteTextLists(tools.catalog()))
      return Fail(tool, "stopped before the lists were made; they are as they were");
  } catch (const RuntimeFault& fault) {
    return Fail(tool, "the lists were not made, " + DescribeFault(fault.code, fault.detail));
  }
  return kToolSucceeded;
}

}  // namespace

std::optional<int> RunSysopTool(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  if (SameWord(arguments[0], "LISTS")) return RunLists(arguments);
  return std::nullopt;
}

}  // namespace harrow
