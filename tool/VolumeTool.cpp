/*
 * Takes the command line apart, runs the one command it names and turns the outcome into an exit
 * status. The free function run answers --help and --version, has parse sort the arguments into
 * flags, values and words, and then calls textconv or a Tool, whose own run picks the command by
 * the first word. Errors travel as Stop to a single handler at the end, which prints them and
 * returns their status. The help text is data as well: its indents, spacing and colons are read
 * back to build each command's own help and the hints after usage errors.
 */
#include "tool/VolumeTool.h"

#include <cctype>
#include <sstream>

#include "common/Diagnostics.h"
#include "common/Version.h"
#include "tool/Tool.h"
#include "tool/ToolDiscs.h"
#include "tool/ToolMmb.h"

namespace oxbel::volume {

namespace {

// The sections are those of the man page, which a test holds to this text: the synopsis, the
// commands, the options and the exit statuses, each entry two spaces in, continued further in.
// The whole help is these parts in order; a command's own help and its usage errors take its
// entries out of them.
const char kSynopsis[] = "usage: oxbel-volume [--volumes DIR] [--quicky DIR] ";

// Carries on the line kSynopsis leaves open, which ends in a space and has no line break, so that
// usageHint can finish it in its own way.
const char kHead[] =
    "COMMAND ...\n"
    "       oxbel-volume COMMAND --help\n"
    "       oxbel-volume --help | --version\n"
    "\n"
    "Files in and out of the server's volumes and DFS disc images, .inf sidecars both ways,\n"
    "files out of ADFS images, without a link.\n"
    "\n"
    "Commands:\n";

// The layout is read by code: two spaces open an entry, deeper lines continue it, and its first
// word is the command. A command may have several entries, as new, cat and put do. The first line
// also decides which options its help shows, so an option missing there disappears from it unless
// the option's own text names the command.
const char kCommands[] =
    "  new VOLUME [DRIVES] | new IMAGE [--tracks 40|80]\n"
    "      make a volume with the drive directories given (default 02), or a blank image\n"
    "  new MMB [--discs N]\n"
    "      make an MMB file of N discs (default 511), every one unformatted\n"
    "  cat PLACE [--json]\n"
    "      per drive the title, cycle, boot option, sectors used and free, and the files\n"
    "  cat MMB [--json]\n"
    "      the discs mounted at boot, and each disc's number, title and status\n"
    "  put PLACE HOSTFILE|- [ACORNNAME] [--text] [--load HEX] [--exec HEX] [--locked] [--force]\n"
    "      store one file (- is standard input, stored under ACORNNAME)\n"
    "  put --basic LISTING PLACE ACORNNAME [--load HEX] [--exec HEX] [--force]\n"
    "      store a BASIC listing tokenised (load 1900 and exec 8023 unless given)\n"
    "  get PLACE ACORNNAME [HOSTFILE|-] [--text|--inf]\n"
    "      write one file's data (- is standard output), with --inf its sidecar too; a\n"
    "      wildcard name writes every file it matches into the folder HOSTFILE (default .)\n"
    "  delete PLACE ACORNNAME [--force]\n"
    "      remove one file, or every file a wildcard name matches (none if one is locked)\n"
    "  rename PLACE OLDNAME NEWNAME [--force]\n"
    "      rename one file within its drive\n"
    "  copy PLACE ACORNNAME PLACE [NEWNAME] [--force]\n"
    "      copy a file, or every file a wildcard name matches, to the other place, with its\n"
    "      addresses and lock; all of them or none\n"
    "  access PLACE ACORNNAME [L]\n"
    "      lock the file, or every file a wildcard name matches, with L, unlock it without\n"
    "  title PLACE TEXT\n"
    "      set the drive's title (up to 12 characters)\n"
    "  boot PLACE 0-3\n"
    "      set the drive's boot option (0 off, 1 Load, 2 Run, 3 Exec)\n"
    "  compact PLACE\n"
    "      move the files of an image's side down to close the gaps between them\n"
    "  import DIR PLACE [--force] [--recursive]\n"
    "      store every data file of DIR that has a .inf sidecar, all of them or none, and\n"
    "      the boot option and title of .opt4 and .title\n"
    "  export PLACE DIR [ACORNNAME] [--style standard|tubehost]\n"
    "      write every file with a .inf sidecar, .opt4 and .title; a .dsd's two sides into\n"
    "      drive folders 0 and 2; with a wildcard name only the files it matches\n"
    "  pack VOLUME IMAGE [--title TEXT] [--force]\n"
    "      write a DFS image: .ssd from drive 0, .dsd from drives 0 and 2\n"
    "  unpack IMAGE VOLUME [--force]\n"
    "      make the image's drives 0 and 2 those of a volume, as oxbel -x VOLUME@IMAGE\n"
    "  list PLACE ACORNNAME [--basic 2|4]\n"
    "      a BASIC program as LIST shows it (BASIC IV's EDIT with --basic 4)\n"
    "  type PLACE ACORNNAME\n"
    "      a text file with the host's line ends, other bytes escaped\n"
    "  dump PLACE ACORNNAME [--width 8|16]\n"
    "      the bytes as *DUMP shows them, from the load address\n"
    "  show PLACE ACORNNAME [--as VIEW] [--mode N] [-o OUT.png] [SCREEN OPTION...]\n"
    "      the view that fits the file, or VIEW; a screen is drawn into a PNG file, as\n"
    "      any of -o, --mode, --offset and --palette asks\n"
    "  textconv PATH\n"
    "      the view of a host file of a volume or an .inf folder, for git; needs no\n"
    "      oxbel.cnf\n"
    "  insert MMB DISC IMAGE [--force]\n"
    "      put an .ssd image into the disc, which takes its title and becomes read-write\n"
    "  extract MMB DISC IMAGE [--force]\n"
    "      write the disc as an .ssd image of its catalogue's sectors (- is standard output)\n"
    "  lock MMB DISC\n"
    "      make the disc read-only\n"
    "  unlock MMB DISC\n"
    "      make the disc read-write\n"
    "  bootdiscs MMB DISC [DISC [DISC [DISC]]]\n"
    "      the discs in drives 0 up at boot; the drives after them keep theirs\n"
    "  check IMAGE\n"
    "      every problem of the image's catalogues, one a line\n"
    "  diff PLACE PLACE\n"
    "      the drives given, or every drive of either, side by side where they differ:\n"
    "      titles, boot options, each file's name, addresses, length, lock and bytes\n"
    "  split DSD SSD0 SSD2\n"
    "      write the sides of a .dsd as two new .ssd images, both or neither\n"
    "  join SSD0 SSD2 DSD [--force]\n"
    "      write two .ssd images of as many tracks as the sides of a .dsd\n"
    "  sequential DSD OUT [--force]\n"
    "      write a .dsd's sides one after the other instead of track by track\n"
    "  interleave IN DSD [--force]\n"
    "      write an image of sides one after the other as a .dsd, track by track\n"
    "  tracks 40|80 IMAGE OUT [--force]\n"
    "      the image with sides of 40 or 80 tracks; to 40 its files must fit in them,\n"
    "      and a side whose files lie past them is compacted\n";

// Appears in the whole help alone, so nothing takes it apart and its layout is free.
const char kPlaces[] =
    "\n"
    "A PLACE is VOLUME or VOLUME:DRIVE (drive 0 when absent; cat shows every drive then), the\n"
    "quicky volume being _, or the path of a disc image, IMAGE or IMAGE:2 for the second side\n"
    "of a .dsd. An IMAGE ends in .ssd (one side) or .dsd (two sides), letter case ignored; the\n"
    "extension decides the sides, whatever the image's length. A VOLUME is found through\n"
    "--volumes DIR or ./oxbel.cnf; an IMAGE needs neither.\n"
    "A PLACE is also MMB:DISC, one disc of an MMB file by its number (MMB:2 is disc 2, never\n"
    "a drive: a disc of an MMB is one side) or by its title; a read-only disc takes no change.\n"
    "An ADFS image, .adf (a small or medium disc) or .adl (a large one), is read and never\n"
    "changed: cat lists its directory tree, get and the views take a file by its path\n"
    "($.GAMES.ELITE), export writes its directories as folders of files with .inf sidecars;\n"
    "every other command refuses it.\n"
    "An MMB is the path of an MMB file (ending in .mmb for new and cat), a DISC one of its\n"
    "discs by number, 0 to 510. Every change of an MMB is written in place, whole or not at\n"
    "all; every image a conversion writes is written whole or not at all.\n"
    "An ACORNNAME is D.NAME, or NAME in $; in get, delete, access, copy and export it may be a\n"
    "wildcard name as the BBC takes it: * any run of characters, # one (quote it from the\n"
    "shell: '*.*', '$.G#ME').\n"
    "HEX is an address in hexadecimal, as the BBC writes it: 1900, &1900 and 0x1900 are one.\n"
    "An option takes its value as --load 1900 or --load=1900.\n"
    "\n"
    "Options:\n";

// Two or more spaces must part an option from its text. Words before a colon in the first line are
// read as the commands the option serves, as in "dump and show:", so rewording that line can add
// the option to a command's help or take it out.
const char kOptions[] =
    "  --volumes DIR     the volumes directory, instead of VolumePath of ./oxbel.cnf\n"
    "  --quicky DIR      the quicky volume's directory, instead of QuickyPath of ./oxbel.cnf\n"
    "  --force           replace or change a locked file, an existing image or volume, a\n"
    "                    read-only disc of an MMB\n"
    "  --json            cat: the listing as one JSON document\n"
    "  --text            put and get: a text file, its line ends the BBC's CR in the volume\n"
    "                    and LF on the host (put takes LF and CR LF, get gives LF for CR,\n"
    "                    CR LF, LF CR and LF)\n"
    "  --recursive       import: every folder below DIR too, each a folder of files\n"
    "  --tracks 40|80    new: the tracks of each side of a new image (default 80)\n"
    "  --discs N         new: the discs of a new MMB file, 1 to 511 (default 511)\n"
    "  --as VIEW         show: basic, text, dump or screen\n"
    "  --mode N          show: the screen's mode, 0 to 7 (otherwise from the length and the\n"
    "                    load address)\n"
    "  --offset N        show: where the screen begins in the file, after a header\n"
    "  --palette P       show: the screen's colours as RGB triples of bytes, from the file P,\n"
    "                    or @N: the bytes at offset N of the file shown\n"
    "  -o OUT.png        show: the PNG file a screen is drawn into (- is standard output,\n"
    "                    when it is no terminal)\n"
    "  --width 8|16      dump and show: the bytes a row (8)\n"
    "  --basic 2|4       list and show: BASIC II, or BASIC IV with EDIT (2); put --basic\n"
    "                    LISTING names the listing to tokenise\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n";

// These are the numbers Stop carries and both run functions return; 2 is also the one that brings
// the usage hint with it.
const char kStatuses[] =
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  an error, or a file or a problem the command could not take, said on standard\n"
    "     error; for check, a problem of the image; for diff, a difference\n"
    "  2  a usage error\n";

// Read by parse and commandOf alike. An option that takes a value but is not listed here would be
// refused by parse if it begins with two dashes, and commandOf could take its value for the
// command.
const char* const kValued[] = {"--volumes", "--quicky",  "--load",  "--exec",  "--style",
                               "--title",   "--tracks",  "--basic", "--as",    "--mode",
                               "--offset",  "--palette", "-o",      "--width", "--discs"};

std::string wholeHelp() {
  return std::string(kSynopsis) + kHead + kCommands + kPlaces + kOptions + kStatuses;
}

// The entries of a list of the help: each from a line two spaces in to the next such line.
std::vector<std::string> entriesOf(const char* list) {
  std::vector<std::string> entries;
  const std::string text = list;
  // at stands on the start of a line in every round, and end one past its line break, or at the
  // end of the text when the last line has none.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    // The third character tells an entry from its continuation: "  cat PLACE" opens one, while a
    // line six spaces in adds to the one before.
    if (text.compare(at, 2, "  ") == 0 && text[at + 2] != ' ') entries.emplace_back();
    // Lines ahead of the first entry belong to nothing and are dropped.
    if (!entries.empty()) entries.back() += text.substr(at, end - at);
    at = end;
  }
  return entries;
}

// An entry's first line without its indent ("cat PLACE [--json]"), and its first word.
std::string tagOf(const std::string& entry) {
  // Cuts off the indent of two and the line break. The next line then cuts at the first double
  // space: "--json            cat: the listing" leaves "--json", while a command's line has no
  // double space and stays whole. A command's line must therefore keep to single spaces.
  const std::string line = entry.substr(2, entry.find('\n') - 2);
  return line.substr(0, line.find("  "));
}

std::string nameOf(const std::string& entry) {
  // "--as VIEW" gives "--as" and "cat PLACE [--json]" gives "cat". "-h, --help" gives "-h,", comma
  // included, which no command's line contains, so it stays out of the commands' own help.
  const std::string tag = tagOf(entry);
  return tag.substr(0, tag.find(' '));
}

std::vector<std::string> entriesOfCommand(const std::string& command) {
  // An empty result is how the callers learn that the word is no command.
  std::vector<std::string> entries;
  for (const std::string& entry : entriesOf(kCommands))
    if (nameOf(entry) == command) entries.push_back(entry);
  return entries;
}

// Whether the entries of a command name the option in their lines, or the option's text begins
// with the commands it serves ("dump and show: ...").
bool optionOfCommand(const std::string& option, const std::string& command,
                     const std::vector<std::string>& entries) {
  const std::string word = nameOf(option);
  auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  for (const std::string& entry : entries) {
    const std::string tag = tagOf(entry);
    // Goes on after a find that is part of a longer word: the "-o" within "--offset" has a dash
    // before it and does not count, whereas in "[-o OUT.png]" it stands between a bracket and a
    // space and does.
    for (size_t at = tag.find(word); at != std::string::npos; at = tag.find(word, at + 1)) {
      const size_t after = at + word.size();
      if ((at == 0 || !inWord(tag[at - 1])) && (after == tag.size() || !inWord(tag[after])))
        return true;
    }
  }
  // The second way in, for an option the command's line does not spell out: show's line says
  // SCREEN OPTION, and --offset is found by its text, "show: where the screen begins".
  const std::string line = option.substr(0, option.find('\n'));
  // The 2 is the indent that tagOf removed. For "  --json            cat: the listing" the search
  // starts at 2 + 6 = 8 and finds the text at 20; the colon at 23 leaves "cat" as the commands
  // served.
  const size_t text = line.find_first_not_of(' ', tagOf(option).size() + 2);
  const size_t colon = line.find(':');
  // Without a colon in its first line an option names no commands here, so --volumes is described
  // in the whole help alone.
  if (text == std::string::npos || colon == std::string::npos) return false;
  std::istringstream served(line.substr(text, colon - text));
  // In "dump and show" the word "and" is compared too, which does no harm as no command is called
  // that.
  for (std::string name; served >> name;)
    if (name == command) return true;
  return false;
}

const char kWholeHelp[] =
    "The whole help, with places, every command and option: "
    "oxbel-volume --help\n";

// The command's forms, as a usage line each.
std::string commandUsage(const std::vector<std::string>& entries) {
  std::string text;
  // The first form gets "usage:" and the later ones as many spaces, so the forms of a command line
  // up under each other.
  for (const std::string& entry : entries)
    text += (text.empty() ? "usage: oxbel-volume " : "       oxbel-volume ") + tagOf(entry) + "\n";
  return text;
}

// One command's help: its forms, what each does, and the options it takes.
std::string commandHelp(const std::string& command) {
  // For a word that has entries: run asks entriesOfCommand first and shows the whole help
  // otherwise.
  const std::vector<std::string> entries = entriesOfCommand(command);
  std::string text = commandUsage(entries) + "\nCommands:\n";
  for (const std::string& entry : entries) text += entry;
  std::string options;
  // Every option is tested against all entries of the command together, so one that belongs to a
  // single form of put still appears once in the help of put.
  for (const std::string& option : entriesOf(kOptions))
    if (optionOfCommand(option, command, entries)) options += option;
  if (!options.empty()) text += "\nOptions:\n" + options;
  return text + "\n" + kWholeHelp;
}

// What a usage error of the command adds to its line: the command's forms, or the commands
// there are, and the way to the whole help.
std::string usageHint(const std::string& command) {
  const std::vector<std::string> entries = entriesOfCommand(command);
  // A known command gets its own forms; an empty or unknown word gets the list of commands below.
  if (!entries.empty()) return commandUsage(entries) + kWholeHelp;
  // seen starts with a space and each name adds one after itself, so names are compared whole and
  // "pack" is not found within "unpack". It keeps a command with several entries from being listed
  // twice.
  std::string names = "commands:", seen = " ";
  size_t lineStart = 0;
  for (const std::string& entry : entriesOf(kCommands)) {
    const std::string name = nameOf(entry);
    if (seen.find(" " + name + " ") != std::string::npos) continue;
    seen += name + " ";
    // The current line's length, the space before the name and the name itself may come to 80 at
    // most.
    if (names.size() - lineStart + 1 + name.size() > 80) {
      // This space and the one added with the next name make the indent of two. lineStart then
      // points at the first character after the line break, from which the next length is
      // measured.
      names += "\n ";
      lineStart = names.size() - 1;
    }
    names += " " + name;
  }
  return std::string(kSynopsis) + "COMMAND ...\n" + names + "\n" + kWholeHelp;
}

// The command of the arguments: the first word that is neither an option nor an option's value.
std::string commandOf(const std::vector<std::string>& args) {
  // Works on the raw arguments, since it is needed for --help before parse has run and for errors
  // that parse itself raises. "--volumes V cat X" gives "cat", as V is skipped with its option;
  // with no command the result is empty.
  for (size_t i = 0; i < args.size(); ++i) {
    if (std::find(std::begin(kValued), std::end(kValued), args[i]) != std::end(kValued))
      ++i;
    else if (!args[i].starts_with("-"))
      return args[i];
  }
  return {};
}

Arguments parse(const std::vector<std::string>& args) {
  static const char* const kFlags[] = {"--locked", "--inf",       "--force",
                                       "--json",   "--recursive", "--text"};
  Arguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (std::find(std::begin(kFlags), std::end(kFlags), arg) != std::end(kFlags)) {
      // A flag given twice is kept once.
      if (!parsed.has(arg)) parsed.flags.push_back(arg);
    } else if (std::find(std::begin(kValued), std::end(kValued), arg) != std::end(kValued)) {
      if (i + 1 == args.size()) usage(arg + " needs a value");
      // The next argument is taken whatever it looks like, so "-o -" works. When an option is
      // repeated, the last value stands.
      parsed.values[arg] = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      usage("unknown option " + arg);
    } else {
      // Whatever does not begin with two dashes and is not a known option is a word. The single
      // "-" for standard input or output gets through this way.
      parsed.words.push_back(arg);
    }
  }
  return parsed;
}

}  // namespace

