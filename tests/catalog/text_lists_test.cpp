/*
 * Tests how the door turns the records of Harrow.DAT into two text lists, a plain one and a
 * coloured one, byte for byte. Most tests write a data file, start the door with a configuration,
 * feed it keys and compare the resulting files with lines built by the helpers here. Others set up
 * links, permissions or a missing directory first and check which files are rewritten, kept or
 * left behind. The last group calls the list maker directly, sometimes on a second thread, while a
 * lock on Harrow.DAT or a signal gets in its way. Those tests depend on order: the lock is taken
 * before the thread starts, and the thread is joined before results are judged.
 */
#include "catalog/text_lists.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "doorkit/open_file.h"
#include "services/clock.h"
#include "services/screen/local_screen.h"
#include "services/signals.h"
#include "support/unique_fd.h"
#include "tests/catalog/catalog_fixture.h"

namespace harrow::testing {
namespace {

const std::string kCrLf = "\r\n";
const std::string kRule(79, '\xC4');
// The coloured list's empty lines are 79 blanks wide, as long as the rule, while the plain list
// uses a single blank.
const std::string kBlanks79(79, ' ');
const std::string kEsc = "\x1b";
const std::string kWhite = kEsc + "[1;37;40m", kYellow = kEsc + "[1;33;40m",
                  kGreen = kEsc + "[1;32;40m", kBlue = kEsc + "[1;34;40m",
                  kCyan = kEsc + "[1;36;40m", kRed = kEsc + "[1;31;40m",
                  kMagenta = kEsc + "[1;35;40m", kReset = kEsc + "[0m";
// The headings sit over the columns of EntryLine: they start at 0, 26, 43, 56 and 64 in both. The
// text is 76 long, so the coloured list adds three blanks to reach 79.
const std::string kHeader = "BBS Name" + std::string(18, ' ') + "SysOp" + std::string(12, ' ') +
                            "Hours" + std::string(8, ' ') + "Type" + std::string(4, ' ') +
                            "Phone Number";

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count.
std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// The list line of an entry made by MakeEntry.
std::string EntryLine(const std::string& name) {
  // The fields and gaps add up to 25+1+15+2+10+3+5+3+15 = 79, the length of kRule. The fixed
  // values must agree with what MakeEntry puts in a record.
  return Pad(name, 25) + " " + Pad("Dale Orton", 15) + "  " + Pad("24 Hour", 10) + "   " +
         Pad("PCB", 5) + "   " + Pad("(555)010-7392", 15);
}

// The last line gets its line end too, so a list that stops without one fails the comparison.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

std::vector<std::string> ConfigWithHeaders(const std::string& a, const std::string& b,
                                           const std::string& colourList = "BBSLIST.ANS") {
  std::vector<std::string> config = StandardConfig();
  config[5] = colourList;
  config[6] = a;
  config[7] = b;
  return config;
}

// A set makes the comparison independent of the order in which the directory gives its names.
// Subdirectories are named but not entered.
std::set<std::string> NamesHere() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename());
  return names;
}

// stat follows symbolic links, so for a link this is the inode of its target. The check is an
// EXPECT because a fatal assertion cannot be used in a function that returns a value.
ino_t InodeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

