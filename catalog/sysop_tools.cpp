#include "catalog/sysop_tools.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "catalog/catalog_export.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_state.h"
#include "catalog/setup_check.h"
#include "catalog/text_lists.h"
#include "catalog/tool_catalog.h"
#include "doorkit/command_line.h"
#include "services/file_names.h"
#include "services/file_replace.h"
#include "support/runtime_fault.h"
#include "support/text_file_reader.h"

namespace harrow {

namespace {

constexpr std::string_view kListsUsage = "Usage: harrowfile LISTS CONFIGFILE";
constexpr std::string_view kExportUsage = "Usage: harrowfile EXPORT CONFIGFILE json|html [path]";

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
    if (!WriteTextLists(tools.GetCatalog()))
      return Fail(tool, "stopped before the lists were made; they are as they were");
  } catch (const RuntimeFault& fault) {
    return Fail(tool, "the lists were not made, " + DescribeFault(fault.code, fault.detail));
  }
  return kToolSucceeded;
}

// The whole page or document to standard output, checked: a full disk or a
// closed pipe behind it is a failure, not a short page.
int WriteToStandardOutput(std::string_view tool, const std::string& contents) {
  const bool written = std::fwrite(contents.data(), 1, contents.size(), stdout) == contents.size();
  if (!written || std::fflush(stdout) != 0)
    return Fail(tool, std::string("standard output: ") + std::strerror(errno));
  return kToolSucceeded;
}

std::string ExportText(ToolCatalog& tools, const std::string& catalogBytes, bool json) {
  const std::vector<NumberedEntry> entries = EntriesInUse(catalogBytes);
  if (json) return CatalogJson(entries);
  const CatalogConfig& config = tools.GetCatalog().config;
  const ListPage page{tools.GetDoor().caller.BoardName, config.ListHeaderA, config.ListHeaderB,
                      tools.GetDoor().state.ProgramVersion};
  return CatalogHtml(page, entries);
}

// The catalog for the web site, replacing the named file as the lists are
// replaced, or to standard output.
int RunExport(const std::vector<std::string>& arguments) {
  constexpr std::string_view tool = "EXPORT";
  if (arguments.size() < 3 || arguments.size() > 4) return Fail(tool, std::string(kExportUsage));
  const bool json = SameWord(arguments[2], "JSON");
  if (!json && !SameWord(arguments[2], "HTML")) return Fail(tool, std::string(kExportUsage));
  ToolCatalog tools;
  std::string problem = tools.ReadConfiguration(arguments[1]);
  if (problem.empty()) problem = tools.CatalogProblem();
  if (!problem.empty()) return Fail(tool, problem);
  // Read only, so a web site's own user with the right to read the catalog
  // can publish it.
  const std::string catalogPath = ResolvePath(kCatalogFileName);
  std::string catalogBytes;
  const int readError = ReadWholeFile(catalogPath, catalogBytes);
  if (readError != 0) return Fail(tool, catalogPath + ": " + std::strerror(readError));
  const std::string contents = ExportText(tools, catalogBytes, json);
  if (arguments.size() == 3) return WriteToStandardOutput(tool, contents);
  const std::string path = ResolvePath(arguments[3]);
  const int error = ReplaceFileContents(path, contents);
  if (error != 0) return Fail(tool, path + ": " + std::strerror(error) + "; it is as it was");
  return kToolSucceeded;
}

// The report goes to standard output whatever it finds, so that it can be
// pasted whole; the status tells a script whether a call would start.
int RunCheck(const std::vector<std::string>& arguments) {
  // Joined as the door joins its own; the first word, CHECK, stands where
  // the program's name stands.
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  const CheckReport report =
      CheckSetUp(JoinArguments(static_cast<int>(words.size()), words.data()));
  const int written = WriteToStandardOutput("CHECK", report.Text());
  return report.HasProblems() ? kToolFailed : written;
}

}  // namespace

std::optional<int> RunSysopTool(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  if (SameWord(arguments[0], "LISTS")) return RunLists(arguments);
  if (SameWord(arguments[0], "EXPORT")) return RunExport(arguments);
  if (SameWord(arguments[0], "CHECK")) return RunCheck(arguments);
  return std::nullopt;
}

}  // namespace harrow
