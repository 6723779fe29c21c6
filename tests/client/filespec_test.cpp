/*
 * Runs tables of typed names through canonicalFileSpec and directorySpec, with drive 1 as the
 * default drive. Each row's expected string is either the parsed result or the text of the
 * CommandError thrown.
 */
#include "client/FileSpec.h"

#include <gtest/gtest.h>

namespace oxbel {
namespace {

TEST(ClientFileSpec, TypedNamesBecomeCanonical) {
  struct Case {
    const char* typed;
    const char* canonical;  // or the error text
  };
  // A single character before a dot is taken as the directory, so "A.B.C" is B.C in A, while
  // "AB.CD" is a whole name that gets the defaults :1.W. The drive must be one digit: ":01" fails.
  const Case cases[] = {
      {":0.$.ELITE", ":0.$.ELITE"},
      {":2.W.GAME", ":2.W.GAME"},
      {"$.ELITE", ":1.$.ELITE"},
      {"A.DATA", ":1.A.DATA"},
      {"ELITE", ":1.W.ELITE"},
      {":3.ELITE", ":3.W.ELITE"},
      {"*.*", ":1.*.*"},
      {"#.A*", ":1.#.A*"},
      {"AB.CD", ":1.W.AB.CD"},
      {"A.B.C", ":1.A.B.C"},
      {"", "Bad filename"},
      {"$.", "Bad filename"},
      {":0", "Bad filename"},
      {":0.$.", "Bad filename"},
      {"BAD\rNAME", "Bad filename"},
      {"NAME\xA0", "Bad filename"},
      {":8.$.X", "Bad drive"},
      {":X.$.X", "Bad drive"},
      {":", "Bad drive"},
      {":01.$.X", "Bad drive"},
      {"..X", "Bad dir"},
      {":0.:.X", "Bad dir"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      got = canonicalFileSpec(c.typed, 1, 'W');
    } catch (const CommandError& error) {
      // Sharing one string with the result makes an unexpected success or an unexpected error fail
      // the same comparison.
      got = error.what();
    }
    EXPECT_EQ(got, c.canonical) << "typed '" << c.typed << "'";
  }
}

TEST(ClientFileSpec, TypedDirectoriesGiveTheDriveAndTheDirectory) {
  struct Case {
    const char* typed;
    const char* got;  // drive and directory, or the error text
  };
  // Without a directory the result is $, as ":2" gives "2$". The wildcards * and #, accepted as
  // directories in file names above, are refused here.
  const Case cases[] = {
      {"", "1$"},        {"W", "1W"},         {":2", "2$"},         {":2.W", "2W"},
      {":0.$", "0$"},    {":8", "Bad drive"}, {":", "Bad drive"},   {":2W", "Bad drive"},
      {"WW", "Bad dir"}, {":2.", "Bad dir"},  {":2.WW", "Bad dir"}, {".", "Bad dir"},
      {"*", "Bad dir"},  {"#", "Bad dir"},    {"\x1B", "Bad dir"},  {" ", "Bad dir"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      const DirectorySpec spec = directorySpec(c.typed, 1);
      got = std::to_string(spec.drive) + spec.directory;
    } catch (const CommandError& error) {
      got = error.what();
    }
    EXPECT_EQ(got, c.got) << "typed '" << c.typed << "'";
  }
}

}  // namespace
}  // namespace oxbel