// The parts of volumes_ and files_ are given pointers or references to other members, so a Tool
// must stay where it was built. calls is kept by address and has to outlive it.
Tool::Tool(const Arguments& arguments, SystemCalls& calls) : args_(arguments), calls_(&calls) {
  // One command, and then the process ends: its directories go by their stamps.
  shared_.watchDirectories = false;
  volumes_.files = &shared_;
  volumes_.images = &images_;
  volumes_.events = &events_;
  // The files follow the paths, which configure sets when a volume is first named, or now
  // when they are given.
  files_ = std::make_unique<host::HostFiles>(shared_, volumes_.volumesPath, volumes_.quickyPath);
  files_->useSystemCalls(calls);
  volumes_.calls = &calls;
  // Last, when files_ and the system calls are in place. Without --volumes the configuration waits
  // until a volume is named, so a command on images alone needs no oxbel.cnf.
  if (args_.values.contains("--volumes")) configure({});
}

int Tool::run() {
  const std::vector<std::string>& w = args_.words;
  if (w.empty()) usage("no command given");
  const std::string& command = w[0];
  // Checks the number of words after the command and the options it takes.
  auto expect = [&](size_t least, size_t most, std::vector<std::string> options) {
    // least and most count the words after the command, not the command itself.
    expectArguments(args_, least, most, std::move(options));
  };
  // An optional word that was left out becomes an empty string, and each command gives that its
  // own meaning.
  auto word = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
  // Asked before the ordinary commands, because cat, get and others serve ADFS images under the
  // same names. It is handed expect so that it checks its words and options the same way, and true
  // means the command has been carried out.
  if (adfsCommand(expect)) return failed_ ? 1 : 0;
  // Likewise ahead of the chain below: new and cat have a form for MMB files, which would
  // otherwise be taken for a volume or an image.
  if (isMmbCommand(w)) return runMmbCommand(args_, *calls_);
  if (isDiscCommand(command)) return runDiscCommand(args_, *calls_);
  if (command == "new") {
    expect(1, 2, {"--tracks"});
    makeNew(w[1], word(2));
  } else if (command == "cat") {
    expect(1, 1, {"--json"});
    cat(parsePlace(w[1]));
  } else if (command == "put" && args_.values.contains("--basic")) {
    // parse has already taken LISTING as the value of --basic, so the words left are put, PLACE
    // and ACORNNAME. The name therefore stands in w[2], where a plain put has the host file, and
    // the empty argument says there is none.
    expect(2, 2, {"--basic", "--load", "--exec", "--locked", "--force"});
    put(parsePlace(w[1]), "", w[2]);
  } else if (command == "put") {
    expect(2, 3, {"--load", "--exec", "--locked", "--force", "--text"});
    put(parsePlace(w[1]), w[2], word(3));
  } else if (isViewCommand(command)) {
    expect(2, 2, viewCommandOptions(command));
    try {
      // The views reach volumes and outputs through these two functions alone. A Stop thrown
      // inside them passes the handler below untouched, and just the views' own ViewStop is turned
      // into one.
      runViewCommand(w, args_.values,
                     {[this](const std::string& p, const std::string& n) { return readFile(p, n); },
                      [this](const std::string& p, const std::vector<uint8_t>& data) {
                        writeOutput(p, data, *calls_);
                      }});
    } catch (const ViewStop& stop) {
      throw Stop{stop.status, stop.text};
    }
  } else if (command == "get") {
    expect(2, 3, {"--inf", "--text"});
    get(parsePlace(w[1]), w[2], word(3));
  } else if (command == "delete") {
    expect(2, 2, {"--force"});
    deleteFile(parsePlace(w[1]), w[2]);
  } else if (command == "rename") {
    expect(3, 3, {"--force"});
    renameFile(parsePlace(w[1]), w[2], w[3]);
  } else if (command == "copy") {
    expect(3, 4, {"--force"});
    copy(parsePlace(w[1]), w[2], parsePlace(w[3]), word(4));
  } else if (command == "diff") {
    expect(2, 2, {});
    diff(parsePlace(w[1]), parsePlace(w[2]));
  } else if (command == "access") {
    expect(2, 3, {});
    // The lock letter comes as a word; when it is absent, access gets an empty string, which means
    // unlock.
    access(parsePlace(w[1]), w[2], word(3));
  } else if (command == "title") {
    expect(2, 2, {});
    setTitle(parsePlace(w[1]), w[2]);
  } else if (command == "boot") {
    expect(2, 2, {});
    setBoot(parsePlace(w[1]), w[2]);
  } else if (command == "compact") {
    expect(1, 1, {});
    compact(parsePlace(w[1]));
  } else if (command == "import") {
    expect(2, 2, {"--force", "--recursive"});
    importDirectory(w[1], parsePlace(w[2]));
  } else if (command == "export") {
    expect(2, 3, {"--style"});
    exportDrive(parsePlace(w[1]), w[2], word(3));
  } else if (command == "pack") {
    expect(2, 2, {"--title", "--force"});
    pack(parsePlace(w[1]), w[2]);
  } else if (command == "unpack") {
    expect(2, 2, {"--force"});
    unpack(w[1], w[2]);
  } else {
    // Reached when no earlier branch knew the word; status 2 then brings the list of commands
    // after the message.
    usage("unknown command " + command);
  }
  // Some problems are noted in failed_ without ending the command, so one that ran to its end can
  // still give 1.
  return failed_ ? 1 : 0;
}