class TextListsTest : public CatalogFixture {
 protected:
  // Runs the door on the keys as a user other than the owner of the test's
  // files: the tests may run as root, whom no file permission stops, and the
  // door is then run as another user in a child process whose files the
  // test reads.
  void RunAsAnotherUser(const std::string& keys) {
    // Without root the permission bits already bind this process, even as owner of the files, so
    // no second user is needed.
    if (geteuid() != 0) {
      ASSERT_TRUE(RunWithKeys(keys));
      return;
    }
    constexpr uid_t kNobody = 65534;
    // Output still buffered at the fork is copied into the child and could appear twice if the
    // child flushes it.
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group has to go first: once the user is no longer root, setgid would be refused. _exit
      // keeps the child from running the test program's own exit handlers.
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
      // A check that fails in the child is recorded only in the child's memory, so the exit status
      // is all that carries the outcome back.
      _exit(RunWithKeys(keys) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so WIFEXITED is tested first. A failure here
    // leaves only this helper, and the calling test goes on to its file checks.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // The plain list of one entry, as the standard configuration makes it.
  static std::string PlainListOf(const std::string& name) {
    return Lines({"Boards our callers know", "Updated after every change", " ", kHeader, kRule,
                  EntryLine(name), kRule, "Harrowfile   Ver1.2"});
  }
};

TEST_F(TextListsTest, WritesBothListsExactly) {
  // The blanked record stays in the data file between two others but must give no line: four
  // records, three entries.
  CatalogRecord deleted = MakeEntry("Deleted Board");
  BlankEntry(deleted);
  WriteFileBytes("Harrow.DAT",
                 Records({MakeEntry("Cobaltfern BBS"), deleted, MakeEntry("Lamplight Harbor BBS"),
                          MakeEntry("LAMPLIGHT HARBOR BBS")}));
  StartDoor(ConfigWithHeaders("Boards our callers know", "Updated after every change"));
  ASSERT_TRUE(RunWithKeys("M\rR\r"));

  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"),
            Lines({"Boards our callers know", "Updated after every change", " ", kHeader, kRule,
                   EntryLine("Cobaltfern BBS"), EntryLine("Lamplight Harbor BBS"),
                   EntryLine("LAMPLIGHT HARBOR BBS"), kRule, "Harrowfile   Ver1.2"}));
  // The host board is matched with its letter case: "Lamplight Harbor BBS" is red, the same name
  // in capitals cyan like other boards. Each colour sequence stands at the start of its line, and
  // the one reset comes after the closing text.
  EXPECT_EQ(
      ReadFileBytes("BBSLIST.ANS"),
      Lines({kBlanks79, kWhite + "Boards our callers know", kYellow + "Updated after every change",
             kBlanks79, kGreen + kHeader + "   ", kBlue + kRule,
             kCyan + EntryLine("Cobaltfern BBS"), kRed + EntryLine("Lamplight Harbor BBS"),
             kCyan + EntryLine("LAMPLIGHT HARBOR BBS"), kBlue + kRule,
             kMagenta + "Harrowfile   Ver1.2" + kReset, kBlanks79}));
}

TEST_F(TextListsTest, OnlyTheFullMenuIsToldOfTheListMaking) {
  for (const bool fullMenu : {true, false}) {
    // Each round gets a fresh fixture. The framework's own SetUp came before the first TearDown
    // and its own TearDown follows the last SetUp, so the calls stay paired.
    TearDown();
    SetUp();
    StartDoor();
    // MakeTextLists is called directly here, without a run of the door, so the configuration has
    // to be read first.
    ReadCatalogConfig(*catalog_);
    catalog_->FullMenu = fullMenu;
    MakeTextLists(*catalog_);
    const std::string screen = Screen();
    const int row = RowOf(screen, "Making new BBS lists");
    if (!fullMenu) {
      EXPECT_EQ(row, -1);
      continue;
    }
    ASSERT_GE(row, 0);
    EXPECT_EQ(ScreenRows(screen)[row].find("Making"), 29u)
        << "29 blanks before a centred text of 20";
    // The text fills columns 29 to 48, counted from 0, so this cell holds its first letter.
    EXPECT_EQ(door_->screen.Buffer().At(row, 29).attribute, LocalScreen::ColourToAttr(14, 0));
  }
}

// In these cases the first header line decides for the plain list and the second for the coloured
// one, and each list shows both lines or neither. With "Header A" and three blanks, the plain list
// has both and the coloured list none.
TEST_F(TextListsTest, HeaderLinesFollowTheirOwnConditions) {
  const struct {
    std::string a, b;
    std::vector<std::string> plainHead, colourHead;
  } cases[] = {
      {"Header A",
       "Header B",
       {"Header A", "Header B"},
       {kWhite + "Header A", kYellow + "Header B"}},
      {"Header A", "   ", {"Header A", "   "}, {}},
      {"  ", "Header B", {}, {kWhite + "  ", kYellow + "Header B"}},
      {"", "", {}, {}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    StartDoor(ConfigWithHeaders(c.a, c.b));
    ASSERT_TRUE(RunWithKeys("M\rR\r"));
    std::vector<std::string> plain = c.plainHead;
    // No record is written in this test, so the two rules stand directly under each other. The
    // single blank line stays even when the header is left out.
    plain.insert(plain.end(), {" ", kHeader, kRule, kRule, "Harrowfile   Ver1.2"});
    EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), Lines(plain)) << "'" << c.a << "' '" << c.b << "'";
    std::vector<std::string> colour = {kBlanks79};
    colour.insert(colour.end(), c.colourHead.begin(), c.colourHead.end());
    // Without a header the coloured list begins with two blank lines in a row, the one before the
    // header and the one after it.
    colour.insert(colour.end(), {kBlanks79, kGreen + kHeader + "   ", kBlue + kRule, kBlue + kRule,
                                 kMagenta + "Harrowfile   Ver1.2" + kReset, kBlanks79});
    EXPECT_EQ(ReadFileBytes("BBSLIST.ANS"), Lines(colour)) << "'" << c.a << "' '" << c.b << "'";
  }
}

