#include "catalog/text_lists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "catalog/catalog_print.h"
#include "catalog/catalog_state.h"
#include "catalog/views.h"
#include "doorkit/door.h"
#include "doorkit/open_file.h"
#include "doorkit/output.h"
#include "services/file_names.h"
#include "support/number_text.h"
#include "support/runtime_fault.h"

namespace harrow {

const std::string_view kPlainColumnHeader =
    "BBS Name                  SysOp            Hours        Type    Phone Number";
const std::string_view kColourColumnHeader =
    "BBS Name                  SysOp            Hours        Type    Phone Number   ";

namespace {

constexpr int kMessageColour = 14;
constexpr int kListWidth = 79;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kMakingMessage = "Making new BBS lists";
constexpr std::string_view kFooter = "Harrowfile   Ver";
constexpr std::size_t kFlushSize = 64 * 1024;

struct ColourPrefixes {
  std::string white, yellow, green, blue, cyan, red, magenta, reset;
};

ColourPrefixes BuildPrefixes() {
  const std::string escape = "\x1b";
  return {escape + "[1;37;40m", escape + "[1;33;40m", escape + "[1;32;40m", escape + "[1;34;40m",
          escape + "[1;36;40m", escape + "[1;31;40m", escape + "[1;35;40m", escape + "[0m"};
}

bool HasText(std::string_view text) { return !TrimRight(text).empty(); }

// One list, written through the kit to a file beside it named for this
// process, and renamed over the list once complete.
class ListWriter {
 public:
  ListWriter(Door& door, std::string_view listPath)
      : door_(door),
        path_(ResolvePath(listPath)),
        temporary_(path_ + "." + std::to_string(getpid()) + ".tmp") {}

  void Open() {
    number_ = OpenFile(door_, temporary_, "O", 1, kListWidth + 1);
    created_ = true;
  }

  void Line(std::string_view text) {
    buffer_.append(text).append(kLineEnd);
    if (buffer_.size() >= kFlushSize) Flush();
  }

  void Close() {
    Flush();
    CloseFile(door_, number_);
    number_ = 0;
  }

  // Keeps the old list's permissions, so the board can still read it.
  void Commit() {
    struct stat old {};
    if (stat(path_.c_str(), &old) == 0) chmod(temporary_.c_str(), old.st_mode & 07777);
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) ThrowFileFault(errno, path_);
    created_ = false;
  }

  // After a failure: the half-written file goes, the previous list stays.
  void Discard() noexcept {
    if (number_ != 0) {
      try {
        CloseFile(door_, number_);
      } catch (...) {
      }
      number_ = 0;
    }
    if (created_) unlink(temporary_.c_str());
    created_ = false;
  }

 private:
  void Flush() {
    if (buffer_.empty()) return;
    WriteText(door_, number_, buffer_);
    buffer_.clear();
  }

  Door& door_;
  std::string path_;
  std::string temporary_;
  int number_ = 0;
  bool created_ = false;
  std::string buffer_;
};

void WriteHeaders(const Catalog& c, const ColourPrefixes& p, ListWriter& plain,
                  ListWriter& colour) {
  const CatalogConfig& config = c.config;
  const std::string blankLine(kListWidth, ' ');
  if (HasText(config.ListHeaderA)) {
    plain.Line(config.ListHeaderA);
    plain.Line(config.ListHeaderB);
  }
  plain.Line(" ");
  plain.Line(kPlainColumnHeader);
  plain.Line(Rule(kListWidth));

  colour.Line(blankLine);
  if (HasText(config.ListHeaderB)) {
    colour.Line(p.white + config.ListHeaderA);
    colour.Line(p.yellow + config.ListHeaderB);
  }
  colour.Line(blankLine);
  colour.Line(p.green + std::string(kColourColumnHeader));
  colour.Line(p.blue + Rule(kListWidth));
}

void WriteEntries(Catalog& c, const ColourPrefixes& p, ListWriter& plain, ListWriter& colour) {
  Door& door = c.door;
  CatalogFile file = OpenCatalog(door);
  for (int32_t n = 1; n <= file.LastRecord(); ++n) {
    const CatalogRecord record = ReadEntry(door, file, n);
    if (!InUse(record)) continue;
    const std::string line = ShortListLine(record);
    const bool hostBoard = TrimRight(record.BbsName.view()) == door.caller.BoardName;
    plain.Line(line);
    colour.Line((hostBoard ? p.red : p.cyan) + line);
  }
  c.StepNumber = step::kListsEnd;
  CloseCatalog(door, file);
}

void WriteFooters(const Catalog& c, const ColourPrefixes& p, ListWriter& plain,
                  ListWriter& colour) {
  const std::string footer = std::string(kFooter) + c.door.state.ProgramVersion;
  plain.Line(Rule(kListWidth));
  plain.Line(footer);
  colour.Line(p.blue + Rule(kListWidth));
  colour.Line(p.magenta + footer + p.reset);
  colour.Line(std::string(kListWidth, ' '));
}

}  // namespace

void MakeTextLists(Catalog& c) {
  Door& door = c.door;
  c.StepNumber = step::kListsEntries;
  if (c.FullMenu) {
    NewLines(door, 2);
    PrintCentred(door, kMakingMessage, kMessageColour);
  }
  c.StepNumber = step::kListPrefixes;
  const ColourPrefixes prefixes = BuildPrefixes();
  c.StepNumber = step::kListsEntries;

  ListWriter plain(door, c.config.PlainListPath);
  ListWriter colour(door, c.config.ColourListPath);
  try {
    plain.Open();
    colour.Open();
    WriteHeaders(c, prefixes, plain, colour);
    WriteEntries(c, prefixes, plain, colour);
    WriteFooters(c, prefixes, plain, colour);
    plain.Close();
    colour.Close();
    plain.Commit();
    colour.Commit();
  } catch (...) {
    plain.Discard();
    colour.Discard();
    throw;
  }
}

}  // namespace harrow
