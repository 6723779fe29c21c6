// Host names of Acorn file names: the translation schemes a directory volume's FnTrans names.
// Host files already stored carry these names, so the tables never change.
#pragma once

#include <cstdint>
#include <string>

namespace oxbel::volumes {

// Scheme 0, the old host names: printable characters as themselves but for nine swapped ones.
constexpr uint8_t kOldHostNames = 0;
// Scheme 1: letters and digits as themselves, the other printable characters as "_" and two
// letters ("$" is "_do", "!" is "_xm").
constexpr uint8_t kHostNames = 1;
// Every byte as itself: the names of a disc image, which are no host names.
constexpr uint8_t kVerbatim = 2;

// The host name of the Acorn name 'D.NAME' under scheme: the "." after the directory character
// goes, every other byte is translated; a byte without a host form is "?". A scheme above 2 is
// taken as scheme 1.
std::string acornToHost(uint8_t scheme, const std::string& acornName);

// The Acorn name 'D.NAME' of a host name under scheme. A host name that the scheme did not make
// (a file put there by another program) may hold bytes that stand for no Acorn character; they
// are shown as characters a file specification can carry, since the name goes to the client in
// catalogues and as the name it asks for the file by: a "." as "/", as other host filing
// systems show it, and anything else as "?", as the characters the BBC cannot show are stored.
// Under scheme 1 an "_" that starts no character's name is one such byte, and the name goes on
// after it.
std::string hostToAcorn(uint8_t scheme, const std::string& hostName);

// Whether an Acorn name may be one that hostToAcorn gave a host file it did not name itself.
bool mayNameForeignFile(const std::string& acornName);

}  // namespace oxbel::volumes
