// Shared by the drop-file tests: fixture files, a scratch directory, text
// drop files built line by line, their decoding and a door on a fixed clock.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/caller_info.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_table.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/screen/screen_buffer.h"
#include "services/serial/serial_driver.h"
#include "support/scripted_console.h"

namespace harrow::droptest {

inline std::filesystem::path FixtureDir() {
  return std::filesystem::path(__FILE__).parent_path() / "fixtures";
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The lines, each followed by the line end.
inline std::string JoinLines(const std::vector<std::string>& lines,
                             std::string_view lineEnd = "\r\n") {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += lineEnd;
  }
  return text;
}

// The lines with the one at lineNumber (counted from 1) replaced by text.
inline std::vector<std::string> With(std::vector<std::string> lines, int lineNumber,
                                     const std::string& text) {
  lines[static_cast<std::size_t>(lineNumber - 1)] = text;
  return lines;
}

// A DOOR.SYS for a caller at 19200 on the port, in 31 lines.
inline std::vector<std::string> DoorSysLines(const std::string& port = "COM2:",
                                             const std::string& name = "JOHN SMITH") {
  return {port,
          "19200",
          "8",
          "3",
          "N",
          "Y",
          "N",
          "Y",
          "N",
          name,
          "Cedar Hollow, KS",
          "316-555-0142",
          "316-555-0199",
          "SECRET42",
          "30",
          "17",
          "12/20/26",
          "2700",
          "45",
          "GR",
          "25",
          "N",
          "1,2,3",
          "2",
          "12/31/99",
          "42",
          "Z",
          "3",
          "12",
          "153600",
          "2097152"};
}

// Text padded with blanks to a fixed field's width.
inline std::string Padded(std::string_view text, std::size_t width) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

// The 31 lines DoorSysLines gives back with 40 minutes left.
inline std::vector<std::string> DoorSysWrittenBack(const std::string& port = "COM2:") {
  return {port,
          " 19200 ",
          " 8 ",
          " 3 ",
          "N",
          "Y",
          "N",
          "Y",
          "N",
          "JOHN SMITH",
          Padded("Cedar Hollow, KS", 24),
          Padded("316-555-0142", 13),
          Padded("316-555-0199", 13),
          Padded("SECRET42", 12),
          " 30 ",
          " 17 ",
          Padded("12/20/26", 20),
          " 2400 ",
          " 40 ",
          "GR",
          " 25 ",
          "N",
          Padded("1,2,3", 50),
          " 2 ",
          Padded("12/31/99", 10),
          " 42 ",
          Padded("Z", 5),
          " 3 ",
          " 12 ",
          " 153600 ",
          " 2097152 "};
}

// What a decoder made of a text drop file.
struct Decoded {
  CallerInfo caller;
  LayoutRules rules;
};

using TextDecoder = void (*)(std::string_view, CallerInfo&, LayoutRules&);

// Decodes the text for a caller whose data bits stand at 8 beforehand.
inline Decoded DecodeWith(TextDecoder decode, const std::string& text) {
  Decoded result;
  result.caller.DataBits = 8;
  decode(text, result.caller, result.rules);
  return result;
}

// A text the decoder must refuse, and the fault it gives.
struct FaultCase {
  std::string text;
  std::string what;
};

inline void ExpectFaults(TextDecoder decode, const std::vector<FaultCase>& cases) {
  for (const FaultCase& test : cases) {
    try {
      DecodeWith(decode, test.text);
      ADD_FAILURE() << "no fault for " << test.what;
    } catch (const DropFileFault& fault) {
      EXPECT_EQ(fault.what, test.what);
    }
  }
}

// A binary record built at offsets, for the PCBOARD.SYS layouts.
class RecordBytes {
 public:
  explicit RecordBytes(std::size_t size, char fill = ' ') : bytes_(size, fill) {}
  RecordBytes& Text(std::size_t offset, std::string_view text) {
    bytes_.replace(offset, text.size(), text);
    return *this;
  }
  RecordBytes& Byte(std::size_t offset, uint8_t value) {
    bytes_[offset] = static_cast<char>(value);
    return *this;
  }
  RecordBytes& Little(std::size_t offset, uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }
  RecordBytes& Int16(std::size_t offset, int16_t value) {
    return Little(offset, static_cast<uint16_t>(value), 2);
  }
  RecordBytes& Int32(std::size_t offset, int32_t value) {
    return Little(offset, static_cast<uint32_t>(value), 4);
  }
  RecordBytes& Single(std::size_t offset, float value) {
    return Little(offset, std::bit_cast<uint32_t>(value), 4);
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// A pseudo-terminal standing in for a remote caller's line: the door opens
// its slave side by name (DEVICE=), the master stays open meanwhile.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
      name_ = name;
      close(slave);
    }
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  const std::string& SlaveName() const { return name_; }

 private:
  int master_ = -1;
  std::string name_;
};

// A door on a clock standing at 10:00:00, with the local main window set up
// and a scratch directory for drop files.
class DoorTest : public testing::Test {
 protected:
  DoorTest() : door_(console_, clock_) { ConnectKit(door_); }

  void SetUp() override {
    clock_.Set(2026, 12, 22, 10, 0, 0);
    int16_t result = 0;
    door_.screen.WinDefine(1, 0, 1, 1, 23, 80, result);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::path(testing::TempDir()) /
            ("drop_" + std::to_string(getpid()) + "_" + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    door_.caller.SysopFirst = "Sam";
    door_.caller.SysopLast = "Jones";
  }
  void TearDown() override {
    door_.serial.ShutdownAll();
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(root_);
  }

  // The start from the drop file of the caller's type, as DoorInit runs it,
  // with the command line's options_.
  void StartCall() { StartFromDropFile(door_, options_); }
  // The write-back of the caller's type, as the close runs it.
  void WriteBack() { WriteDropFile(door_, FindDropType(door_.caller.DropType)->build); }

  // Writes the drop file and points the caller record at it.
  std::filesystem::path PlaceDropFile(const std::string& name, std::string_view bytes,
                                      const std::string& dropType) {
    const auto path = root_ / name;
    WriteBytes(path, bytes);
    door_.caller.DropFilePath = path.string();
    door_.caller.DropType = dropType;
    return path;
  }

  // The local screen's rows one after the other, so a long message that
  // wrapped reads as one text.
  std::string ScreenText() const {
    std::string text;
    for (int row = 0; row < kScreenRows; ++row) text += door_.screen.Buffer().RowText(row);
    return text;
  }
  bool ScreenShows(std::string_view text) const {
    return ScreenText().find(text) != std::string::npos;
  }

  // The attribute of the first character of the text on the screen; -1 when absent.
  int AttributeOf(std::string_view text) const {
    const auto at = ScreenText().find(text);
    if (at == std::string::npos) return -1;
    const int cell = static_cast<int>(at);
    return door_.screen.Buffer().At(cell / kScreenColumns, cell % kScreenColumns).attribute;
  }

  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  ScriptedConsole console_;
  ManualClock clock_;
  Door door_;
  CommandLineOptions options_;
  std::filesystem::path root_;
};

}  // namespace harrow::droptest
