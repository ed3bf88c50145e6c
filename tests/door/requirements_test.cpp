/*
 * Checks how the ratio requirements for a security level are looked up in a text file of records,
 * each made of a level, a file ratio, a byte ratio and a description. Some tests read fixed data
 * files, while others write a small file into a temporary directory and look up a level in it. The
 * lookup reads record by record, stops at the first match and otherwise ends with the last record
 * read. Problems with the file arrive as a DoorError, and the tests tell them apart by its code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "door/door.h"
#include "platform/errors.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

using test::TempDir;

const std::string DATA = std::string(TALLIX_SOURCE_DIR) + "/tests/data/req/";

// Compares the level as well as the values, because a lookup without a match returns a record
// whose level differs from the one asked for.
void expect_record(const RequirementRecord& r, int32_t level, int32_t file, int32_t bytes,
                   const std::string& description) {
  EXPECT_EQ(r.level, level);
  EXPECT_EQ(r.required_file_ratio, file);
  EXPECT_EQ(r.required_byte_ratio, bytes);
  EXPECT_EQ(r.description, description);
}

// A level that is not in the file gets the last record, so 25 receives the values for 30 and not
// those of the nearest lower level. Level 0 is different: it gets the blank record, with zero
// ratios and no description.
TEST(FindRequirements, LookupInTheLevelsFile) {
  struct Row {
    const char* name;
    int32_t level;
    int32_t exp_level, exp_file, exp_bytes;
    const char* exp_description;
  };
  const Row rows[] = {
      {"first record", 10, 10, 2, 4, "New callers"},
      {"middle record", 20, 20, 5, 10, "Regular callers"},
      {"quoted description with a comma", 30, 30, 8, 20, "Members, paid"},
      {"no match uses the last record", 25, 30, 8, 20, "Members, paid"},
      {"level 0 keeps the starting record", 0, 0, 0, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_record(find_requirements(row.level, DATA + "levels.req"), row.exp_level, row.exp_file,
                  row.exp_bytes, row.exp_description);
  }
}

TEST(FindRequirements, StopsAtTheFirstMatchAndReadsNoFurther) {
  // Behind the match: a second record for 20 and a record cut short. Neither is read.
  expect_record(find_requirements(20, DATA + "cut_after_match.req"), 20, 5, 10, "Regular callers");
  try {
    // Level 30 has no match before the damaged record, so this lookup has to read into it and
    // fail, while the lookup for 20 above never gets that far.
    find_requirements(30, DATA + "cut_after_match.req");
    ADD_FAILURE() << "a record cut short was read without an error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.code, ERR_INPUT_PAST_END);
  }
}

// Values end at a comma, a line end or, for numbers, a blank, so one record may be spread over
// several lines and "20 5 10,Joined" is a complete one. Numbers are lenient: "abc" is 0, "7x" is
// 7, and halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. Quotes protect
// commas and outer blanks in a description. Blank lines around records are skipped and do not
// count as records, so they cannot replace the last one.
TEST(FindRequirements, ValueSyntax) {
  struct Row {
    const char* name;
    std::string content;
    int32_t level;
    int32_t exp_level, exp_file, exp_bytes;
    std::string exp_description;
  };
  const std::string eighty(80, 'D');
  const Row rows[] = {
      {"empty file", "", 20, 0, 0, 0, ""},
      {"only blank lines", "\r\n   \r\n\r\n", 20, 0, 0, 0, ""},
      {"line feeds only", "10,1,1,a\n20,5,10,b\n", 20, 20, 5, 10, "b"},
      {"blanks before values", "  20 ,  5 , 10 ,  Regular callers  \r\n", 20, 20, 5, 10,
       "Regular callers"},
      {"description cut to 70", "20,5,10," + eighty + "\r\n", 20, 20, 5, 10, eighty.substr(0, 70)},
      {"record spread over lines", "20\r\n5\r\n10\r\nSpread\r\n", 20, 20, 5, 10, "Spread"},
      {"blank lines between records", "10,1,1,a\r\n\r\n\r\n20,5,10,b\r\n\r\n", 20, 20, 5, 10, "b"},
      {"trailing blank lines after the last record", "10,1,1,a\r\n20,5,10,b\r\n\r\n  \r\n", 99, 20,
       5, 10, "b"},
      {"a blank ends a number", "20 5 10,Joined\r\n", 20, 20, 5, 10, "Joined"},
      {"fraction rounds half to even", "20,2.5,3.5,f\r\n", 20, 20, 2, 4, "f"},
      {"a value that is no number is 0", "20,abc,7x,g\r\n", 20, 20, 0, 7, "g"},
      {"empty values", "20,,,\r\n", 20, 20, 0, 0, ""},
      {"empty description after the last comma", "20,5,10,\r\n30,1,1,x\r\n", 20, 20, 5, 10, ""},
      {"quoted description keeps inner blanks", "20,5,10,\"  Two, three  \"\r\n", 20, 20, 5, 10,
       "  Two, three  "},
      {"text behind a closing quote is dropped", "20,5,10,\"Q\" tail\r\n30,1,1,x\r\n", 30, 30, 1, 1,
       "x"},
      {"quoted number", "\"20\",5,10,q\r\n", 20, 20, 5, 10, "q"},
      {"negative level", "-1,2,3,n\r\n", -1, -1, 2, 3, "n"},
      {"level beyond 32 bits saturates", "99999999999,2,3,big\r\n", INT32_MAX, INT32_MAX, 2, 3,
       "big"},
      {"Ctrl-Z ends the file",
       "20,5,10,b\r\n\x1a"
       "garbage",
       99, 20, 5, 10, "b"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same name is used for each row, so the content written here has to replace that of the
    // row before.
    const std::string path = dir.write("TALLIX.REQ", row.content);
    expect_record(find_requirements(row.level, path), row.exp_level, row.exp_file, row.exp_bytes,
                  row.exp_description);
  }
}

// A record needs all four values once it has begun. "20,5,10" fails for want of a description,
// although the same text with a comma behind it and a line end is accepted with an empty one.
// Blank lines after the third value do not stand in for the description either.
TEST(FindRequirements, RecordCutShortIsInputPastEnd) {
  const char* contents[] = {"20", "20,5", "20,5,10", "10,1,1,a\r\n20,5,10\r\n\r\n", "\r\n20,5\r\n"};
  TempDir dir;
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    const std::string path = dir.write("TALLIX.REQ", content);
    try {
      find_requirements(20, path);
      ADD_FAILURE() << "no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.code, ERR_INPUT_PAST_END);
    }
  }
}

TEST(FindRequirements, MissingFileIsFileNotFound) {
  TempDir dir;
  try {
    find_requirements(20, dir.file("TALLIX.REQ"));
    ADD_FAILURE() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.code, ERR_FILE_NOT_FOUND);
  }
}

TEST(FindRequirements, BareNameIsLookedForInTheCurrentDirectory) {
  TempDir dir;
  dir.write("tallix.req", "20,5,10,Found by name\r\n");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  RequirementRecord r;
  // A throw is caught here so that the test still reaches the call that restores the directory.
  EXPECT_NO_THROW(r = find_requirements(20));
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked and before the temporary directory goes away.
  ASSERT_EQ(chdir(old), 0);
  expect_record(r, 20, 5, 10, "Found by name");
}

}  // namespace
}  // namespace tallix
