/*
 * Tests the workcell database. Single YAML records are read and written with error and warning
 * logs, and whole database files are loaded and saved. It also checks where the file lives by
 * default. Lengths are given in millimetres in the file and held in metres at single precision, so
 * expected values are rounded the same way. The fixture gives each test a fresh temporary
 * directory and deletes it afterwards. The file tests check that a failed load or save leaves the
 * earlier data, and that a save keeps the file's mode and symlinks and leaves no extra files
 * behind.
 */
#include "pexilo/workcell_db.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <test_support/log_recorder.h>
#include "pexilo_test_support.h"

namespace pexilo
{
namespace
{

using ros::console::levels::Error;
using ros::console::levels::Info;
using ros::console::levels::Warn;
using LogCapture = test_support::ConsoleCapture;

// A workcell record: id, x, y, yaw, width, spacing, xcells, ycells.
constexpr auto entry = &pexilo_test::workcellRecord;

// Rounds a value through float so expectations match the single-precision values the reader keeps.
double single(float value)
{
  return static_cast<double>(value);
}

// Converts file millimetres to stored metres in float arithmetic; 40 becomes 0.04f, not the double
// 0.04.
double singleMm(float millimetres)
{
  return static_cast<double>(millimetres / 1000.0f);
}

// One reader case: the YAML text, the record expected back, and how many errors and warnings must
// be logged.
struct ReadCase
{
  std::string yaml;
  GridEntry expected;
  int errors;
  int warnings;
};

// Compares the record field by field with exact equality, which is why expectations are built with
// the reader's own float rounding.
void expectSameRecord(const GridEntry& expected, const GridEntry& actual, const std::string& context)
{
  EXPECT_EQ(expected.id, actual.id) << context;
  EXPECT_EQ(expected.x, actual.x) << context;
  EXPECT_EQ(expected.y, actual.y) << context;
  EXPECT_EQ(expected.yaw, actual.yaw) << context;
  EXPECT_EQ(expected.qrWidth, actual.qrWidth) << context;
  EXPECT_EQ(expected.gridSpacing, actual.gridSpacing) << context;
  EXPECT_EQ(expected.xcells, actual.xcells) << context;
  EXPECT_EQ(expected.ycells, actual.ycells) << context;
}

// The cases show the reader's rules. The id and the numbers form one group, read in the order
// gridSpacing, qrWidth, x, y, yaw, id, which stops at its first failure and logs one error. The
// counts form a second group that needs both values as integers, or else falls back to 100 by 100
// with one warning.
TEST(GridEntryRead, MissingKeysBadValuesAndCounts)
{
  const std::string numbers = "gridSpacing: 40, qrWidth: 30, x: 1.5, y: -2, yaw: 0.5";
  const double s = singleMm(40), w = singleMm(30), yaw = single(0.5f);
  const ReadCase cases[] = {
    { "{gridSpacing: 40, qrWidth: 30, x: 1.5, y: -2, yaw: 0.5, id: AB, xcells: 10, ycells: 8}",
      entry("AB", 1.5, -2, yaw, w, s, 10, 8), 0, 0 },
    // Key order does not matter; unknown keys are ignored; a numeric id is text.
    { "{ycells: 8, id: 12, note: x, yaw: 0.5, y: -2, x: 1.5, xcells: 10, qrWidth: 30, gridSpacing: 40}",
      entry("12", 1.5, -2, yaw, w, s, 10, 8), 0, 0 },
    // Missing id: error, numbers kept.
    { "{gridSpacing: 40, qrWidth: 30, x: 1.5, y: -2, yaw: 0.5, xcells: 1, ycells: 2}",
      entry("", 1.5, -2, yaw, w, s, 1, 2), 1, 0 },
    // The first group stops at its first failure: qrWidth missing leaves the rest unread.
    { "{gridSpacing: 40, x: 1.5, y: -2, yaw: 0.5, id: AB, xcells: 1, ycells: 2}",
      entry("", 0, 0, 0, 0, s, 1, 2), 1, 0 },
    // A bad number is a failure too.
    { "{gridSpacing: 40, qrWidth: 30, x: one, y: -2, yaw: 0.5, id: AB, xcells: 1, ycells: 2}",
      entry("", 0, 0, 0, w, s, 1, 2), 1, 0 },
    { "{gridSpacing: 40, qrWidth: 30, x: 1.5, y: -2, yaw: 0.5, id: [A, B], xcells: 1, ycells: 2}",
      entry("", 1.5, -2, yaw, w, s, 1, 2), 1, 0 },
    // Counts: both or neither.
    { "{" + numbers + ", id: AB, ycells: 5}", entry("AB", 1.5, -2, yaw, w, s, 100, 100), 0, 1 },
    { "{" + numbers + ", id: AB, xcells: 7, ycells: 12.5}", entry("AB", 1.5, -2, yaw, w, s, 100, 100), 0, 1 },
    { "{" + numbers + ", id: AB, xcells: 12 rows, ycells: 3}", entry("AB", 1.5, -2, yaw, w, s, 100, 100), 0, 1 },
    // Octal and hexadecimal counts; negative counts wrap.
    { "{" + numbers + ", id: AB, xcells: 010, ycells: 0x1F}", entry("AB", 1.5, -2, yaw, w, s, 8, 31), 0, 0 },
    { "{" + numbers + ", id: AB, xcells: -5, ycells: 0}", entry("AB", 1.5, -2, yaw, w, s, 4294967291u, 0), 0, 0 },
    // Not a map at all.
    { "just text", entry("", 0, 0, 0, 0, 0, 100, 100), 1, 1 },
    { "[1, 2]", entry("", 0, 0, 0, 0, 0, 100, 100), 1, 1 },
  };
  for (const ReadCase& c : cases)
  {
    LogCapture log;
    const GridEntry read = GridEntry::read(YAML::Load(c.yaml));
    expectSameRecord(c.expected, read, c.yaml);
    const auto errors = log.at(Error);
    const auto warnings = log.at(Warn);
    EXPECT_EQ(static_cast<std::size_t>(c.errors), errors.size()) << c.yaml;
    EXPECT_EQ(static_cast<std::size_t>(c.warnings), warnings.size()) << c.yaml;
    for (const auto& line : errors)
      EXPECT_EQ("error reading workcell, unexpected format", line);
    for (const auto& line : warnings)
      EXPECT_EQ("no dimensions for the workcell found, displays will show 100x100 grid", line);
    // Reading never fills vertices: every vertex stays at the origin.
    for (const auto& v : read.vertices)
      EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
  }
}

// An id must be a scalar that is not null. An empty value, ~ or null reads as null and is refused,
// as is a map, while quoted forms are taken as text.
TEST(GridEntryRead, AnIdMustBeAScalar)
{
  const std::string numbers = "gridSpacing: 40, qrWidth: 30, x: 1.5, y: -2, yaw: 0.5, xcells: 1, ycells: 2";
  struct IdCase
  {
    std::string id;        // as written in the file
    const char* expected;  // the id read, or nullptr when the entry is in error with an empty id
  };
  const IdCase cases[] = {
    { "~", nullptr }, { "", nullptr }, { "null", nullptr }, { "{a: 1}", nullptr },
    { "\"\"", "" }, { "\"null\"", "null" }, { "'~'", "~" }, { "AB", "AB" },
  };
  for (const IdCase& c : cases)
  {
    LogCapture log;
    const std::string yaml = "{" + numbers + ", id: " + c.id + "}";
    const GridEntry read = GridEntry::read(YAML::Load(yaml));
    EXPECT_EQ(c.expected ? c.expected : "", read.id) << yaml;
    const std::vector<std::string> errors = log.at(Error);
    EXPECT_EQ(c.expected ? 0u : 1u, errors.size()) << yaml;
    for (const auto& line : errors)
      EXPECT_EQ("error reading workcell, unexpected format", line);
    EXPECT_EQ(1u, read.xcells) << yaml;  // the counts are read all the same
  }
}

// Writing a record into a scalar node cannot add keys, so it is logged as an error.
TEST(GridEntryWrite, StoringIntoAScalarIsLogged)
{
  LogCapture log;
  YAML::Node scalar("text");
  entry("AB", 1, 2, 3, 0.1, 0.2, 3, 4).write(scalar);
  EXPECT_EQ(std::vector<std::string>{ "error writing workcell, weird" }, log.at(Error));
}

class WorkcellFile : public ::testing::Test
{
protected:
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable array. The database
  // path is always inside the new directory.
  void SetUp() override
  {
    char dirTemplate[] = "/tmp/pexilo_db_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dirTemplate));
    dir = dirTemplate;
    path = dir + "/workcell_db.yaml";
  }