// A large catalog's lists are written in many pieces, and a header longer
// than what is kept for one line is taken whole: no byte is lost or
// doubled at a piece's end, and the host board's entries stay red.
TEST_F(TextListsTest, ListsOfManyPiecesAndALongHeaderAreWrittenWhole) {
  // Each plain entry is 79 characters and a line end, so 9000 of them come to 729,000 bytes. The
  // coloured list adds a 10-byte colour sequence to each.
  constexpr int kEntries = 9000;  // over 700 KB a list
  const std::string longHeader(5000, 'H');
  std::vector<CatalogRecord> records;
  std::vector<std::string> plain = {longHeader, "Header B", " ", kHeader, kRule};
  std::vector<std::string> colour = {kBlanks79, kWhite + longHeader,      kYellow + "Header B",
                                     kBlanks79, kGreen + kHeader + "   ", kBlue + kRule};
  for (int n = 0; n < kEntries; ++n) {
    // Entries 7, 1007 and so on up to 8007 are the host board, nine in all, which spreads the red
    // lines over the whole file.
    const std::string name = n % 1000 == 7 ? "Lamplight Harbor BBS" : "Board " + std::to_string(n);
    records.push_back(MakeEntry(name));
    plain.push_back(EntryLine(name));
    colour.push_back((n % 1000 == 7 ? kRed : kCyan) + EntryLine(name));
  }
  plain.insert(plain.end(), {kRule, "Harrowfile   Ver1.2"});
  colour.insert(colour.end(),
                {kBlue + kRule, kMagenta + "Harrowfile   Ver1.2" + kReset, kBlanks79});
  WriteFileBytes("Harrow.DAT", Records(records));
  StartDoor(ConfigWithHeaders(longHeader, "Header B"));
  ASSERT_TRUE(RunWithKeys("M\rR\r"));
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), Lines(plain));
  EXPECT_EQ(ReadFileBytes("BBSLIST.ANS"), Lines(colour));
}

TEST_F(TextListsTest, ReplacesTheListsWholeAndLeavesNoOtherFiles) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("Cobaltfern BBS")));
  // The old list is far longer than the new one, so writing over it without cutting it off would
  // leave some 'x' at the end.
  WriteFileBytes("bbslist.txt", std::string(100000, 'x'));
  chmod("bbslist.txt", 0640);
  StartDoor();
  ASSERT_TRUE(RunWithKeys("M\rR\r"));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename());
  // The exact set of names also shows that no working file stays behind and that no second plain
  // list in capitals was created.
  EXPECT_EQ(names, (std::set<std::string>{"DOOR.CFG", "Harrow.DAT", "bbslist.txt", "BBSLIST.ANS"}))
      << "the existing list is found whatever its letter case";
  EXPECT_EQ(ReadFileBytes("bbslist.txt").find('x'), std::string::npos);
  struct stat status {};
  ASSERT_EQ(stat("bbslist.txt", &status), 0);
  // The new list keeps the permissions of the one it replaces, not those a newly created file
  // would get.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(TextListsTest, AListInAMissingDirectoryEndsInTheErrorHandlerAndKeepsTheOldLists) {
  const std::string data = EncodeRecord(MakeEntry("Cobaltfern BBS"));
  WriteFileBytes("Harrow.DAT", data);
  WriteFileBytes("BBSLIST.TXT", "the previous list\r\n");
  // Only the coloured list's path is bad. The plain list could be written, yet it must stay old
  // too: either both lists are replaced or neither is.
  StartDoor(ConfigWithHeaders("A", "B", "NOSUCHDIR/BBSLIST.ANS"));
  // The keys stop after M because the call ends during the list making.
  ASSERT_TRUE(RunWithKeys("M\r"));
  const std::string log = ReadFileBytes("BBSERROR.LOG");
  EXPECT_NE(log.find("ERROR 76 AT LINE 70 \r\nPATH ERROR CREATING BBS LIST\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), "the previous list\r\n");
  EXPECT_EQ(DataFile(), data);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename());
  EXPECT_EQ(names,
            (std::set<std::string>{"DOOR.CFG", "Harrow.DAT", "BBSLIST.TXT", "BBSERROR.LOG"}));
}

