#include "tool/ToolMmb.h"

#include <nlohmann/json.hpp>

#include "common/Diagnostics.h"
#include "volumes/MmbFile.h"

namespace oxbel::volume {

namespace mmb = dfs::mmb;

namespace {

// A decimal number from least to most as typed, or a usage error that names it as what.
int numberGiven(const std::string& typed, int least, int most, const std::string& what) {
  const bool digits = !typed.empty() && typed.size() <= 3 &&
                      typed.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(typed) < least || std::stoi(typed) > most)
    usage(what + " is a number from " + std::to_string(least) + " to " + std::to_string(most) +
          ", not '" + typed + "'");
  return std::stoi(typed);
}

int discNumber(const std::string& typed) {
  return numberGiven(typed, 0, mmb::kMaxDiscs - 1, "a disc");
}

void makeMmb(const Arguments& args, SystemCalls& calls) {
  const std::string& path = args.words[1];
  const auto given = args.values.find("--discs");
  const int discs = given == args.values.end()
                        ? mmb::kMaxDiscs
                        : numberGiven(given->second, 1, mmb::kMaxDiscs, "--discs");
  volumes::MmbFile file(path, calls);
  if (std::string problem = file.create(discs); !problem.empty())
    fail("cannot make the MMB '" + path + "': " + problem);
}

void listMmb(const Arguments& args, SystemCalls& calls) {
  const std::string& path = args.words[1];
  volumes::MmbFile file(path, calls);
  mmb::Header header;
  if (std::string problem = file.list(header); !problem.empty())
    fail("cannot read the MMB '" + path + "': " + problem);
  if (args.has("--json")) {
    nlohmann::ordered_json document;
    document["mmb"] = jsonText(path);
    document["discs"] = header.slots.size();
    document["bootDiscs"] = header.boot;
    document["slots"] = nlohmann::ordered_json::array();
    for (const mmb::Slot& slot : header.slots) {
      nlohmann::ordered_json entry;
      entry["disc"] = slot.number;
      entry["title"] = jsonText(slot.title);
      entry["status"] = mmb::statusName(slot.status);
      document["slots"].push_back(std::move(entry));
    }
    const std::string json = document.dump(2) + "\n";
    std::fwrite(json.data(), 1, json.size(), stdout);
    return;
  }
  std::string text = "MMB " + path + ": " + std::to_string(header.slots.size()) + " discs\n";
  text += "Boot discs";
  for (int disc : header.boot) text += " " + std::to_string(disc);
  text += "\n";
  for (const mmb::Slot& slot : header.slots) {
    std::string number = std::to_string(slot.number);
    std::string title = printable(slot.title);
    if (title.size() < mmb::kEntrySize - 4) title.resize(mmb::kEntrySize - 4, ' ');
    text += std::string(4 - number.size(), ' ') + number + "  " + title + "  " +
            mmb::statusName(slot.status) + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void insertDisc(const Arguments& args, SystemCalls& calls) {
  const std::string& path = args.words[1];
  const int disc = discNumber(args.words[2]);
  const std::string& image = args.words[3];
  const std::vector<uint8_t> bytes = readWhole(image, "cannot read");
  volumes::MmbFile file(path, calls);
  std::string problem = file.putDisc(disc, bytes, args.has("--force"));
  if (problem == "disc " + std::to_string(disc) + " is read-only")
    problem += "; give --force to replace it";
  if (!problem.empty())
    fail("cannot put '" + image + "' into disc " + std::to_string(disc) + " of '" + path +
         "': " + problem);
}

void extractDisc(const Arguments& args, SystemCalls& calls) {
  const std::string& path = args.words[1];
  const int disc = discNumber(args.words[2]);
  const std::string& image = args.words[3];
  if (image != "-" && !args.has("--force") && somethingAt(image))
    fail("the image '" + image + "' exists; give --force to replace it");
  volumes::MmbFile file(path, calls);
  std::vector<uint8_t> bytes;
  if (std::string problem = file.readDisc(disc, bytes); !problem.empty())
    fail("cannot take disc " + std::to_string(disc) + " out of '" + path + "': " + problem);
  writeOutput(image, mmb::imageOfDisc(bytes), calls);
}

void lockDisc(const Arguments& args, bool locked, SystemCalls& calls) {
  const std::string& path = args.words[1];
  const int disc = discNumber(args.words[2]);
  volumes::MmbFile file(path, calls);
  if (std::string problem = file.setLocked(disc, locked); !problem.empty())
    fail(std::string("cannot ") + (locked ? "lock" : "unlock") + " disc " + std::to_string(disc) +
         " of '" + path + "': " + problem);
}

// The discs given for drives 0 up; the drives after them keep theirs.
void setBootDiscs(const Arguments& args, SystemCalls& calls) {
  const std::string& path = args.words[1];
  std::vector<int> boot;
  for (size_t i = 2; i < args.words.size(); ++i) boot.push_back(discNumber(args.words[i]));
  volumes::MmbFile file(path, calls);
  if (std::string problem = file.setBootDiscs(boot); !problem.empty())
    fail("cannot set the boot discs of '" + path + "': " + problem);
}

}  // namespace

bool namesAnMmb(const std::string& path) { return endsWithIgnoringCase(path, ".mmb"); }

bool isMmbCommand(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  const std::string& command = words[0];
  if (command == "new" || command == "cat") return words.size() > 1 && namesAnMmb(words[1]);
  return command == "insert" || command == "extract" || command == "lock" || command == "unlock" ||
         command == "bootdiscs";
}

int runMmbCommand(const Arguments& args, SystemCalls& calls) {
  const std::string& command = args.words[0];
  if (command == "new") {
    expectArguments(args, 1, 1, {"--discs"});
    makeMmb(args, calls);
  } else if (command == "cat") {
    expectArguments(args, 1, 1, {"--json"});
    listMmb(args, calls);
  } else if (command == "insert") {
    expectArguments(args, 3, 3, {"--force"});
    insertDisc(args, calls);
  } else if (command == "extract") {
    expectArguments(args, 3, 3, {"--force"});
    extractDisc(args, calls);
  } else if (command == "lock" || command == "unlock") {
    expectArguments(args, 2, 2, {});
    lockDisc(args, command == "lock", calls);
  } else {
    expectArguments(args, 2, 1 + mmb::kBootDrives, {});
    setBootDiscs(args, calls);
  }
  return 0;
}

}  // namespace oxbel::volume