  void TearDown() override
  {
    // Removes the directory and anything a test left in it, including symlinks and read-only
    // files.
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
  }

  void writeText(const std::string& text, const std::string& file = "")
  {
    std::ofstream out(file.empty() ? path : file);
    out << text;
  }

  std::string readText(const std::string& file = "") const
  {
    std::ifstream in(file.empty() ? path : file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Lists the directory without . and .., so tests can prove that a save left no temporary file
  // beside the database.
  std::vector<std::string> dirEntries() const
  {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = ::readdir(d))
    {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(d);
    return names;
  }

  std::string dir;
  std::string path;
};

// Each case starts from three placeholder records, so a matching size proves that loading replaces
// the list rather than appending to it. A file that is empty, a scalar or a map loads as zero
// workcells and still counts as success.
TEST_F(WorkcellFile, LoadReportsCountsAndReplacesTheDatabase)
{
  struct Case
  {
    const char* text;
    std::size_t count;
    const char* info;
  };
  const Case cases[] = {
    { "", 0, "Loaded 0 workcells from " },
    { "42", 0, "Loaded 0 workcells from " },
    { "{id: AB, x: 1}", 0, "Loaded 0 workcells from " },
    { "- {gridSpacing: 40, qrWidth: 30, x: 1, y: 2, yaw: 0, id: AB, xcells: 2, ycells: 3}\n", 1,
      "Loaded 1 workcell from " },
    { "- {gridSpacing: 40, qrWidth: 30, x: 1, y: 2, yaw: 0, id: AB}\n- {id: AB}\n", 2, "Loaded 2 workcells from " },
  };
  for (const Case& c : cases)
  {
    writeText(c.text);
    std::vector<GridEntry> db(3);
    LogCapture log;
    ASSERT_TRUE(loadDatabase(path, &db)) << c.text;
    EXPECT_EQ(c.count, db.size()) << c.text;
    EXPECT_EQ(std::vector<std::string>{ c.info + path }, log.at(Info)) << c.text;
  }

  // Both entries with the same id are kept, in file order, also the one read with an error.
  std::vector<GridEntry> db;
  ASSERT_TRUE(loadDatabase(path, &db));
  ASSERT_EQ(2u, db.size());
  EXPECT_EQ(1.0, db[0].x);
  EXPECT_EQ("", db[1].id);
  EXPECT_EQ(0.0, db[1].x);
}

// The cases are a missing file (nullptr writes nothing, and the fresh directory has no file yet)
// and three texts YAML cannot parse. Each must return false, log one error and leave the list as
// it was.
TEST_F(WorkcellFile, FailedLoadKeepsThePreviousDatabase)
{
  const std::vector<GridEntry> before = { entry("AB", 1, 2, 3, 0.1, 0.2, 3, 4) };
  for (const char* text : { static_cast<const char*>(nullptr), "[1, 2", "- {id: AB\n", "a: b: c" })
  {
    if (text)
      writeText(text);
    std::vector<GridEntry> db = before;
    LogCapture log;
    EXPECT_FALSE(loadDatabase(path, &db)) << (text ? text : "(no file)");
    ASSERT_EQ(1u, db.size());
    expectSameRecord(before[0], db[0], text ? text : "(no file)");
    EXPECT_EQ(std::vector<std::string>{ "Failed to load workcell database from " + path }, log.at(Error));
  }
}

// The save multiplies the float-rounded metres by 1000 in double, so 30 mm comes back as
// 29.99999932944775. The empty id is quoted, and the wrapped count is written as an unsigned
// number.
TEST_F(WorkcellFile, SaveWritesSinglePrecisionValuesAndReachesAFixedPoint)
{
  writeText("- {gridSpacing: 30, qrWidth: 25, x: 1.5, y: -2, yaw: 1.2, id: AB, xcells: 10, ycells: 8}\n"
            "- {gridSpacing: 40, qrWidth: 30, x: 0, y: 0.00001, yaw: -3, id: '', xcells: -5, ycells: 0}\n");
  std::vector<GridEntry> db;
  ASSERT_TRUE(loadDatabase(path, &db));
  ASSERT_EQ(2u, db.size());
  // 30 mm is held as 0.03f widened to double.
  EXPECT_EQ(0.029999999329447746, db[0].gridSpacing);

  LogCapture log;
  ASSERT_TRUE(saveDatabase(path, db));
  EXPECT_EQ(std::vector<std::string>{ "saved 2 workcells to " + path }, log.at(Info));
  const std::string saved = readText();
  EXPECT_EQ("- gridSpacing: 29.99999932944775\n"
            "  qrWidth: 25.00000037252903\n"
            "  x: 1.5\n"
            "  y: -2\n"
            "  yaw: 1.200000047683716\n"
            "  id: AB\n"
            "  xcells: 10\n"
            "  ycells: 8\n"
            "- gridSpacing: 39.99999910593033\n"
            "  qrWidth: 29.99999932944775\n"
            "  x: 0\n"
            "  y: 9.999999747378752e-06\n"
            "  yaw: -3\n"
            "  id: \"\"\n"
            "  xcells: 4294967291\n"
            "  ycells: 0",
            saved);

  // Loading the written file gives the same values, and saving them again the same text;
  // the wrapped count is rejected by the reader.
  std::vector<GridEntry> again;
  ASSERT_TRUE(loadDatabase(path, &again));
  ASSERT_EQ(2u, again.size());
  expectSameRecord(db[0], again[0], "first");
  EXPECT_EQ(100u, again[1].xcells);
  EXPECT_EQ(100u, again[1].ycells);
  again[1].xcells = db[1].xcells;
  again[1].ycells = db[1].ycells;
  ASSERT_TRUE(saveDatabase(path, again));
  EXPECT_EQ(saved, readText());
}

// Empty and null-like ids must be written quoted, or they would read back as null and be refused.
TEST_F(WorkcellFile, IdsThatLookLikeNullSurviveACycle)
{
  const std::vector<GridEntry> saved = { entry("", 0, 0, 0, 0, 0, 1, 1), entry("null", 0, 0, 0, 0, 0, 1, 1),
                                         entry("~", 0, 0, 0, 0, 0, 1, 1), entry("Null", 0, 0, 0, 0, 0, 1, 1),
                                         entry("NULL", 0, 0, 0, 0, 0, 1, 1) };
  ASSERT_TRUE(saveDatabase(path, saved));
  LogCapture log;
  std::vector<GridEntry> loaded;
  ASSERT_TRUE(loadDatabase(path, &loaded));
  EXPECT_TRUE(log.at(Error).empty()) << readText();
  ASSERT_EQ(saved.size(), loaded.size());
  for (std::size_t i = 0; i < saved.size(); ++i)
    EXPECT_EQ(saved[i].id, loaded[i].id) << readText();
}

// Saving an empty list produces a file that loads as zero records. The second load also clears the
// two placeholders.
TEST_F(WorkcellFile, EmptyAndNonFiniteDatabasesSurviveACycle)
{
  LogCapture log;
  ASSERT_TRUE(saveDatabase(path, {}));
  EXPECT_EQ(std::vector<std::string>{ "saved 0 workcells to " + path }, log.at(Info));
  std::vector<GridEntry> db(2);
  ASSERT_TRUE(loadDatabase(path, &db));
  EXPECT_TRUE(db.empty());

  // NaN and both infinities must survive a save and a load unchanged.
  const std::vector<GridEntry> odd = { entry("AB", std::nan(""), INFINITY, -INFINITY, 0.1, 0.2, 1, 1) };
  ASSERT_TRUE(saveDatabase(path, odd));
  ASSERT_TRUE(loadDatabase(path, &db));
  ASSERT_EQ(1u, db.size());
  EXPECT_TRUE(std::isnan(db[0].x));
  EXPECT_EQ(INFINITY, db[0].y);
  EXPECT_EQ(-INFINITY, db[0].yaw);
  EXPECT_EQ("AB", db[0].id);
}

// A save that fails part way must leave the old file as it was, and no stray file beside it.
TEST_F(WorkcellFile, SaveThatCannotCompleteLeavesThePreviousFile)
{
  const std::string previous = "- {gridSpacing: 40, qrWidth: 30, x: 1, y: 2, yaw: 0, id: AB}\n";
  writeText(previous);
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  std::vector<GridEntry> big(200, entry("CD", 1, 2, 3, 0.1, 0.2, 3, 4));

  // Writing stops part way: the file size limit makes write() fail with EFBIG.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldAction;
  ASSERT_EQ(0, ::sigaction(SIGXFSZ, &ignore, &oldAction));
  struct rlimit oldLimit;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &oldLimit));
  struct rlimit limit = oldLimit;
  limit.rlim_cur = 1024;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
  bool saved = true;
  {
    LogCapture log;
    saved = saveDatabase(path, big);
    EXPECT_EQ(std::vector<std::string>{ "Failed to save workcell database tt " + path }, log.at(Error));
    EXPECT_TRUE(log.at(Info).empty());
  }
  // The limit and the signal action are put back before the result is checked, so a failed
  // assertion cannot leave the test process restricted.
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &oldLimit));
  ASSERT_EQ(0, ::sigaction(SIGXFSZ, &oldAction, nullptr));

