#include "tool/VolumeTool.h"

#include "common/Diagnostics.h"
#include "common/Version.h"
#include "tool/Tool.h"
#include "tool/ToolDiscs.h"
#include "tool/ToolMmb.h"

namespace oxbel::volume {

namespace {

// The sections are those of the man page, which a test holds to this text: the synopsis, the
// commands, the options and the exit statuses, each entry two spaces in, continued further in.
const char kUsage[] =
    "usage: oxbel-volume [--volumes DIR] [--quicky DIR] COMMAND ...\n"
    "       oxbel-volume --help | --version\n"
    "\n"
    "Files in and out of the server's volumes and DFS disc images, .inf sidecars both ways,\n"
    "files out of ADFS images, without a link.\n"
    "\n"
    "Commands:\n"
    "  new VOLUME [DRIVES] | new IMAGE [--tracks 40|80]\n"
    "      make a volume with the drive directories given (default 02), or a blank image\n"
    "  new MMB [--discs N]\n"
    "      make an MMB file of N discs (default 511), every one unformatted\n"
    "  cat PLACE [--json]\n"
    "      per drive the title, cycle, boot option, sectors used and free, and the files\n"
    "  cat MMB [--json]\n"
    "      the discs mounted at boot, and each disc's number, title and status\n"
    "  put PLACE HOSTFILE [ACORNNAME] [--load HEX] [--exec HEX] [--locked] [--force]\n"
    "      store one file\n"
    "  put --basic LISTING PLACE ACORNNAME [--load HEX] [--exec HEX] [--force]\n"
    "      store a BASIC listing tokenised (load 1900 and exec 8023 unless given)\n"
    "  get PLACE ACORNNAME [HOSTFILE|-] [--inf]\n"
    "      write one file's data (- is standard output), with --inf its sidecar too\n"
    "  delete PLACE ACORNNAME [--force]\n"
    "      remove one file\n"
    "  rename PLACE OLDNAME NEWNAME [--force]\n"
    "      rename one file within its drive\n"
    "  access PLACE ACORNNAME [L]\n"
    "      lock the file with L, unlock it without\n"
    "  title PLACE TEXT\n"
    "      set the drive's title (up to 12 characters)\n"
    "  boot PLACE 0-3\n"
    "      set the drive's boot option (0 off, 1 Load, 2 Run, 3 Exec)\n"
    "  compact PLACE\n"
    "      move the files of an image's side down to close the gaps between them\n"
    "  import DIR PLACE [--force] [--recursive]\n"
    "      store every data file of DIR that has a .inf sidecar, all of them or none\n"
    "  export PLACE DIR [--style standard|tubehost]\n"
    "      write every file with a .inf sidecar, and .opt4\n"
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
    "      and a side whose files lie past them is compacted\n"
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
    "HEX is an address in hexadecimal, as the BBC writes it: 1900, &1900 and 0x1900 are one.\n"
    "An option takes its value as --load 1900 or --load=1900.\n"
    "\n"
    "Options:\n"
    "  --volumes DIR     the volumes directory, instead of VolumePath of ./oxbel.cnf\n"
    "  --quicky DIR      the quicky volume's directory, instead of QuickyPath of ./oxbel.cnf\n"
    "  --force           replace or change a locked file, an existing image or volume, a\n"
    "                    read-only disc of an MMB\n"
    "  --json            cat: the listing as one JSON document\n"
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
    "  --version         show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  an error, or a file or a problem the command could not take, said on standard\n"
    "     error; for check, a problem of the image\n"
    "  2  a usage error\n";

Arguments parse(const std::vector<std::string>& args) {
  static const char* const kValued[] = {"--volumes", "--quicky",  "--load",  "--exec",  "--style",
                                        "--title",   "--tracks",  "--basic", "--as",    "--mode",
                                        "--offset",  "--palette", "-o",      "--width", "--discs"};
  static const char* const kFlags[] = {"--locked", "--inf", "--force", "--json", "--recursive"};
  Arguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (std::find(std::begin(kFlags), std::end(kFlags), arg) != std::end(kFlags)) {
      if (!parsed.has(arg)) parsed.flags.push_back(arg);
    } else if (std::find(std::begin(kValued), std::end(kValued), arg) != std::end(kValued)) {
      if (i + 1 == args.size()) usage(arg + " needs a value");
      parsed.values[arg] = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      usage("unknown option " + arg);
    } else {
      parsed.words.push_back(arg);
    }
  }
  return parsed;
}

}  // namespace