TEST_F(TextListsTest, ALinkPlantedWhereTheListIsWrittenIsNeverFollowed) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("Cobaltfern BBS")));
  WriteFileBytes("victim", "not yours");
  chmod("victim", 0600);
  // Where a list used to be written first: the list's name and the process.
  for (const std::string list : {"BBSLIST.TXT", "BBSLIST.ANS"})
    std::filesystem::create_symlink("victim", list + "." + std::to_string(getpid()) + ".tmp");
  StartDoor();
  ASSERT_TRUE(RunWithKeys("M\rR\r"));
  EXPECT_EQ(ReadFileBytes("victim"), "not yours");
  struct stat victim {};
  ASSERT_EQ(stat("victim", &victim), 0);
  // Changing permissions through the link would show here even if the contents had been left
  // alone.
  EXPECT_EQ(victim.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), PlainListOf("Cobaltfern BBS"));
  struct stat list {};
  // lstat does not follow links, so a link left in the list's place would be seen as a link.
  ASSERT_EQ(lstat("BBSLIST.ANS", &list), 0);
  EXPECT_TRUE(S_ISREG(list.st_mode));
}

// One list is a symbolic link, the other a hard link. Renaming a new file over either name would
// cut the tie, so the new text has to reach the existing file.
TEST_F(TextListsTest, ListsThatAreLinksKeepTheirLinks) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("Cobaltfern BBS")));
  std::filesystem::create_directory("files");
  WriteFileBytes("files/boards.txt", "old");
  std::filesystem::create_symlink("files/boards.txt", "BBSLIST.TXT");
  WriteFileBytes("files/boards.ans", "old");
  std::filesystem::create_hard_link("files/boards.ans", "BBSLIST.ANS");
  const ino_t colourInode = InodeOf("BBSLIST.ANS");
  StartDoor();
  ASSERT_TRUE(RunWithKeys("M\rR\r"));
  EXPECT_TRUE(std::filesystem::is_symlink("BBSLIST.TXT"));
  EXPECT_EQ(ReadFileBytes("files/boards.txt"), PlainListOf("Cobaltfern BBS"));
  // The same inode proves that the name still refers to the shared file and not to a fresh one.
  EXPECT_EQ(InodeOf("BBSLIST.ANS"), colourInode);
  EXPECT_NE(ReadFileBytes("files/boards.ans").find("Cobaltfern BBS"), std::string::npos);
  EXPECT_EQ(ReadFileBytes("files/boards.ans"), ReadFileBytes("BBSLIST.ANS"));
}

TEST_F(TextListsTest, OnePathOnBothLinesLeavesTheColourListAndBlanksAfterAPathAreNoName) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("Cobaltfern BBS")));
  // The two paths differ only in their trailing blanks, three here and two on the plain list's
  // line, so both must come to the same file.
  std::vector<std::string> config = ConfigWithHeaders("A", "B", "BBSLIST.TXT   ");
  config[4] = "BBSLIST.TXT  ";
  StartDoor(config);
  ASSERT_TRUE(RunWithKeys("M\rR\r"));
  EXPECT_EQ(NamesHere(), (std::set<std::string>{"DOOR.CFG", "Harrow.DAT", "BBSLIST.TXT"}));
  const std::string list = ReadFileBytes("BBSLIST.TXT");
  // Only the coloured list starts with a line of 79 blanks, so the beginning tells which list was
  // kept; the closing text is looked for below.
  EXPECT_EQ(list.substr(0, kBlanks79.size() + 2), kBlanks79 + kCrLf) << "the colour list, whole";
  EXPECT_NE(list.find(kMagenta + "Harrowfile   Ver1.2" + kReset), std::string::npos);
}

