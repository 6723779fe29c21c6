/*
 * Lists the drives of a volume and changes what belongs to a drive as a whole. The listing gathers
 * its text or JSON in memory and prints it in one go at the end; a side it cannot read is
 * reported, marked in failed_ and passed over. The changing methods share one path: open the
 * volume, call the overload that works on the open volume, stop if that returns a problem, then
 * save. A problem therefore stops them before the save.
 */
#include <fcntl.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/Diagnostics.h"
#include "tool/Tool.h"

namespace oxbel::volume {

// The name is padded to 12 characters but never cut: "$.PROGRAM" has 9 and gets 3 spaces, and a
// longer name pushes the columns to the right.
std::string Tool::infoLine(const DirEntry& file) {
  std::string line = file.acornName;
  if (line.size() < 12) line.resize(12, ' ');
  // The mask keeps the low 24 bits so that the length fits its six digits: 0x01000010 shows as
  // 000010. The JSON listing gives the length unmasked.
  return line + (isLocked(file.info) ? "L" : " ") + " " + hex(file.info.load, 8) + " " +
         hex(file.info.exec, 8) + " " + hex(file.info.length & 0xFFFFFF, 6);
}

void Tool::cat(const Place& place) {
  std::shared_ptr<volumes::Volume> volume = open(place);
  const std::vector<int> drives =
      place.driveGiven ? std::vector<int>{place.drive} : volume->drives();
  // The JSON document is built only when it is asked for: building it costs more than the
  // listing itself.
  const bool json = args_.has("--json");
  nlohmann::ordered_json document;
  // A damaged image is listed as its catalogue gives it, and said to be damaged; a side too
  // short to hold its catalogue cannot be read as DFS and has nothing to list.
  const std::string damage = volume->damage();
  if (json) {
    document["volume"] = jsonText(place.volume);
    document["kind"] = volume->kind();
    // An undamaged volume gives null here, since a default-made JSON value is null; the key itself
    // is present either way.
    document["damage"] =
        damage.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(jsonText(damage));
    document["drives"] = nlohmann::ordered_json::array();
  }
  // The volume's own drives are asked, not just those to be listed, because the damage is the
  // image's. When no side holds a catalogue this message is left out, and the loop below reports
  // the unreadable sides.
  const std::vector<int> all = volume->drives();
  const bool anyCatalogue =
      std::any_of(all.begin(), all.end(), [&](int drive) { return volume->holdsCatalogue(drive); });
  if (!damage.empty() && anyCatalogue)
    errorLine("the image '" + place.volume + "' is damaged: " + damage +
              "; it is listed as its catalogue gives it, and takes no change");
  std::string text;
  for (int drive : drives) {
    if (!volume->holdsCatalogue(drive)) {
      errorLine("the image '" + place.volume + "' cannot be read as DFS: it is too short to " +
                "hold the catalogue" +
                (all.size() > 1 ? " of drive " + std::to_string(drive) : ""));
      // The other drives are still listed. In the JSON the unreadable drive is simply absent from
      // "drives".
      failed_ = true;
      continue;
    }
    const std::vector<DirEntry> files = volume->list(drive);
    // A volume that keeps no titles lists none.
    const bool titled = volume->keepsTitles();
    const std::string title = titled ? volume->title(drive) : std::string();
    const uint8_t cycle = titled ? volume->cycle(drive) : 0;
    const uint8_t boot = volume->bootOption(drive);
    const uint32_t used = volumes::sectorsUsed(files);
    // Signed, so that the subtraction below can go under zero: 400 sectors with 410 used gives
    // -10, shown as 0, where unsigned numbers would wrap to a huge count.
    const auto total = static_cast<long>(volume->sectorCount(drive));
    // A damaged catalogue may claim fewer sectors than its files take.
    const long free = std::max(0L, total - static_cast<long>(used));
    if (json) {
      nlohmann::ordered_json entry;
      entry["drive"] = drive;
      entry["title"] = jsonText(title);
      entry["cycle"] = hex(cycle, 2);
      entry["bootOption"] = boot;
      // The mask keeps the index within 0 to 3, whatever the volume returns.
      entry["bootOptionName"] = kBootOptionNames[boot & 3];
      entry["sectors"] = total;
      entry["sectorsUsed"] = used;
      entry["sectorsFree"] = free;
      entry["files"] = nlohmann::ordered_json::array();
      for (const DirEntry& file : files) {
        nlohmann::ordered_json item;
        item["name"] = jsonText(file.acornName);
        item["locked"] = isLocked(file.info);
        item["load"] = file.info.load;
        item["exec"] = file.info.exec;
        item["length"] = file.info.length;
        if (file.startSector) item["startSector"] = *file.startSector;
        entry["files"].push_back(item);
      }
      document["drives"].push_back(entry);
      continue;
    }
    // Testing the text, not the drive, puts the blank line between listed drives only, even when
    // the first drive was passed over.
    if (!text.empty()) text += "\n";
    text += "Drive " + std::to_string(drive) + " of " + place.volume + "\n";
    text += "Title '" + printable(title) + "', cycle " + hex(cycle, 2) + "\n";
    text += "Boot option " + std::to_string(boot) + " (" + kBootOptionNames[boot & 3] + ")\n";
    text += "Sectors " + std::to_string(total) + ": " + std::to_string(used) + " used, " +
            std::to_string(free) + " free\n";
    for (const DirEntry& file : files) {
      // The server's INFO line, with the start sector of a file of an image.
      std::string line = infoLine(file);
      if (file.startSector) line += " " + hex(*file.startSector, 3);
      text += printable(line) + "\n";
    }
  }
  if (json) {
    const std::string dumped = document.dump(2) + "\n";
    std::fwrite(dumped.data(), 1, dumped.size(), stdout);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void Tool::setTitle(const Place& place, const std::string& title) {
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  if (std::string problem = setTitle(*volume, place.drive, title); !problem.empty())
    fail("cannot set the title of " + place.text + ": " + problem);
  save(*volume, place);
}

// Only one digit is taken, so "02" is refused; '2' - '0' gives 2. The test comes before the volume
// is opened.
void Tool::setBoot(const Place& place, const std::string& option) {
  if (option.size() != 1 || option[0] < '0' || option[0] > '3')
    usage("the boot option is 0, 1, 2 or 3, not '" + option + "'");
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  if (std::string problem =
          setBootOption(*volume, place.drive, static_cast<uint8_t>(option[0] - '0'));
      !problem.empty())
    fail("cannot set the boot option of " + place.text + ": " + problem);
  save(*volume, place);
}

void Tool::compact(const Place& place) {
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  if (std::string problem = compact(*volume, place.drive); !problem.empty())
    fail("cannot compact " + place.text + ": " + problem);
  save(*volume, place);
  // Counted after the compaction and the save. The figure is all sectors less the used ones, such
  // as 800 - 300 = 500, which is one run only once the files lie together.
  const uint32_t used = volumes::sectorsUsed(volume->list(place.drive));
  printLine(stdout, "Compacted " + place.text + ": " +
                        std::to_string(volume->sectorCount(place.drive) - used) +
                        " sectors free in one run");
}

}  // namespace oxbel::volume
