// A door in local mode over a scripted keyboard and a hand-set clock, in a
// scratch directory of its own, with the catalog run on it from the menu.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_record.h"
#include "catalog/catalog_state.h"
#include "catalog/main_menu.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/screen/screen_buffer.h"
#include "support/scratch_directory.h"
#include "support/scripted_console.h"

namespace harrow::testing {

// Thrown when the door waits for a key the script does not hold, so that a
// wrong flow fails the test instead of waiting for ever.
struct OutOfKeys {};

inline std::string ScreenText(const ScreenBuffer& screen) {
  std::string text;
  for (int row = 0; row < kScreenRows; ++row) text += screen.RowText(row) + "\n";
  return text;
}

// Keeps the screen as it was each time a key was taken, and can run a hook
// before a given key is handed over.
class RecordingConsole : public ScriptedConsole {
 public:
  std::string LocalKey() override {
    if (!HasKeys()) {
      if (++emptyPolls_ > kEmptyPollLimit) throw OutOfKeys{};
      return "";
    }
    emptyPolls_ = 0;
    if (screen != nullptr) {
      screens.push_back(ScreenText(screen->Buffer()));
      cells.push_back(screen->Buffer());
    }
    const auto hook = hooks.find(keysTaken_);
    if (hook != hooks.end()) hook->second();
    ++keysTaken_;
    return ScriptedConsole::LocalKey();
  }

  LocalScreen* screen = nullptr;
  std::vector<std::string> screens;            // one per key taken
  std::vector<ScreenBuffer> cells;             // the same, with colours
  std::map<int, std::function<void()>> hooks;  // by the number of the key
  int KeysTaken() const { return keysTaken_; }

 private:
  static constexpr int kEmptyPollLimit = 1000;
  int emptyPolls_ = 0;
  int keysTaken_ = 0;
};

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

inline std::string ConfigText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline std::vector<std::string> StandardConfig(const std::string& titleMode = "1") {
  return {"DOOR.SYS",
          "Lamplight Harbor BBS",
          "Sam",
          "Sysop",
          "BBSLIST.TXT",
          "BBSLIST.ANS",
          "Boards our callers know",
          "Updated after every change",
          titleMode};
}

inline CatalogRecord MakeEntry(const std::string& name, const std::string& sysop = "Dale Orton",
                               const std::string& phone = "(555)010-7392") {
  CatalogRecord r;
  r.BbsName = name;
  r.PhoneNumber = phone;
  r.SysopName = sysop;
  r.StorageSize = "60m";
  r.NetworkAddress = "2208/4";
  r.NodeCount = 2;
  r.HoursOpen = "24 Hour";
  r.MaxBaud = "9600U";
  r.BbsType = "PCB";
  r.Location = "Cedar Hollow, KS";
  r.Comments = "GIFs and lots of doors";
  r.EnteredBy = "SOMEONE ELSE";
  return r;
}

inline std::string Records(const std::vector<CatalogRecord>& records) {
  std::string bytes;
  for (const CatalogRecord& r : records) bytes += EncodeRecord(r);
  return bytes;
}

inline std::vector<std::string> ScreenRows(const std::string& screen) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(screen.substr(start, end - start));
  return rows;
}

// The first row holding the text, or -1.
inline int RowOf(const std::string& screen, const std::string& text) {
  const std::vector<std::string> rows = ScreenRows(screen);
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (rows[row].find(text) != std::string::npos) return static_cast<int>(row);
  return -1;
}

// The last row holding the text, or -1.
inline int LastRowOf(const std::string& screen, const std::string& text) {
  const std::vector<std::string> rows = ScreenRows(screen);
  for (std::size_t row = rows.size(); row-- > 0;)
    if (rows[row].find(text) != std::string::npos) return static_cast<int>(row);
  return -1;
}

class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter("harrow-catalog-");
    clock_.Set(2026, 12, 22, 10, 30, 5);
  }

  void TearDown() override { scratch_.Leave(); }

  // Starts the door in local mode as the caller JANE CALLER, without graphics.
  void StartDoor(const std::vector<std::string>& config = StandardConfig()) {
    WriteFileBytes("DOOR.CFG", ConfigText(config));
    OpenDoor();
  }

  // Starts the door on the DOOR.CFG already in the directory.
  void OpenDoor() {
    console_ = std::make_unique<RecordingConsole>();
    door_ = std::make_unique<Door>(*console_, clock_);
    console_->screen = &door_->screen;
    console_->QueueKeys("JANE CALLER\rN\r");
    DoorInit(*door_, "DOOR.CFG LOCAL");
    catalog_ = std::make_unique<Catalog>(*door_);
  }

  // Runs the catalog from its start-up with the keys; true when the door
  // closed (as it does after "R" at the menu or an error).
  bool RunWithKeys(const std::string& keys) {
    console_->QueueKeys(keys);
    try {
      RunCatalogAfterInit(*catalog_);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }

  // Runs the hook just before the key at this position of the next
  // RunWithKeys script (0 = its first key) is handed over.
  void BeforeKey(int position, std::function<void()> hook) {
    console_->hooks[console_->KeysTaken() + position] = std::move(hook);
  }

  // The screen as it was when the last key was taken while it showed text.
  std::string LastScreenShowing(const std::string& text) const {
    const int index = LastKeyShowing(text);
    return index < 0 ? "" : console_->screens[index];
  }
  // The number of the last key taken while the screen showed the text, or -1.
  int LastKeyShowing(const std::string& text) const {
    for (int i = static_cast<int>(console_->screens.size()); i-- > 0;)
      if (console_->screens[i].find(text) != std::string::npos) return i;
    return -1;
  }
  int AttributeAt(int key, int row, int column) const {
    return console_->cells[key].At(row, column).attribute;
  }

  std::string Screen() const { return ScreenText(door_->screen.Buffer()); }
  std::string DataFile() const { return ReadFileBytes("Harrow.DAT"); }
  // The screens seen when keys were taken that show the More prompt.
  int MorePromptsSeen() const {
    int count = 0;
    for (const std::string& screen : console_->screens)
      if (screen.find("ontinous?") != std::string::npos) ++count;
    return count;
  }

  testing::ScratchDirectory scratch_;
  ManualClock clock_;
  std::unique_ptr<RecordingConsole> console_;
  std::unique_ptr<Door> door_;
  std::unique_ptr<Catalog> catalog_;
};

}  // namespace harrow::testing
