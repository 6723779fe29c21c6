// The catalogue text the server writes, read back into its files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oxbel {

// One file of a catalogue: its name and whether it is locked.
struct CatalogueEntry {
  std::string name;
  bool locked = false;
};

// The files of a catalogue's file line, or nothing when the line is not in the layout the
// server writes: two spaces, then the entries, eight spaces between two; an entry is the name
// in a field of at least 11 (a name of the current directory without its "D.", which shows as
// two spaces) and the lock flag, 'L' or a space. Names hold no spaces, so a name that fills
// its field can only be told from one a letter shorter with an 'L' behind by the spaces after
// it: eight or ten after a lock flag of its own, one more after a space.
std::optional<std::vector<CatalogueEntry>> catalogueEntries(const std::string& line,
                                                            const std::string& currentDirectory);

// The catalogue text with one file a line, each with its directory, "L" after a locked one;
// a text not in the server's layout is shown as it is.
std::string catalogueOneFileALine(const std::string& text);

}  // namespace oxbel