TEST_F(TextListsTest, AListTheDoorMayNotWriteEndsTheCallWithErrorSeventy) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("Cobaltfern BBS")));
  WriteFileBytes("BBSLIST.TXT", "the sysop's list\r\n");
  ASSERT_EQ(chmod("BBSLIST.TXT", 0444), 0);
  // The directory is writable, so a rename over the list would succeed. The list's own permissions
  // must be what stops the door.
  ASSERT_EQ(chmod(".", 0777), 0);
  // The other user needs the data file as well, or the call would fail before it reached the list.
  ASSERT_EQ(chmod("Harrow.DAT", 0666), 0);
  StartDoor();
  RunAsAnotherUser("M\r");
  const std::string log = ReadFileBytes("BBSERROR.LOG");
  EXPECT_NE(log.find("ERROR 70 AT LINE 70 \r\nDISK IS WRITE PROTECTED\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), "the sysop's list\r\n");
  EXPECT_EQ(NamesHere(),
            (std::set<std::string>{"DOOR.CFG", "Harrow.DAT", "BBSLIST.TXT", "BBSERROR.LOG"}));
}

// Lists the door may write in a directory it may not: rewritten in place.
TEST_F(TextListsTest, ListsInADirectoryTheDoorMayNotWriteAreRewrittenInPlace) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("Cobaltfern BBS")));
  WriteFileBytes("BBSLIST.TXT", "old");
  WriteFileBytes("BBSLIST.ANS", "old");
  StartDoor();
  for (const char* name : {"BBSLIST.TXT", "BBSLIST.ANS", "Harrow.DAT"}) {
    ASSERT_EQ(chmod(name, 0666), 0);
  }
  // Taken before the run: an unchanged inode afterwards shows that the file was rewritten and not
  // replaced.
  const ino_t plainInode = InodeOf("BBSLIST.TXT");
  // No file can be created or renamed in the directory from here on, so writing into the existing
  // lists is the only way left.
  ASSERT_EQ(chmod(".", 0555), 0);
  RunAsAnotherUser("M\rR\r");
  // Files can be removed from the directory again only once its write permission is back.
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), PlainListOf("Cobaltfern BBS"));
  EXPECT_NE(ReadFileBytes("BBSLIST.ANS").find("Cobaltfern BBS"), std::string::npos);
  EXPECT_EQ(InodeOf("BBSLIST.TXT"), plainInode);
  EXPECT_EQ(NamesHere(),
            (std::set<std::string>{"DOOR.CFG", "Harrow.DAT", "BBSLIST.TXT", "BBSLIST.ANS"}));
}

// The turn at list making as another node holds it: a lock on Harrow.DAT
// beyond its records.
class OtherNodesTurn {
 public:
  // The lock's own descriptor is opened before the count is taken, so it is part of the baseline
  // and not mistaken for a waiter.
  OtherNodesTurn()
      : descriptor_(open("Harrow.DAT", O_RDWR | O_CREAT, 0666)), openings_(OpeningsOfCatalog()) {
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(kRecordLockSpan);
    lock.l_len = 1;
    // This kind of lock belongs to the opening, not to the process. It therefore holds against a
    // list maker in the same process, and it survives the closing of other descriptors on the
    // file, which would drop an ordinary process lock.
    EXPECT_EQ(fcntl(descriptor_, F_OFD_SETLK, &lock), 0);
  }
  ~OtherNodesTurn() { Release(); }
  // Closing the only descriptor of the opening gives up the lock. Setting it to -1 lets the
  // destructor run after an explicit release without closing a number that may since belong to
  // another file.
  void Release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }

  // True once a node of this process has Harrow.DAT open beyond the
  // openings there were when the turn was taken: its list maker opens the
  // file first to take the turn, and cannot get further while it is held.
  bool SomeoneWaits() const { return OpeningsOfCatalog() > openings_; }

  // Gives up after ten seconds, so a list maker that never opens the file makes the test fail
  // instead of hang.
  bool WaitForWaiter() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!SomeoneWaits()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  // This process's descriptors open on Harrow.DAT.
  static int OpeningsOfCatalog() {
    struct stat catalog {};
    if (stat("Harrow.DAT", &catalog) != 0) return 0;
    int openings = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      struct stat opened {};
      if (stat(entry.path().c_str(), &opened) == 0 && opened.st_dev == catalog.st_dev &&
          opened.st_ino == catalog.st_ino)
        ++openings;
    }
    return openings;
  }

 private:
  // Members are initialised in the order of their declaration, so descriptor_ has to stay ahead of
  // openings_ for the baseline to include it.
  int descriptor_;
  int openings_;
};