  EXPECT_FALSE(saved);
  EXPECT_EQ(previous, readText());
  // A single entry shows that any temporary file the failed save made was removed.
  EXPECT_EQ(std::vector<std::string>{ "workcell_db.yaml" }, dirEntries());

  // A save that completes replaces the content and keeps the file's mode.
  ASSERT_TRUE(saveDatabase(path, big));
  std::vector<GridEntry> db;
  ASSERT_TRUE(loadDatabase(path, &db));
  EXPECT_EQ(200u, db.size());
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  // A completed save must keep the file's 0640 mode.
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{ "workcell_db.yaml" }, dirEntries());

  // A read-only file is not replaced, just as it could not be written in place. Root may write
  // any file, so as root the save runs as an ordinary user.
  ASSERT_EQ(0, ::chmod(dir.c_str(), 0777));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
  const std::string kept = readText();
  const bool asRoot = ::geteuid() == 0;
  // Root bypasses file permissions, so the effective user id is moved away from 0 for the save and
  // restored at once afterwards.
  ASSERT_TRUE(!asRoot || ::seteuid(65534) == 0);
  saved = saveDatabase(path, {});
  ASSERT_TRUE(!asRoot || ::seteuid(0) == 0);
  EXPECT_FALSE(saved);
  EXPECT_EQ(kept, readText());
  EXPECT_EQ(std::vector<std::string>{ "workcell_db.yaml" }, dirEntries());
}

