/*
 * Runs the program against many contents of oxbel.cnf and compares its exit status, error output
 * and normal output with exact texts. Each case gets its own ProgramDir holding the configuration,
 * and each run passes -x, so reading the file and reporting the settings can be tested without
 * serving a machine. Faulty files must end with status 1 and nothing but the banner on normal
 * output. Accepted files must show the settings after the banner. The expected texts are written
 * out here, so a reworded message or a new default in the program has to be changed here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Diagnostics.h"
#include "tests/support/ProgramDir.h"

namespace oxbel::test {
namespace {

std::string lineError(int line, const std::string& text) {
  // A long reason is wrapped as every message is.
  return "Oxbel: error in line " + std::to_string(line) + " of 'oxbel.cnf' :\n" +
         wrapText("Oxbel: ", "fatal error: " + text + "\n", 80);
}

const char kBadPort[] = "port must be (hex) 278, 378 or 3BC";
const char kBadFs[] = "number must be in range [1..255]";
const char kBadTimeout[] = "number must be in range [1..3600]";
// A std::string, like kBadTcpPort below, because the cases put "LinkDevice: " in front of it with
// +, which two plain character arrays do not allow.
const std::string kUnknownDevice =
    "not one of lpt, ppdev:PATH, tcp:HOST:PORT or serial:PATH[:BAUD][:rtscts]";
// Shared by LinkDevice and WebConsole, whose addresses must fail with the same reason after their
// own keyword.
const std::string kBadTcpPort = "the port must be a number from 0 to 65535";
// Expected when an unknown word stands alone and might be a token. Other unknown words, such as
// nonsense or Volume, are quoted in the message instead.
const char kUnshownKeyword[] = "unknown keyword (not shown, in case it holds a secret)";
// Carries its keyword already, so the cases use it without a prefix.
const char kBadOrigin[] =
    "WebOrigin: an origin is http:// or https://, a host and an optional port";

TEST(Configuration, FaultsEndTheProgramWithTheLineAndTheReason) {
  struct Case {
    const char* file;
    int line;
    std::string text;
  };
  // Each case gives the file's whole content, the line blamed and the reason. Some numbers are
  // chosen to catch a careless conversion: hexadecimal 1000000378 cut to 32 bits would be 378, a
  // valid port, and must still be refused. QFSFSNr is decimal: 0x10 read as hexadecimal would be
  // 16 and in range, but it must fail as out of range.
  const std::vector<Case> cases = {
      {"LinkPort 379\n", 1, kBadPort},
      {"LinkPort 0\n", 1, kBadPort},
      {"LinkPort -378\n", 1, kBadPort},
      {"LinkPort 1000000378\n", 1, kBadPort},
      {"LinkPort x\n", 1, "bad value"},
      {"LinkPort\n", 1, "bad value"},
      {"LinkPort 378 # the usual port\n", 1, "trailing characters"},
      {"LinkPort 378#\n", 1, "trailing characters"},
      {"LinkPort 0x\n", 1, kBadPort},
      {"QFSFSNr 0\n", 1, kBadFs},
      {"QFSFSNr 256\n", 1, kBadFs},
      {"QFSFSNr 99999999999\n", 1, kBadFs},
      {"QFSFSNr x\n", 1, "bad value"},
      {"QFSFSNr 0x10\n", 1, kBadFs},
      {"QFSFSNr 92abc\n", 1, "trailing characters"},
      {"QFSFSNr 92 93\n", 1, "trailing characters"},
      {"linkport 378\n", 1, "unknown keyword 'linkport'; did you mean 'LinkPort'?"},
      {"Volume path\n", 1, "unknown keyword 'Volume'"},
      {"DefaultVolume\n", 1, "bad value"},
      {"DefaultVolume    \n", 1, "bad value"},
      {"VolumePath \n", 1, "bad value"},
      {"QuickyPath\r\n", 1, "bad value"},
      // Blank lines, lines of spaces and comments still count.
      {"\n   \n# LinkPort 379\nQFSFSNr 7\r\nLinkPort 379\r\n", 5, kBadPort},
      // The first fault ends the reading; a later line never counts.
      {"QFSFSNr 300\nLinkPort 379\n", 1, kBadFs},
      {"LinkPort 378\nQFSFSNr 1\nnonsense", 3, "unknown keyword 'nonsense'"},
      {"LinkDevice\n", 1, "bad value"},
      // A device that the device parser refuses says why.
      {"LinkDevice usb\n", 1, "LinkDevice: " + kUnknownDevice},
      {"LinkDevice LPT\n", 1, "LinkDevice: " + kUnknownDevice},
      {"LinkDevice lpt extra\n", 1, "LinkDevice: " + kUnknownDevice},
      {"LinkDevice tcp:127.0.0.1\n", 1, "LinkDevice: no port named"},
      {"LinkDevice tcp::5050\n", 1, "LinkDevice: no valid host named"},
      {"LinkDevice tcp:localhost:\n", 1, "LinkDevice: " + kBadTcpPort},
      {"LinkDevice tcp:localhost:65536\n", 1, "LinkDevice: " + kBadTcpPort},
      {"LinkDevice tcp:localhost:-1\n", 1, "LinkDevice: " + kBadTcpPort},
      {"LinkDevice tcp:localhost:50x\n", 1, "LinkDevice: " + kBadTcpPort},
      {"LinkDevice tcp:::1:5050\n", 1, "LinkDevice: no valid host named"},
      {"LinkDevice tcp:[]:5050\n", 1, "LinkDevice: no valid host named"},
      {"LinkDevice tcp:local host:5050\n", 1, "LinkDevice: no valid host named"},
      {"LinkDevice ppdev:\n", 1, "LinkDevice: no device named"},
      {"LinkDevice serial:\n", 1, "LinkDevice: no device named"},
      {"LinkDevice serial::9600\n", 1, "LinkDevice: no device named"},
      {"LinkDevice serial:/dev/ttyS0:12345\n", 1, "LinkDevice: unsupported baud rate 12345"},
      {"LinkDevice serial:/dev/ttyS0:\n", 1, "LinkDevice: the device name ends in a colon"},
      // A keyword in the wrong letter case is unknown, and named with the one it resembles.
      {"Linkdevice tcp:127.0.0.1:5050\n", 1,
       "unknown keyword 'Linkdevice'; did you mean 'LinkDevice'?"},
      {"QFSFSNR 92\n", 1, "unknown keyword 'QFSFSNR'; did you mean 'QFSFSNr'?"},
      {"logrequests on\n", 1, "unknown keyword 'logrequests'; did you mean 'LogRequests'?"},
      {"LinkTimeout 0\n", 1, kBadTimeout},
      {"LinkTimeout 3601\n", 1, kBadTimeout},
      {"LinkTimeout x\n", 1, "bad value"},
      {"LinkTimeout 5 s\n", 1, "trailing characters"},
      {"MmbFile\n", 1, "bad value"},
      {"MmbFile games.ssd\n", 1, "MmbFile: the path of an MMB file ends in .mmb"},
      // The web console's address is a tcp device's HOST:PORT; any but loopback needs a token,
      // which may come on any line, and is never repeated.
      {"WebConsole\n", 1, "bad value"},
      {"WebToken \n", 1, "bad value"},
      {"WebConsole 127.0.0.1\n", 1, "WebConsole: no port named"},
      {"WebConsole 127.0.0.1:99999\n", 1, "WebConsole: " + kBadTcpPort},
      {"WebConsole 0.0.0.0:5080\n", 1,
       "WebConsole: an address other than loopback needs a WebToken line"},
      {"QFSFSNr 9\nWebConsole [::]:5080\n", 2,
       "WebConsole: an address other than loopback needs a WebToken line"},
      {"WebConsole bbc-server.home:5080\n", 1,
       "WebConsole: an address other than loopback needs a WebToken "
       "line"},
      {"webconsole 127.0.0.1:5080\n", 1,
       "unknown keyword 'webconsole'; did you mean 'WebConsole'?"},
      // No value is repeated, not even one run into its keyword or on a line of its own.
      {"WebToken=MyS3cretT0ken\n", 1, "unknown keyword: a space must follow 'WebToken'"},
      {"webtoken:MyS3cretT0ken\n", 1, "unknown keyword: a space must follow 'WebToken'"},
      {"WebTokenMySecretToken\n", 1, "unknown keyword: a space must follow 'WebToken'"},
      {"MyS3cretT0ken\n", 1, kUnshownKeyword},
      {"MySecretLongToken\n", 1, kUnshownKeyword},
      // A proxy's origin is a scheme, a host and a port, as a browser sends it.
      {"WebOrigin\n", 1, kBadOrigin},
      {"WebOrigin bbc.example.org\n", 1, kBadOrigin},
      {"WebOrigin ftp://bbc.example.org\n", 1, kBadOrigin},
      {"WebOrigin https://bbc.example.org/console\n", 1, kBadOrigin},
      {"WebOrigin https://user@bbc.example.org\n", 1, kBadOrigin},
      {"WebOrigin https://bbc.example.org:99999\n", 1, kBadOrigin},
  };
  for (const Case& c : cases) {
    ProgramDir dir(c.file);
    ProgramResult result = dir.run({"-x"});
    EXPECT_EQ(result.exitCode, 1) << c.file;
    // Compares the whole error output, so a second message after the first fault fails the case as
    // well.
    EXPECT_EQ(result.err, lineError(c.line, c.text)) << c.file;
    // The banner alone shows that the program ended before it printed any settings.
    EXPECT_EQ(result.out, kBanner) << c.file;
  }
}

TEST(Configuration, AFileThatCannotBeReadIsFatal) {
  ProgramDir missing(nullptr);
  // A directory in the file's place is a case of its own: on Linux it can be opened for reading
  // and only the read fails, so a check of the open alone would not notice it.
  ProgramDir directory(nullptr);
  std::filesystem::create_directory(directory.path() + "/oxbel.cnf");
  // Goes through addresses because an initializer list copies its elements; both objects stay
  // alive until the test ends.
  for (const ProgramDir* dir : {&missing, &directory}) {
    ProgramResult result = dir->run({"-x"});
    EXPECT_EQ(result.exitCode, 1);
    // No line is named, since none was read. An empty file is different: it is accepted and leaves
    // every default, as the first case of the next test shows.
    EXPECT_EQ(result.err, "Oxbel: fatal error: cannot open file 'oxbel.cnf'\n\n");
    EXPECT_EQ(result.out, kBanner);
  }
}

TEST(Configuration, SettingsReplaceTheirDefaults) {
  struct Case {
    const char* file;
    std::string settings;
  };
  // The arguments of settingsLines are the number, the port, the default volume, the volumes path,
  // the quicky path and the device; those left out stand for the defaults, so earlier ones must be
  // repeated to reach a later one. A repeated keyword takes its last value: 5 then 6 gives 6. Tabs
  // around a number are skipped, but in a path they belong to the value and are shown as \x09. A
  // carriage return is dropped at the end of a line and kept inside it, shown as \x0D.
  const std::vector<Case> cases = {
      {"", settingsLines()},
      {"LinkPort 3bc\nQFSFSNr 255\n", settingsLines("255", "0x3BC")},
      {"LinkPort 3BC\n", settingsLines("92", "0x3BC")},
      {"LinkPort 278\nQFSFSNr 1\n", settingsLines("1", "0x278")},
      {"LinkPort 0x378\n", settingsLines()},
      {"LinkPort +278\n", settingsLines("92", "0x278")},
      {"QFSFSNr 5\nQFSFSNr 6\nLinkPort 278\nLinkPort 378\n", settingsLines("6")},
      {"  \t QFSFSNr\t7 \t\n", settingsLines("7")},
      {"QFSFSNr 007\n", settingsLines("7")},
      {"# LinkPort 379\n   # anything\n\n     \n#\nQFSFSNr 8", settingsLines("8")},
      {"VolumePath   d:\\my vols   \n", settingsLines("92", "0x378", "OxBoot", "d:\\my vols")},
      {"VolumePath \tvols\t \n", settingsLines("92", "0x378", "OxBoot", "\\x09vols\\x09")},
      {"DefaultVolume # not a comment\n", settingsLines("92", "0x378", "# not a comment")},
      {"DefaultVolume Games\r\nQuickyPath /srv/q\r\n",
       settingsLines("92", "0x378", "Games", "volumes", "/srv/q")},
      {"QuickyPath q\rx\n", settingsLines("92", "0x378", "OxBoot", "volumes", "q\\x0Dx")},
      {"LinkDevice lpt\nLinkTimeout 1\n", settingsLines()},
      {"LinkTimeout 3600\n", settingsLines()},
      {"MmbFile /srv/games.mmb\nMmbFile my discs.MMB\n", settingsLines()},
      // With -x nothing is served, the web console neither; its lines are read all the same.
      {"WebConsole 127.0.0.1:5080\n", settingsLines()},
      {"WebConsole localhost:5080\n", settingsLines()},
      {"WebConsole [::1]:5080\n", settingsLines()},
      {"WebToken s3cret-of-sixteen\nWebConsole 0.0.0.0:5080\n", settingsLines()},
      {"WebOrigin https://bbc.example.org/\nWebOrigin http://[::1]:8080\n", settingsLines()},
  };
  for (const Case& c : cases) {
    ProgramDir dir(c.file);
    ProgramResult result = dir.run({"-x"});
    // The volumes may not exist for every case: only the settings are looked at here. A start
    // that found them missing said so and ends with status 1.
    EXPECT_EQ(result.exitCode, result.err.empty() ? 0 : 1) << c.file;
    // Compares only the start of the output, up to the line end after the settings, because what
    // follows depends on whether the volumes were found. Output that is too short gives a shorter
    // substring and fails the comparison without throwing.
    EXPECT_EQ(result.out.substr(0, kBanner.size() + c.settings.size() + 1),
              kBanner + c.settings + "\n")
        << c.file;
  }
}

// Covers the limits, ports 0 and 65535 and rates 50 and 4000000, and device paths that contain
// colons. In the by-path name the text after the last colon is 1.0-port0, which is no number and
// so stays part of the path; with :9600 added, that last part is the rate.
TEST(Configuration, LinkDevicesThatAreAccepted) {
  // With -x no device is opened; the settings show that none is.
  for (const char* device :
       {"tcp:127.0.0.1:5050", "tcp:[::1]:0", "tcp:localhost:65535", "tcp:example.org:0",
        "ppdev:/dev/parport0", "serial:/dev/ttyUSB0", "serial:/dev/ttyUSB0:115200",
        "serial:/dev/ttyS1:50", "serial:/dev/ttyS1:4000000",
        "serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
        "serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:9600"}) {
    // The extra spaces before and after the device must not become part of it. The temporary
    // string behind c_str() lives until the end of this declaration, which covers the
    // constructor's use of it.
    ProgramDir dir(("LinkDevice   " + std::string(device) + "  \n").c_str());
    ProgramResult result = dir.run({"-x"});
    EXPECT_EQ(result.exitCode, 0) << device;
    EXPECT_EQ(result.err, "") << device;
    // The whole output is compared here, down to the exit line. The device is shown as none
    // although the file names one.
    EXPECT_EQ(result.out, kBanner +
                              settingsLines("92", "0x378", "OxBoot", "volumes", "quicky", "none") +
                              "\n" + "Exiting ...\n\n")
        << device;
  }
}

}  // namespace
}  // namespace oxbel::test