class ListTurnTest : public TextListsTest {
 protected:
  void SetUp() override {
    TextListsTest::SetUp();
    // Without the handlers, the SIGHUP and SIGTERM raised by these tests would end the whole test
    // program.
    InstallSignalHandlers();
    // The flags outlive a single test, so they are cleared on both sides: a request left over
    // would end the next list making at once.
    ResetSignalFlags();
  }
  void TearDown() override {
    ResetSignalFlags();
    TextListsTest::TearDown();
  }

  void StartListDoor() {
    StartDoor();
    ReadCatalogConfig(*catalog_);
  }

  // Makes the lists on a thread of its own, as a node would; ended tells
  // whether the list making ended the call.
  std::thread MakeListsMeanwhile(std::atomic<bool>& ended) {
    // The thread uses ended and the fixture by reference, so it must be joined before either goes.
    // ProgramEnd is caught inside it because an exception that leaves a thread terminates the
    // program.
    return std::thread([this, &ended] {
      try {
        MakeTextLists(*catalog_);
      } catch (const ProgramEnd&) {
        ended = true;
      }
    });
  }
};

TEST_F(ListTurnTest, ListsAreMadeOneNodeAtATimeFromAReadingInsideTheTurn) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("One")));
  StartListDoor();
  OtherNodesTurn other;
  CatalogFile file = OpenCatalog(*door_);
  EXPECT_EQ(AppendEntry(*door_, file, MakeEntry("Two")), 2) << "adds go on meanwhile";
  // The file has to be closed before the wait below, or its descriptor would count as a waiting
  // list maker.
  CloseCatalog(*door_, file);

  std::atomic<bool> ended{false};
  std::thread node = MakeListsMeanwhile(ended);
  const bool waited = other.WaitForWaiter();
  // The stream is a temporary, closed at the end of this statement, so the record is in the file
  // before the turn is released. "Three" can be listed only if the entries are read after the turn
  // is won.
  std::ofstream(std::filesystem::path("Harrow.DAT"), std::ios::binary | std::ios::app)
      << EncodeRecord(MakeEntry("Three"));
  other.Release();
  // Joining comes before the checks, since a test left early with the thread still running would
  // terminate the program.
  node.join();

  EXPECT_TRUE(waited) << "the list maker waits for the other node's turn";
  EXPECT_FALSE(ended);
  const std::string list = ReadFileBytes("BBSLIST.TXT");
  for (const std::string name : {"One", "Two", "Three"})
    EXPECT_NE(list.find(EntryLine(name)), std::string::npos) << name;
}

TEST_F(ListTurnTest, AHangUpWhileWaitingForTheTurnEndsTheCallAndKeepsTheLists) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("One")));
  WriteFileBytes("BBSLIST.TXT", "old plain");
  WriteFileBytes("BBSLIST.ANS", "old colour");
  StartListDoor();
  OtherNodesTurn other;
  std::atomic<bool> ended{false};
  std::thread node = MakeListsMeanwhile(ended);
  const bool waited = other.WaitForWaiter();
  // The signal goes to the waiting thread itself, so it can interrupt the call that thread is
  // blocked in.
  if (waited) pthread_kill(node.native_handle(), SIGHUP);
  other.Release();
  node.join();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(ended);
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), "old plain");
  EXPECT_EQ(ReadFileBytes("BBSLIST.ANS"), "old colour");
}

// A termination signal taken by another thread interrupts no call of the
// waiting one: as one that lands just before the wait begins, it is
// noticed only when the wait watches for it.
TEST_F(ListTurnTest, ATerminationRequestThatInterruptsNoCallStillEndsTheWaitForTheTurn) {
  WriteFileBytes("Harrow.DAT", EncodeRecord(MakeEntry("One")));
  WriteFileBytes("BBSLIST.TXT", "old plain");
  StartListDoor();
  OtherNodesTurn other;
  std::atomic<bool> ended{false};
  std::thread node = MakeListsMeanwhile(ended);
  const bool waited = other.WaitForWaiter();
  // raise signals the calling thread, here the test's own, so the list maker's blocked call is not
  // disturbed.
  raise(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Read while the turn is still held: after the release the list maker could go on and notice the
  // request later, which would hide a wait that never looked for it.
  const bool endedWhileHeld = ended;
  other.Release();
  node.join();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(endedWhileHeld) << "the wait for the turn outlasted the termination request";
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), "old plain");
}