int run(const std::vector<std::string>& args, SystemCalls& calls) {
  // --help and --version are answered before anything else, the configuration included.
  for (const std::string& arg : args) {
    // Every argument is looked at, so --help works after a wrong option too. When --help and
    // --version are both given, the first one decides.
    if (arg == "--help" || arg == "-h") {
      // "cat --help" shows the entries of cat; --help alone, or with a word that is no command,
      // shows everything.
      const std::string command = commandOf(args);
      const std::string help =
          entriesOfCommand(command).empty() ? wholeHelp() : commandHelp(command);
      std::fputs(help.c_str(), stdout);
      // The flush finds out whether the text really went out; if it did not, the status is 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::printf("oxbel-volume %s\n", kVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  // The server's configuration reader and unpacker report through the shared diagnostics.
  setMessagePrefix("oxbel-volume: ");
  try {
    // Inside the try, as a wrong argument is reported by a Stop like any later error.
    Arguments arguments = parse(args);
    // git runs textconv anywhere in a repository, where there is no oxbel.cnf.
    if (!arguments.words.empty() && arguments.words[0] == "textconv") {
      try {
        textconv(arguments.words, arguments.values);
      } catch (const ViewStop& stop) {
        throw Stop{stop.status, stop.text};
      }
      return 0;
    }
    // Also inside the try: with --volumes the constructor already reads the configuration, and
    // that may stop.
    Tool tool(arguments, calls);
    int status = tool.run();
    std::fflush(stdout);
    return status;
  } catch (const Stop& stop) {
    // What the command has printed so far goes out before the error, so the two appear in order
    // when both reach the same terminal.
    std::fflush(stdout);
    // A Stop without text passes on its status and prints no message.
    if (!stop.text.empty()) errorLine(stop.text);
    // The command is looked up again from the raw arguments because the parsed ones belong to the
    // try block, and may not exist if parse was what stopped.
    if (stop.status == 2) std::fputs(usageHint(commandOf(args)).c_str(), stderr);
    return stop.status;
  }
}

}  // namespace oxbel::volume
