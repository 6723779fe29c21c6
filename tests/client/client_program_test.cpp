/*
 * Runs the built client program as a child process and checks its exit status, standard output and
 * standard error, for the most part against a real server. A typical test prepares a directory
 * with files and volumes, starts the server on a tcp port the system picks, and does its work in
 * the callback given to runProgram. There it reads the port from the server's output, builds the
 * device string, runs clients one after another and ends the server with SIGTERM. Server state
 * carries over between client runs, so the order of the steps matters. The statuses expected are 0
 * for success, 1 for a request that was refused and 2 for a failure on the client's side.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/AsciiCase.h"
#include "common/Version.h"
#include "dfs/DfsCatalogue.h"
#include "tests/support/ProgramDir.h"
#include "tests/support/RunProgram.h"

namespace oxbel::test {
namespace {

// Passed as the last argument of runProgram; the callbacks then look up the port in the output
// they are handed.
const char kServing[] = "Serving (press any key to exit) ...";

// The configuration asks for port 0, so the real port is known only from what the server prints.
// The label has to match that line to the space. std::stoi stops at the first character that is
// not a digit, so the output that follows the number does no harm.
int boundPort(const std::string& out) {
  const std::string label = "Link device              : tcp:127.0.0.1:";
  size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return std::stoi(out.substr(at + label.size()));
}

// Where the client's standard streams and its OXBEL_DEVICE come from, when not the default.
struct ClientStreams {
  // Callers fill the fields by position, as in {nullptr, input, device}, so their order must stay.
  // The pointers are borrowed: the strings behind them have to live until the run is over.
  const char* stdoutPath = nullptr;  // instead of the captured standard output
  const char* stdinPath = nullptr;   // instead of /dev/null
  const char* device = nullptr;      // OXBEL_DEVICE; unset when null
};

// The streams and the environment are changed inside the child, just before execv, so the test
// process keeps its own. Setup failures leave with 126 or 127, which cannot be mistaken for the
// client's own 0, 1 and 2.
ProgramResult runClient(std::vector<std::string> args, ClientStreams streams = {}) {
  return runInChild([&args, streams] {
    if (streams.stdoutPath != nullptr) {
      // Opened without O_CREAT, so the path must exist already; a missing one ends the child with
      // 126.
      int fd = open(streams.stdoutPath, O_WRONLY);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    }
    if (streams.stdinPath != nullptr) {
      int fd = open(streams.stdinPath, O_RDONLY);
      if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(126);
    }
    // Without a device the variable is removed rather than left alone. A value in the tester's own
    // environment would otherwise supply a device to the cases that expect none.
    if (streams.device != nullptr)
      setenv("OXBEL_DEVICE", streams.device, 1);
    else
      unsetenv("OXBEL_DEVICE");
    // execv wants mutable char pointers and a null at the end. The pointers reach into the strings
    // of args, so args must not change after this loop starts.
    std::vector<char*> argv = {const_cast<char*>(OXBEL_CLIENT_PROGRAM)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(OXBEL_CLIENT_PROGRAM, argv.data());
    // Reached only when execv fails. _exit leaves without flushing stdio buffers copied from the
    // parent, which could print the test's output twice.
    _exit(127);
  });
}

// Runs the client with its standard output on a terminal of its own; what the terminal showed,
// its line ends as the program wrote them.
ProgramResult runClientOnATerminal(std::vector<std::string> args) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test. grantpt
  // and unlockpt have to succeed before the other side can be opened by its name.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  // ptsname returns a buffer that its next call may overwrite, so the name is copied.
  const std::string terminal = ptsname(master);
  // Only standard output goes to the terminal. Nothing reads the master while the client runs, so
  // the output has to fit in the terminal's buffer; a longer one would block the client.
  ProgramResult result = runClient(std::move(args), {terminal.c_str()});
  // The terminal keeps what was written to it until it is read, after the client has ended.
  fcntl(master, F_SETFL, O_NONBLOCK);
  // The loop stops at the first read that brings no bytes, be it end of file or an error. With
  // O_NONBLOCK set, a drained terminal cannot hang the test.
  char chunk[4096];
  ssize_t n;
  while ((n = read(master, chunk, sizeof chunk)) > 0) result.out.append(chunk, n);
  close(master);
  // A terminal turns each line feed written to it into CR LF by default. Undoing this lets a test
  // compare terminal output with the same strings as captured output.
  for (size_t at; (at = result.out.find("\r\n")) != std::string::npos;)
    result.out.replace(at, 2, "\n");
  return result;
}

// Both texts are compared whole, so an empty err means that the client must say nothing there.
struct Expected {
  int exitCode;
  std::string out;
  std::string err;
};

// By convention args[0] is the device and args[1] the command, which names the case in a failure
// message. The client gets no device from the environment and reads /dev/null as its input.
void expectRun(const std::vector<std::string>& args, const Expected& expected) {
  ProgramResult result = runClient(args);
  std::string what = args.size() > 1 ? args[1] : "no command";
  EXPECT_EQ(result.exitCode, expected.exitCode) << what << ": " << result.err;
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
}

// Follows one file through save, load, info and cat, then checks refused requests, and last the
// client's message once the server is gone.
TEST(ClientProgram, SpeaksToTheServerOverTcp) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  Bytes data(1000);
  // Because 13 is odd, the values repeat only after 256 steps, so 1000 bytes contain every byte
  // value. Index 1 gives 13 (CR) and index 178 gives 2314, which is 10 (LF) modulo 256, so a line
  // end converted on the way would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  writeFile(dir.path() + "/elite.bin", data);
  std::string device;

  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        expectRun({device, "save", dir.path() + "/elite.bin", "ELITE", "1900", "8023"},
                  {0, "", ""});
        // Looks at the server's own host file, so a save that only appears to work when loaded
        // back through the same client is caught.
        EXPECT_EQ(readFile(dir.path() + "/volumes/OxBoot/0/_doELITE"), data);

        expectRun({device, "load", ":0.$.ELITE", dir.path() + "/back.bin"}, {0, "", ""});
        EXPECT_EQ(readFile(dir.path() + "/back.bin"), data);
        // Without a host file name the bytes go to standard output. The expected string is built
        // from iterators because the data starts with a zero byte, which would end a C string.
        expectRun({device, "load", "$.ELITE"}, {0, std::string(data.begin(), data.end()), ""});

        // The length is in hexadecimal: 0003E8 is the 1000 bytes saved. Addresses typed with four
        // digits come back padded to eight.
        expectRun({device, "info", "E*"}, {0, "$.ELITE       00001900 00008023 0003E8\n", ""});
        expectRun({device, "cat"}, {0,
                                    "Volume 'OxBoot'\n"
                                    "Drive 0             Option 3 (Exec)\n"
                                    "Dir. :0.$           Lib. :0.$\n"
                                    "\n"
                                    "    ELITE     \n",
                                    ""});

        // Errors that carry a number are written to standard error without the program's name and
        // give status 1.
        expectRun({device, "info", "NOPE"}, {1, "", "Not found (error 214)\n"});
        expectRun({device, "delete", "NOPE"}, {1, "", "Not found (error 214)\n"});
        expectRun({device, "load", "BAD\x01"}, {1, "", "Bad filename (error 204)\n"});
        // The server has to handle the signal and leave in an orderly way, since an exit status of
        // 0 is expected of it below.
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
  EXPECT_EQ(server.err, "");

  // The server has gone: the client says so, naming the device.
  ProgramResult gone = runClient({device, "cat"});
  EXPECT_EQ(gone.exitCode, 2);
  EXPECT_EQ(gone.out, "");
  // rfind from position 0 matches only at the very start, so this is a prefix test. The rest of
  // the message is left open.
  EXPECT_EQ(gone.err.rfind("oxbel-client: " + device + ": cannot connect to ", 0), 0u) << gone.err;
  // The first newline is also the last character, so the message is exactly one line.
  EXPECT_EQ(gone.err.find('\n'), gone.err.size() - 1) << "one line";
}

// Each command's request and replies, through the real server, in an order where each step sees
// what the earlier ones did.
TEST(ClientProgram, EveryCommandSpeaksToTheServer) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  // These directories exist before the server starts and make up the volume GAMES, which vols
  // lists and vol games selects further down.
  for (const char* drive : {"/volumes/GAMES/0", "/volumes/GAMES/2"})
    std::filesystem::create_directories(dir.path() + drive);
  writeFile(dir.path() + "/elite.bin", std::string("ELITE"));
  // The arguments leave out the device, as its port is not known until the server runs; the loop
  // below puts it in front.
  struct Case {
    std::vector<std::string> args;
    Expected expected;
  };
  // The cases build on each other. The copy of ELITE makes two files of 5 bytes, hence the count
  // of 10 bytes; N* then matches only NEW, and its lock makes the rename to X fail. opt 4 1 is
  // what turns the heading to Option 1. Each case is a client of its own, so the bare vol shows
  // that the server, not the client, remembers GAMES. That volume is still empty, so the last ex
  // finds nothing.
  const Case cases[] = {
      {{"save", dir.path() + "/elite.bin", "ELITE", "&1900", "8023"}, {0, "", ""}},
      {{"copy", "ELITE", "COPY"}, {0, "", ""}},
      {{"rename", "COPY", "NEW"}, {0, "", ""}},
      {{"access", "N*", "L"}, {0, "", ""}},
      {{"rename", "NEW", "X"}, {1, "", "Locked (error 195)\n"}},
      {{"access", "N*", "WR"}, {1, "", "Bad attribute (error 207)\n"}},
      {{"ex"},
       {0,
        "$.ELITE       00001900 00008023 000005\n"
        "$.NEW       L 00001900 00008023 000005\n",
        ""}},
      {{"count", "*"}, {0, "2 files counted, 10 bytes\n", ""}},
      {{"open"}, {0, "No files are open\n", ""}},
      {{"opt", "4", "1"}, {0, "", ""}},
      {{"opt", "9", "0"}, {1, "", "Unsupported scheme (error 203)\n"}},
      {{"cat", "0"},
       {0,
        "Volume 'OxBoot'\n"
        "Drive 0             Option 1 (Load)\n"
        "Dir. :0.$           Lib. :0.$\n"
        "\n"
        "    ELITE               NEW      L\n",
        ""}},
      {{"vols"}, {0, "\nAvailable volumes are :\n\nGAMES\nOxBoot\n\n", ""}},
      {{"vol", "games"}, {0, "Volume changed to 'GAMES'\n", ""}},
      {{"vol"}, {0, "Current volume is 'GAMES'\n", ""}},
      {{"vol", "NOPE"}, {1, "Volume 'NOPE' missing or invalid\n", ""}},
      {{"ex", "0", "$"}, {1, "", "Not found (error 214)\n"}},
  };
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        for (const Case& c : cases) {
          std::vector<std::string> args = {device};
          args.insert(args.end(), c.args.begin(), c.args.end());
          expectRun(args, c.expected);
        }
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// Commands read from a pipe run in one session, as a BBC user types them: vol then cat sees
// the volume changed to. Failures are said and the session goes on, ending with the highest
// status; no prompt is written.
TEST(ClientProgram, ASessionReadsItsCommandsFromAPipe) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  for (const char* drive : {"/volumes/GAMES/0", "/volumes/GAMES/2"})
    std::filesystem::create_directories(dir.path() + drive);
  // A BBC text file: CR line ends, LF CR as *SPOOL writes them, CR LF and a lone LF.
  writeFile(dir.path() + "/text", std::string("ONE\rTWO\n\rTHREE\r\nFOUR\nFIVE"));
  struct Case {
    std::string lines;
    Expected expected;
  };
  // The quotes keep the path one argument even if the directory's name has a space in it.
  const std::string save = "save \"" + dir.path() + "/text\" TEXT\n";
  // In the first case the four kinds of line end each become one newline. FIVE has none, so the
  // info line follows it directly, and its length 000019 is the 25 bytes of the text. The cat 2
  // after quit must leave no trace. In the third case the volume error alone would give 1, but the
  // client's own errors raise the status to 2; its last line selects OxBoot, which the check of
  // the environment below relies on.
  const Case cases[] = {
      {"vol GAMES\n" + save + "*CAT\n\n# a comment\n  type   TEXT\nINFO T*\nquit\ncat 2\n",
       {0,
        "Volume changed to 'GAMES'\n"
        "Volume 'GAMES'\n"
        "Drive 0             Option 3 (Exec)\n"
        "Dir. :0.$           Lib. :0.$\n"
        "\n"
        "    TEXT      \n"
        "ONE\nTWO\nTHREE\nFOUR\nFIVE"
        "$.TEXT        00000000 00000000 000019\n",
        ""}},
      // The server keeps the volume mounted from one session to the next.
      {"info NOPE\nvol\n", {1, "Current volume is 'GAMES'\n", "Not found (error 214)\n"}},
      {"vol NOPE\nfrob\nsave \"a b\nrename A\ncat --raw\nvol OxBoot\n",
       {2,
        "Volume 'NOPE' missing or invalid\n"
        "Volume 'GAMES'\n"
        "Drive 0             Option 3 (Exec)\n"
        "Dir. :0.$           Lib. :0.$\n"
        "\n"
        "    TEXT      \n"
        "Volume changed to 'OxBoot'\n",
        "oxbel-client: unknown command frob\n"
        "oxbel-client: a double quote without its pair\n"
        "oxbel-client: wrong number of arguments for rename\n"}},
  };
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        for (const Case& c : cases) {
          writeFile(dir.path() + "/commands", c.lines);
          const std::string input = dir.path() + "/commands";
          // One client reads the whole list of commands, so they share a session. Output and
          // errors are captured apart, and how they interleave is not checked.
          ProgramResult result = runClient({device}, {nullptr, input.c_str()});
          EXPECT_EQ(result.exitCode, c.expected.exitCode) << c.lines << result.err;
          EXPECT_EQ(result.out, c.expected.out) << c.lines;
          EXPECT_EQ(result.err, c.expected.err) << c.lines;
        }
        // The device may come from the environment, for a session and for one command.
        writeFile(dir.path() + "/commands", std::string("vol\n"));
        const std::string input = dir.path() + "/commands";
        // With no arguments at all, both the device and the choice of a session have to come from
        // elsewhere: the variable and the standard input.
        ProgramResult fromEnvironment = runClient({}, {nullptr, input.c_str(), device.c_str()});
        EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
        EXPECT_EQ(fromEnvironment.out, "Current volume is 'OxBoot'\n");
        // The first argument is a command here, not a device. A pattern also changes the heading
        // from Available to Matching.
        ProgramResult one = runClient({"vols", "G*"}, {nullptr, nullptr, device.c_str()});
        EXPECT_EQ(one.exitCode, 0) << one.err;
        EXPECT_EQ(one.out, "\nMatching volumes are :\n\nGAMES\n\n");
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// Addresses as BBC users write them, in hexadecimal with or without "&" or "0x".
TEST(ClientProgram, AddressesAreHexadecimalInEveryForm) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  writeFile(dir.path() + "/x", std::string("X"));
  // Each pair is what the user types and what info shows. 0XffFF0E00 covers a capital X, mixed
  // case and a full 32-bit value.
  const std::vector<std::pair<std::string, std::string>> forms = {{"1900", "00001900"},
                                                                  {"&1900", "00001900"},
                                                                  {"0x1900", "00001900"},
                                                                  {"0XffFF0E00", "FFFF0E00"},
                                                                  {"&e00", "00000E00"}};
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        for (const auto& [typed, shown] : forms) {
          // The same text serves as load and as execution address, so both are parsed in each
          // form. Every round saves over X, and info shows the newest values.
          expectRun({device, "save", dir.path() + "/x", "X", typed, typed}, {0, "", ""});
          expectRun({device, "info", "X"},
                    {0, "$.X           " + shown + " " + shown + " 000001\n", ""});
        }
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// On a terminal cat shows one file a line, with its directory and L when locked, long names
// too; --raw, and any output that is not a terminal, keep the BBC's layout.
TEST(ClientProgram, CatOnATerminalShowsOneFileALine) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  writeFile(dir.path() + "/x", std::string("X"));
  const std::string heading =
      "Volume 'OxBoot'\n"
      "Drive 0             Option 3 (Exec)\n"
      "Dir. :0.$           Lib. :0.$\n"
      "\n";
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        // Run before any file is saved: an empty catalogue is the heading alone.
        ProgramResult empty = runClientOnATerminal({device, "cat"});
        EXPECT_EQ(empty.out, heading);
        // Names that fill the field of 11, and pass it, locked and not.
        for (const char* name : {"ELITE", "LOCKED", "W.HIGH", "G.LONGNAME9", "G.LONGNAME0",
                                 "ABCDEFGHI", "ABCDEFGHIL", "W.ABCDEFGHIJ"})
          expectRun({device, "save", dir.path() + "/x", name}, {0, "", ""});
        // Locks half of the names, so that each length near the edge of the field occurs with and
        // without the L.
        for (const char* name : {"LOCKED", "G.LONGNAME0", "ABCDEFGHI", "W.ABCDEFGHIJ"})
          expectRun({device, "access", name, "L"}, {0, "", ""});
        ProgramResult listed = runClientOnATerminal({device, "cat"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        // The name is padded to 11 characters, then come a space and the L. $.LOCKED has 8
        // characters and gets 3 of padding, $.ABCDEFGHI fills the field exactly, and W.ABCDEFGHIJ
        // with 12 pushes its L one column on. The space tells the locked $.ABCDEFGHI from the
        // unlocked $.ABCDEFGHIL.
        EXPECT_EQ(listed.out, heading +
                                  "$.ABCDEFGHI L\n"
                                  "$.ABCDEFGHIL\n"
                                  "$.ELITE\n"
                                  "$.LOCKED    L\n"
                                  "G.LONGNAME0 L\n"
                                  "G.LONGNAME9\n"
                                  "W.ABCDEFGHIJ L\n"
                                  "W.HIGH\n");
        const std::string bbc = runClient({device, "cat"}).out;
        // In the BBC's layout the L stands right after a name of 9 characters, so the locked
        // ABCDEFGHI and the unlocked ABCDEFGHIL look the same.
        EXPECT_TRUE(bbc.starts_with(heading + "    ABCDEFGHIL          ABCDEFGHIL  ")) << bbc;
        EXPECT_EQ(runClientOnATerminal({device, "--raw", "cat"}).out, bbc);
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// Bytes from outside (a file's contents, the directory characters of an image's catalogue)
// reach the terminal escaped as \xNN, whether the output is a terminal or not, so that no file
// can move the cursor, ring the bell or switch the character set; load gives the bytes as
// they are.
TEST(ClientProgram, BytesFromOutsideAreEscapedButLoadStaysRaw) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  // The literal is split after \x07 because a hexadecimal escape takes in every hexadecimal digit
  // that follows, and the B would become part of it.
  const std::string raw =
      "A\x1B[2J\x07"
      "B\rC\x7F\r";
  writeFile(dir.path() + "/raw", raw);
  // An image whose files have the directory characters ESC, BEL and DEL.
  dfs::Catalogue catalogue;
  catalogue.sectorCount = 800;
  // The DFS catalogue takes sectors 0 and 1, so the files begin at 2. Each is one byte long and
  // has a sector to itself: 2, 3 and 4, all within the 10 sectors of the image.
  uint32_t sector = 2;
  for (const char* name : {"\x1B.ESC", "\x07.BEL", "\x7F.DEL"})
    catalogue.files.push_back({name, {0x1900, 0x8023, 1, 0}, sector++, std::nullopt});
  Bytes image(10 * 256);
  dfs::writeCatalogue(catalogue, image.data());
  writeFile(dir.path() + "/volumes/ODD.ssd", image);
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        expectRun({device, "save", dir.path() + "/raw", "RAW"}, {0, "", ""});
        // type turns each CR into a newline and spells the other control bytes out as four visible
        // characters; the doubled backslashes here stand for single ones in the output.
        expectRun({device, "type", "RAW"}, {0, "A\\x1B[2J\\x07B\nC\\x7F\n", ""});
        EXPECT_EQ(runClientOnATerminal({device, "type", "RAW"}).out, "A\\x1B[2J\\x07B\nC\\x7F\n");
        expectRun({device, "load", "RAW"}, {0, raw, ""});
        expectRun({device, "vol", "ODD"}, {0, "Volume changed to 'ODD'\n", ""});
        // Nothing set a boot option in the catalogue built above, so the heading differs from that
        // of OxBoot.
        const std::string heading =
            "Volume 'ODD'\n"
            "Drive 0             Option 0 (off)\n"
            "Dir. :0.$           Lib. :0.$\n"
            "\n";
        const std::string bbc =
            heading + "  \\x07.BEL               \\x1B.ESC               \\x7F.DEL       \n";
        expectRun({device, "cat"}, {0, bbc, ""});
        EXPECT_EQ(runClientOnATerminal({device, "--raw", "cat"}).out, bbc);
        EXPECT_EQ(runClientOnATerminal({device, "cat"}).out,
                  heading + "\\x07.BEL\n\\x1B.ESC\n\\x7F.DEL\n");
        expectRun({device, "ex", "0", "\x1B"}, {0,
                                                "\\x07.BEL         00001900 00008023 000001\n"
                                                "\\x1B.ESC         00001900 00008023 000001\n",
                                                ""});
        // Here *.* finds only the file under DEL; the other two are those the ex before it listed.
        expectRun({device, "info", "*.*"}, {0, "\\x7F.DEL         00001900 00008023 000001\n", ""});
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// drive, dir and lib move the session as the BBC's own commands do: the names that follow and
// cat and ex without arguments use them, and the server's catalogue heading shows them.
TEST(ClientProgram, DriveDirAndLibMoveTheSessionAsOnTheBBC) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  writeFile(dir.path() + "/x", std::string("X"));
  const std::string save = "save \"" + dir.path() + "/x\" ";
  // TWO goes to :2.$ and WIDE to :2.W, so with W current the first cat writes $. before TWO only,
  // and ex lists WIDE alone. dir :0 moves both drive and directory back, which puts ZERO in :0.$.
  // The last line holds three refused moves; the cat after them shows the same heading as the one
  // before.
  const std::string lines = "drive 2\n" + save + "TWO\ndir W\n" + save + "WIDE\ncat\nex\n" +
                            "dir :0\n" + "lib :2.L\n" + save + "ZERO\ncat\ninfo :2.*.*\n" +
                            "drive 8\ndir :0.WW\nlib :9\ndir\ncat\n";
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        writeFile(dir.path() + "/commands", lines);
        const std::string input = dir.path() + "/commands";
        // All the lines go to one client, because the moves have to be seen by the commands that
        // follow them in the same session.
        ProgramResult result = runClient({device}, {nullptr, input.c_str()});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out,
                  "Volume 'OxBoot'\n"
                  "Drive 2             Option 3 (Exec)\n"
                  "Dir. :2.W           Lib. :0.$\n"
                  "\n"
                  "  $.TWO                 WIDE      \n"
                  "W.WIDE        00000000 00000000 000001\n"
                  "Volume 'OxBoot'\n"
                  "Drive 0             Option 3 (Exec)\n"
                  "Dir. :0.$           Lib. :2.L\n"
                  "\n"
                  "    ZERO      \n"
                  "$.TWO         00000000 00000000 000001\n"
                  "W.WIDE        00000000 00000000 000001\n"
                  "Volume 'OxBoot'\n"
                  "Drive 0             Option 3 (Exec)\n"
                  "Dir. :0.$           Lib. :2.L\n"
                  "\n"
                  "    ZERO      \n");
        EXPECT_EQ(result.err,
                  "Bad drive (error 205)\n"
                  "Bad dir (error 206)\n"
                  "Bad drive (error 205)\n");
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// help lists the commands the client takes, with or without a device and a server, and every
// one it lists is taken; those of the BBC's that it leaves to the BBC are not listed.
TEST(ClientProgram, HelpListsOnlyTheCommandsItTakes) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  std::string listed;
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        ProgramResult help = runClient({device, "help"});
        EXPECT_EQ(help.exitCode, 0) << help.err;
        listed = help.out;
        // The same text is expected without a device, so help cannot depend on a server's answer.
        EXPECT_EQ(runClient({"help"}).out, listed);
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
  EXPECT_TRUE(listed.starts_with("  access    <wildname> (L)\n  cat       (<drive>)\n")) << listed;
  for (const char* word :
       {"  dir       (<dir>)\n", "  drive     <drive>\n", "  lib       (<dir>)\n"})
    EXPECT_NE(listed.find(word), std::string::npos) << word;
  // The listing is put in lower case first, so that these words are found in any spelling, among
  // the arguments too.
  for (const char* word : {"create", "enable", "close", "remove"})
    EXPECT_EQ(lowerAsciiString(listed).find(word), std::string::npos) << word;
  size_t at = 0;
  // Takes the command from each line: after the indent of two spaces, up to the next space, so "
  // access    <wildname> (L)" gives access. Every line must end in a newline for the walk to move
  // on.
  while (at < listed.size()) {
    const size_t end = listed.find('\n', at);
    const std::string line = listed.substr(at + 2, end - at - 2);
    const std::string word = line.substr(0, line.find(' '));
    at = end + 1;
    if (word == "quit") continue;
    // Given no arguments, a command is refused for them or tries the device; never unknown.
    const ProgramResult result = runClient({"tcp:127.0.0.1:1", word});
    EXPECT_EQ(result.err.find("unknown command"), std::string::npos) << word << ": " << result.err;
  }
}

// A tcp link serves one BBC at a time: a later connection takes it over, and the session that
// had it says so at its next command.
TEST(ClientProgram, ALinkTakenOverByAnotherConnectionIsSaidSo) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  const std::string input = dir.path() + "/commands";
  const std::string output = dir.path() + "/shown";
  // A FIFO lets the test hand over one command at a time while the client runs; a plain file would
  // give it all of them at once.
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  // The file has to exist before the client starts, as runClient does not create it.
  writeFile(output, std::string());
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        ProgramResult first;
        // The first client runs on a thread because runClient returns only when the client ends.
        // Its result may be read only after the join.
        std::thread session([&] { first = runClient({device}, {output.c_str(), input.c_str()}); });
        {
          // Opening a FIFO for writing blocks until a reader opens it, so the test waits here for
          // the client to start.
          std::ofstream lines(input);
          // std::endl flushes; a command left in the stream's buffer would never reach the client.
          lines << "vol" << std::endl;
          // Waits up to 5 seconds (500 times 10 ms) for the first answer. Only then is the first
          // session sure to hold the link, so that the next client really takes it over.
          for (int i = 0; i < 500 && readFile(output).empty(); ++i) usleep(10000);
          expectRun({device, "vol"}, {0, "Current volume is 'OxBoot'\n", ""});
          lines << "vol" << std::endl;
        }
        // The stream was closed at the end of the block above, so a client still reading would see
        // the end of its input and the join could not wait on it for ever.
        session.join();
        EXPECT_EQ(first.exitCode, 2);
        const Bytes shown = readFile(output);
        // A single answer: the second vol printed nothing.
        EXPECT_EQ(std::string(shown.begin(), shown.end()), "Current volume is 'OxBoot'\n");
        EXPECT_EQ(first.err, "oxbel-client: " + device +
                                 ": the server closed the link (a tcp link serves one BBC at a "
                                 "time, and a later connection takes it over; or the server "
                                 "ended)\n");
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// A host file or an output that the client cannot read or write ends it with an error, never
// with success, and a save of a host file that cannot be read sends nothing.
TEST(ClientProgram, HostFailuresAreErrors) {
  ProgramDir dir("LinkDevice tcp:127.0.0.1:0\n");
  writeFile(dir.path() + "/elite.bin", std::string("ELITE"));
  // The reasons come from strerror, so the test does not depend on the wording of one C library.
  const std::string full =
      "oxbel-client: cannot write the standard output: " + std::string(std::strerror(ENOSPC)) +
      "\n";
  struct Case {
    std::vector<std::string> args;
    const char* stdoutPath;
    std::string err;
  };
  // A directory can be opened for reading but not read, which gives EISDIR. /dev/full refuses
  // every write with ENOSPC. The directory none does not exist, so the copy cannot be created.
  const Case cases[] = {
      {{"save", dir.path(), "DIR"},
       nullptr,
       "oxbel-client: cannot read " + dir.path() + ": " + std::strerror(EISDIR) + "\n"},
      {{"load", "ELITE"}, "/dev/full", full},
      {{"cat"}, "/dev/full", full},
      {{"load", "ELITE", dir.path() + "/none/copy.bin"},
       nullptr,
       "oxbel-client: cannot write " + dir.path() + "/none/copy.bin: " + std::strerror(ENOENT) +
           "\n"},
  };
  ProgramResult server = runProgram(
      {}, dir.path(), 60,
      [&](pid_t pid, const std::string& out) {
        std::string device = "tcp:127.0.0.1:" + std::to_string(boundPort(out));
        // ELITE has to be on the server first; otherwise load would fail with Not found before it
        // had anything to write.
        expectRun({device, "save", dir.path() + "/elite.bin", "ELITE"}, {0, "", ""});
        for (const Case& c : cases) {
          std::vector<std::string> args = {device};
          args.insert(args.end(), c.args.begin(), c.args.end());
          ProgramResult result = runClient(args, {c.stdoutPath});
          EXPECT_EQ(result.exitCode, 2) << c.args[0] << ": " << result.err;
          EXPECT_EQ(result.err, c.err) << c.args[0];
        }
        // The failed save of the directory must not have left even an empty file behind.
        expectRun({device, "info", "DIR"}, {1, "", "Not found (error 214)\n"});
        kill(pid, SIGTERM);
      },
      kServing);
  EXPECT_EQ(server.exitCode, 0) << server.err;
}

// Covers missing and unknown commands, options and devices, and values just outside what is
// allowed: a prefix without digits, a G among hexadecimal digits, a timeout of 0, and 256, one
// more than a byte holds. A failed connection gives status 2 as well, so it is the usage text that
// shows the arguments were refused.
TEST(ClientProgram, WrongArgumentsShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"cat"},
      {"tcp:127.0.0.1:1", "frobnicate"},
      {"tcp:127.0.0.1:1", "info"},
      {"tcp:127.0.0.1:1", "rename", "A"},
      {"usb:1", "cat"},
      {"--frob", "tcp:127.0.0.1:1", "cat"},
      {"tcp:127.0.0.1:1", "cat", "--timeout"},
      {"--timeout=0", "tcp:127.0.0.1:1", "cat"},
      {"--timeout", "x", "tcp:127.0.0.1:1", "cat"},
      {"tcp:127.0.0.1:1", "save", "x", "X", "&"},
      {"tcp:127.0.0.1:1", "save", "x", "X", "0x"},
      {"tcp:127.0.0.1:1", "save", "x", "X", "1900", "19G0"},
      {"tcp:127.0.0.1:1", "opt", "4", "256"},
  };
  for (const auto& args : cases) {
    ProgramResult result = runClient(args);
    std::string what = args.empty() ? "no arguments" : args.back();
    EXPECT_EQ(result.exitCode, 2) << what;
    EXPECT_NE(result.err.find("Usage: oxbel-client [OPTION...] DEVICE COMMAND"), std::string::npos)
        << what << ": " << result.err;
  }
}

// Help goes to standard output with status 0, unlike the usage shown for wrong arguments, and
// --help counts even after a complete command.
TEST(ClientProgram, HelpAndVersionAreAnsweredWithoutADevice) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"tcp:127.0.0.1:1", "cat", "--help"}}) {
    ProgramResult help = runClient(args);
    EXPECT_EQ(help.exitCode, 0) << args.back();
    EXPECT_TRUE(help.out.starts_with("Usage: oxbel-client [OPTION...] DEVICE COMMAND")) << help.out;
    EXPECT_EQ(help.err, "");
  }
  ProgramResult version = runClient({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "oxbel-client " + std::string(kVersion) + "\n");
}

// A server that takes the connection and never answers: the kernel accepts it on a socket that
// listens, without the program ever calling accept.
TEST(ClientProgram, AServerThatNeverAnswersIsReportedAfterTheTimeout) {
  // SOCK_CLOEXEC keeps the listening socket out of the clients that the test starts.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the initialisation, so the system picks a free one, and getsockname
  // below reads it back.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Connections are never taken off the queue, so it needs room for those of both clients below.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string device = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // Gives the option in both spellings, before the device and after it. The listener stays open
  // throughout; closed, it would make the clients fail to connect instead of timing out.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--timeout", "1", device, "cat"}, {device, "--timeout=1", "vols"}}) {
    ProgramResult result = runClient(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "oxbel-client: " + device + ": no reply from the server in 1 s\n");
  }
  close(listener);
}

}  // namespace
}  // namespace oxbel::test