// Raises a hang-up when the catalog is opened for reading its entries (its
// second opening: the first takes the turn), that is once both new lists
// are under way. The opening waits in the kernel until the hang-up is
// raised, so the list making cannot finish first however the threads are
// scheduled. Holding an opening needs the right to watch files' contents
// (root, as the suite runs in CI); Ready() tells whether it was granted.
class HangUpWhenListingStarts {
 public:
  // Only a group of the content class, or the one above it, may receive events that hold an
  // opening until it is answered.
  HangUpWhenListingStarts() : watch_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY)) {
    if (watch_.IsOpen() &&
        fanotify_mark(watch_.Get(), FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, "Harrow.DAT") != 0)
      watch_.Close();
    // The thread starts only when the watch is in place, which is why a joinable thread stands for
    // readiness.
    if (watch_.IsOpen()) thread_ = std::thread([this] { Watch(); });
  }
  ~HangUpWhenListingStarts() {
    if (thread_.joinable()) thread_.join();
  }
  HangUpWhenListingStarts(const HangUpWhenListingStarts&) = delete;
  HangUpWhenListingStarts& operator=(const HangUpWhenListingStarts&) = delete;

  bool Ready() const { return thread_.joinable(); }

 private:
  static constexpr int kGiveUpMilliseconds = 10000;
  static constexpr int kOpeningsBeforeTheEntries = 2;

  // Lets each opening go on, the second only after the hang-up; then stops
  // watching, which lets any later opening go on by itself.
  void Watch() {
    // The bytes are read as event structures below, so the buffer needs their alignment.
    alignas(fanotify_event_metadata) char events[4096];
    pollfd watched{watch_.Get(), POLLIN, 0};
    int openings = 0;
    bool raised = false;
    // Ten seconds without an opening end the watch, so the destructor's join cannot wait forever.
    while (!raised && poll(&watched, 1, kGiveUpMilliseconds) > 0) {
      const ssize_t got = read(watch_.Get(), events, sizeof events);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const fanotify_event_metadata*>(events + at);
        if (++openings == kOpeningsBeforeTheEntries) {
          // raise returns only after the handler has run on this thread, so the hang-up is already
          // recorded when the answer below lets the opening go on.
          raise(SIGHUP);
          raised = true;
        }
        // The opener stays blocked until an answer with this event's descriptor is written.
        const fanotify_response allow{event->fd, FAN_ALLOW};
        EXPECT_EQ(write(watch_.Get(), &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
        // Each event brings an open descriptor for the watched file, which the reader has to
        // close.
        close(event->fd);
        // One read may return several events, each as long as its own event_len says.
        at += static_cast<ssize_t>(event->event_len);
      }
    }
    watch_.Close();
  }

  UniqueFd watch_;
  std::thread thread_;
};

TEST_F(ListTurnTest, AHangUpWhileListingEndsTheCallAtOnceAndKeepsTheOldLists) {
  constexpr int kEntries = 3;
  std::vector<CatalogRecord> entries(kEntries, MakeEntry("Cobaltfern BBS"));
  WriteFileBytes("Harrow.DAT", Records(entries));
  WriteFileBytes("BBSLIST.TXT", "old plain");
  WriteFileBytes("BBSLIST.ANS", "old colour");
  StartListDoor();
  {
    // The inner block ends the watcher's life, and so joins its thread, before the files are
    // examined.
    const HangUpWhenListingStarts hangUp;
    if (!hangUp.Ready()) GTEST_SKIP() << "holding the catalog's opening needs root";
    EXPECT_THROW(MakeTextLists(*catalog_), ProgramEnd);
  }
  // Confirms that the call ended with the hang-up received, not through some other error alone.
  EXPECT_TRUE(HangupReceived());
  EXPECT_EQ(ReadFileBytes("BBSLIST.TXT"), "old plain");
  EXPECT_EQ(ReadFileBytes("BBSLIST.ANS"), "old colour");
  // The new lists were already under way, so this also shows that their unfinished files were
  // removed.
  EXPECT_EQ(NamesHere(),
            (std::set<std::string>{"DOOR.CFG", "Harrow.DAT", "BBSLIST.TXT", "BBSLIST.ANS"}));
}

}  // namespace
}  // namespace harrow::testing
