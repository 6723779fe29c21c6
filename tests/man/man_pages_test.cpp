// The man pages and the bash completion against the programs' own --help: each page's synopsis,
// commands, options and exit statuses are those the program gives, and the completion offers
// the commands it lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/RunProgram.h"

namespace oxbel::test {
namespace {

// An entry of a list: its tag ("-h, --help", "cat [DRIVE]", "1") and its text.
struct Entry {
  std::string tag;
  std::string text;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.tag << ": " << entry.text; }

// A page or a help, by section: the lines of a synopsis, the entries of a list.
struct Sections {
  std::vector<std::string> synopsis;
  std::map<std::string, std::vector<Entry>> lists;
};

std::string collapsed(const std::string& text) {
  std::istringstream words(text);
  std::string word, result;
  while (words >> word) result += (result.empty() ? "" : " ") + word;
  return result;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The help as the programs write it: "Usage: " and the synopsis lines under it; a heading
// ending in ":" and its entries, each two spaces in, the tag apart from its text by two spaces
// or more, continued on lines further in.
Sections helpSections(const std::string& help) {
  Sections sections;
  std::vector<Entry>* list = nullptr;
  bool inSynopsis = false;
  for (const std::string& line : linesOf(help)) {
    if (upper(line).starts_with("USAGE: ")) {
      inSynopsis = true;
      sections.synopsis.push_back(collapsed(line.substr(7)));
    } else if (line.empty()) {
      inSynopsis = false;
      list = nullptr;
    } else if (inSynopsis) {
      sections.synopsis.push_back(collapsed(line));
    } else if (line.back() == ':' && line[0] != ' ') {
      list = &sections.lists[upper(line.substr(0, line.size() - 1))];
    } else if (list != nullptr && line.starts_with("  ") && line[2] != ' ') {
      const size_t gap = line.find("  ", 2);
      list->push_back({collapsed(line.substr(2, gap == std::string::npos ? gap : gap - 2)),
                       gap == std::string::npos ? "" : collapsed(line.substr(gap))});
    } else if (list != nullptr && !list->empty()) {
      Entry& last = list->back();
      last.text = collapsed(last.text + " " + line);
    }
  }
  return sections;
}

// A line of roff as text: the font changes dropped, the escapes of a minus, a backslash and a
// zero-width space read.
std::string roffText(std::string line) {
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&"})
    for (size_t at; (at = line.find(font)) != std::string::npos;) line.erase(at, 3);
  for (size_t at = 0; (at = line.find('\\', at)) != std::string::npos; ++at) {
    if (line.compare(at, 2, "\\-") == 0) line.replace(at, 2, "-");
    if (line.compare(at, 2, "\\e") == 0) line.replace(at, 2, "\\");
  }
  return line;
}

// A man page in the macros these pages use: .SH sections, .nf synopsis lines, .TP entries
// whose first line is the tag.
Sections pageSections(const std::string& page) {
  Sections sections;
  std::string section;
  std::vector<Entry>* list = nullptr;
  bool tagNext = false;
  for (const std::string& raw : linesOf(page)) {
    if (raw.starts_with(".\\\"")) continue;
    if (raw.starts_with(".SH ")) {
      section = raw.substr(4);
      section.erase(std::remove(section.begin(), section.end(), '"'), section.end());
      list = &sections.lists[section];
      tagNext = false;
      continue;
    }
    if (raw == ".TP") {
      tagNext = true;
      continue;
    }
    if (raw.starts_with(".PP")) {
      tagNext = false;
      list = nullptr;
      continue;
    }
    if (raw.starts_with(".")) continue;
    const std::string text = roffText(raw);
    if (section == "SYNOPSIS") {
      sections.synopsis.push_back(collapsed(text));
    } else if (tagNext && list != nullptr) {
      list->push_back({collapsed(text), ""});
      tagNext = false;
    } else if (list != nullptr && !list->empty()) {
      list->back().text = collapsed(list->back().text + " " + text);
    }
  }
  return sections;
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> tagsOf(const std::vector<Entry>& entries) {
  std::vector<std::string> tags;
  for (const Entry& entry : entries) tags.push_back(entry.tag);
  return tags;
}

ProgramResult helpOf(const std::string& program) {
  return runInChild([&] {
    execl(program.c_str(), program.c_str(), "--help", static_cast<char*>(nullptr));
    _exit(127);
  });
}

struct Program {
  const char* name;
  const char* path;
  bool hasCommands;
};

const Program kPrograms[] = {{"oxbel", OXBEL_PROGRAM, false},
                             {"oxbel-client", OXBEL_CLIENT_PROGRAM, true},
                             {"oxbel-volume", OXBEL_VOLUME_PROGRAM, true}};

TEST(ManPages, MatchTheHelpOfTheirPrograms) {
  for (const Program& program : kPrograms) {
    ProgramResult help = helpOf(program.path);
    ASSERT_EQ(help.exitCode, 0) << program.name;
    const Sections given = helpSections(help.out);
    const Sections page = pageSections(
        textOf(readFile(std::string(OXBEL_SOURCE_DIR) + "/man/" + program.name + ".1")));
    EXPECT_FALSE(given.synopsis.empty()) << program.name;
    EXPECT_EQ(page.synopsis, given.synopsis) << program.name;
    const auto& options = given.lists.find("OPTIONS");
    ASSERT_NE(options, given.lists.end()) << program.name;
    EXPECT_EQ(tagsOf(page.lists.at("OPTIONS")), tagsOf(options->second)) << program.name;
    // The exit statuses word for word.
    const auto& statuses = given.lists.find("EXIT STATUS");
    ASSERT_NE(statuses, given.lists.end()) << program.name;
    EXPECT_EQ(page.lists.at("EXIT STATUS"), statuses->second) << program.name;
    if (program.hasCommands) {
      EXPECT_EQ(tagsOf(page.lists.at("COMMANDS")), tagsOf(given.lists.at("COMMANDS")))
          << program.name;
    }
  }
}

// What the completion of a program offers for the line words, the last one being completed.
std::vector<std::string> completions(const std::string& program, std::vector<std::string> words) {
  std::string line = "source '" + std::string(OXBEL_SOURCE_DIR) + "/completion/" + program +
                     "' && unset OXBEL_DEVICE && function=$(complete -p " + program +
                     " | sed -E 's/.* -F ([^ ]+) .*/\\1/') && COMP_WORDS=(";
  for (const std::string& word : words) line += "'" + word + "' ";
  line += ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
          " && $function && printf '%s\\n' \"${COMPREPLY[@]}\"";
  ProgramResult result = runInChild([&] {
    execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> offered = linesOf(result.out);
  offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
  return offered;
}

TEST(Completion, OffersTheCommandsOfTheHelp) {
  struct Case {
    const Program& program;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {kPrograms[1], {"oxbel-client", "tcp:127.0.0.1:5050", ""}},
      {kPrograms[1], {"oxbel-client", "--timeout", "9", "serial:/dev/ttyUSB0", ""}},
      {kPrograms[2], {"oxbel-volume", ""}},
      {kPrograms[2], {"oxbel-volume", "--volumes", "vols", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> commands;
    // A command the help gives in two forms (put, put --basic) is offered once.
    for (const std::string& tag :
         tagsOf(helpSections(helpOf(c.program.path).out).lists.at("COMMANDS")))
      if (commands.empty() || commands.back() != tag.substr(0, tag.find(' ')))
        commands.push_back(tag.substr(0, tag.find(' ')));
    EXPECT_EQ(completions(c.program.name, c.words), commands) << c.words.back();
  }
  // A word started is completed among them; after a command, host files are offered.
  EXPECT_EQ(completions("oxbel-volume", {"oxbel-volume", "ex"}),
            (std::vector<std::string>{"export", "extract"}));
  EXPECT_EQ(completions("oxbel-client", {"oxbel-client", "tcp:h:1", "vol", ""}),
            std::vector<std::string>{});
}

TEST(Completion, OffersTheValuesAnOptionTakesWithItsCommand) {
  // --basic is a BASIC version after list and show, and a listing's file after put.
  TempDir dir;
  writeFile(dir.path() + "/listing.txt", std::string("10 END\n"));
  const std::vector<std::string> versions = {"2", "4"};
  EXPECT_EQ(completions("oxbel-volume", {"oxbel-volume", "list", "g.ssd", "PROG", "--basic", ""}),
            versions);
  EXPECT_EQ(completions("oxbel-volume",
                        {"oxbel-volume", "--volumes", "v", "show", "G", "P", "--basic", "4"}),
            std::vector<std::string>{"4"});
  EXPECT_EQ(completions("oxbel-volume", {"oxbel-volume", "put", "--basic", dir.path() + "/lis"}),
            std::vector<std::string>{dir.path() + "/listing.txt"});
  EXPECT_EQ(completions("oxbel-volume", {"oxbel-volume", "show", "G", "P", "--as", "s"}),
            std::vector<std::string>{"screen"});
}

}  // namespace
}  // namespace oxbel::test