// A missing parent directory makes the save fail with one error. Saving through a symlink writes
// the file it points to and leaves the link in place.
TEST_F(WorkcellFile, SaveIntoAMissingDirectoryFailsAndALinkStaysALink)
{
  {
    LogCapture log;
    const std::string nowhere = dir + "/missing/workcell_db.yaml";
    EXPECT_FALSE(saveDatabase(nowhere, {}));
    EXPECT_EQ(std::vector<std::string>{ "Failed to save workcell database tt " + nowhere }, log.at(Error));
  }

  const std::string target = dir + "/real.yaml";
  writeText("[]", target);
  ASSERT_EQ(0, ::symlink("real.yaml", path.c_str()));
  ASSERT_TRUE(saveDatabase(path, { entry("AB", 1, 2, 3, 0.1, 0.2, 3, 4) }));
  struct stat st;
  ASSERT_EQ(0, ::lstat(path.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::vector<GridEntry> db;
  ASSERT_TRUE(loadDatabase(target, &db));
  ASSERT_EQ(1u, db.size());
  EXPECT_EQ("AB", db[0].id);
}

// The default path is $HOME/.ros/workcell_db.yaml. With HOME unset, the account's home directory
// from the password database is used instead.
TEST(WorkcellDbPath, HomeOrTheAccountsHomeDirectory)
{
  const char* home = std::getenv("HOME");
  const std::string saved = home ? home : "";

  ASSERT_EQ(0, ::setenv("HOME", "/some/home", 1));
  EXPECT_EQ("/some/home/.ros/workcell_db.yaml", defaultWorkcellDbPath());

  ASSERT_EQ(0, ::unsetenv("HOME"));
  const struct passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(nullptr, account);
  EXPECT_EQ(std::string(account->pw_dir) + "/.ros/workcell_db.yaml", defaultWorkcellDbPath());

  // HOME is restored only if it was set at the start, so an unset HOME stays unset.
  if (home)
    ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace pexilo