Tool::Tool(const Arguments& arguments) : args_(arguments) {
  volumes_.files = &shared_;
  volumes_.images = &images_;
  volumes_.events = &events_;
  // The files follow the paths, which configure sets when a volume is first named, or now
  // when they are given.
  files_ = std::make_unique<host::HostFiles>(shared_, volumes_.volumesPath, volumes_.quickyPath);
  if (args_.values.contains("--volumes")) configure({});
}

int Tool::run() {
  const std::vector<std::string>& w = args_.words;
  if (w.empty()) usage("no command given");
  const std::string& command = w[0];
  // Checks the number of words after the command and the options it takes.
  auto expect = [&](size_t least, size_t most, std::vector<std::string> options) {
    expectArguments(args_, least, most, std::move(options));
  };
  auto word = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
  if (adfsCommand(expect)) return failed_ ? 1 : 0;
  if (isMmbCommand(w)) return runMmbCommand(args_);
  if (isDiscCommand(command)) return runDiscCommand(args_);
  if (command == "new") {
    expect(1, 2, {"--tracks"});
    makeNew(w[1], word(2));
  } else if (command == "cat") {
    expect(1, 1, {"--json"});
    cat(parsePlace(w[1]));
  } else if (command == "put" && args_.values.contains("--basic")) {
    expect(2, 2, {"--basic", "--load", "--exec", "--locked", "--force"});
    put(parsePlace(w[1]), "", w[2]);
  } else if (command == "put") {
    expect(2, 3, {"--load", "--exec", "--locked", "--force"});
    put(parsePlace(w[1]), w[2], word(3));
  } else if (isViewCommand(command)) {
    expect(2, 2, viewCommandOptions(command));
    try {
      runViewCommand(w, args_.values,
                     {[this](const std::string& p, const std::string& n) { return readFile(p, n); },
                      writeOutput});
    } catch (const ViewStop& stop) {
      throw Stop{stop.status, stop.text};
    }
  } else if (command == "get") {
    expect(2, 3, {"--inf"});
    get(parsePlace(w[1]), w[2], word(3));
  } else if (command == "delete") {
    expect(2, 2, {"--force"});
    deleteFile(parsePlace(w[1]), w[2]);
  } else if (command == "rename") {
    expect(3, 3, {"--force"});
    renameFile(parsePlace(w[1]), w[2], w[3]);
  } else if (command == "access") {
    expect(2, 3, {});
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
    expect(2, 2, {"--style"});
    exportDrive(parsePlace(w[1]), w[2]);
  } else if (command == "pack") {
    expect(2, 2, {"--title", "--force"});
    pack(parsePlace(w[1]), w[2]);
  } else if (command == "unpack") {
    expect(2, 2, {"--force"});
    unpack(w[1], w[2]);
  } else {
    usage("unknown command " + command);
  }
  return failed_ ? 1 : 0;
}

int run(const std::vector<std::string>& args) {
  // --help and --version are answered before anything else, the configuration included.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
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
    Tool tool(arguments);
    int status = tool.run();
    std::fflush(stdout);
    return status;
  } catch (const Stop& stop) {
    std::fflush(stdout);
    if (!stop.text.empty()) errorLine(stop.text);
    if (stop.status == 2) std::fputs(kUsage, stderr);
    return stop.status;
  }
}

}  // namespace oxbel::volume
