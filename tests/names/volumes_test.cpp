/*
 * Checks volume mounting from inside the server as well as over the link. Besides comparing reply
 * frames, the tests read the state that a mount sets, such as the volume name, drive mask, boot
 * options and name scheme, and ask for host paths without saving files. Most use the server a Rig
 * starts; those about name schemes and sweeping build a recording subclass on a link of their own.
 * Directories and settings are prepared before the start or before the selectVolume that reads
 * them, since state is taken from disk when a volume is mounted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/Diagnostics.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

// A text reply as it crosses the link: sync, type 1, two-byte length, the text.
Bytes textFrame(const std::string& text) {
  // Six header bytes precede the text and are not counted in the length field. The 28 characters
  // of "Current volume is 'OxBoot'\r\n" give 0x1C and 0x00 in bytes 4 and 5.
  Bytes frame(6 + text.size());
  frame[0] = frame[1] = 0xAA;
  frame[2] = 0x55;
  frame[3] = 0x01;
  frame[4] = static_cast<uint8_t>(text.size());
  frame[5] = static_cast<uint8_t>(text.size() >> 8);
  std::copy(text.begin(), text.end(), frame.begin() + 6);
  return frame;
}

// This frame carries no length, since type 0x81 is followed by a single value.
Bytes byteFrame(uint8_t value) { return {0xAA, 0xAA, 0x55, 0x81, value}; }

// Joins the text frame and the byte frame that *VOL sends in that order, so one comparison covers
// both and any stray byte between them.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the full expected console text, wrapped at 80 columns and with its newline, for an exact
// match with captured stderr.
std::string consoleError(const std::string& text) {
  return wrapText("Oxbel: ", "error: " + text + "\n", 80);
}

TEST(Vol, ShowsAndChangesTheCurrentVolume) {
  Rig rig;
  rig.makeVolume("GAMES");
  rig.makeVolume("GALAXY");
  // Lacks drive 2, so selecting it must be refused.
  rig.makeVolume("Broken", "01");
  rig.startSession();
  Server& server = rig.server();

  EXPECT_EQ(rig.rawExchange(req::vol("\r")),
            concat(textFrame("Current volume is 'OxBoot'\r\n"), byteFrame(0)));

  // The volume as the host spells it.
  EXPECT_EQ(rig.rawExchange(req::vol("games\r")),
            concat(textFrame("Volume changed to 'GAMES'\r\n"), byteFrame(1)));
  // The request said "games"; the stored name takes the directory's spelling.
  EXPECT_EQ(server.currentVolumeName, "GAMES");
  // A wildcard takes the first match in bytewise order.
  EXPECT_EQ(rig.rawExchange(req::vol("G*\r")),
            concat(textFrame("Volume changed to 'GALAXY'\r\n"), byteFrame(1)));
  EXPECT_EQ(rig.rawExchange(req::vol("_\r")),
            concat(textFrame("Volume changed to '_'\r\n"), byteFrame(1)));
  // Resolving a path is enough to show that drive 0 now belongs to "_"; no file has to be saved.
  EXPECT_EQ(server.hostPathOf(":0.$.A"), rig.drive("_", 0) + "/_doA");

  // A rejected name, missing or without drive 2, changes nothing.
  writeFile(rig.volumesDir() + "/GAMES/BootOpt", Bytes{1, 1, 1, 1, 1, 1, 1, 1});
  // Adds a drive to GAMES while another volume is current. The next *VOL then reads the new
  // directory and the BootOpt file just written.
  rig.makeVolume("GAMES", "5");
  rig.exchange(req::vol("GAMES"));
  uint32_t mask = server.driveMask;
  // Bit n stands for drive n, so drives 0, 2 and 5 give 1 + 4 + 32 = 37.
  EXPECT_EQ(mask, 0b100101u);
  for (const char* name : {"nothing", "Broken"}) {
    EXPECT_EQ(rig.rawExchange(req::vol(name)),
              concat(textFrame(std::string("Volume '") + name + "' missing or invalid\r\n"),
                     byteFrame(0)));
    // Name, mask and boot options are each compared after every refusal, so a mount that fails
    // halfway and has already replaced one of them is caught.
    EXPECT_EQ(server.currentVolumeName, "GAMES");
    EXPECT_EQ(server.driveMask, mask);
    EXPECT_EQ(server.bootOptions[7], 1);
  }
}

// Covers the three forms of the reply: everything, a pattern with matches, and a pattern with
// none. The dot name must be absent and the order is bytewise, so "b" follows "OxBoot".
TEST(Vols, ListsTheVolumesDirectory) {
  Rig rig;
  for (const char* name : {"b", "A", ".hidden"})
    std::filesystem::create_directories(rig.volumesDir() + "/" + name);
  rig.startSession();
  EXPECT_EQ(rig.rawExchange(req::vols("\r")),
            textFrame("\r\nAvailable volumes are :\r\n\r\nA\r\nOxBoot\r\nb\r\n\r\n"));
  EXPECT_EQ(rig.rawExchange(req::vols(" o* ")),
            textFrame("\r\nMatching volumes are :\r\n\r\nOxBoot\r\n\r\n"));
  EXPECT_EQ(rig.rawExchange(req::vols("_")), textFrame("No matching volumes\r\n"));
}

TEST(Drives, AbsentDrivesAreServedFromZeroAndTwo) {
  Rig rig;
  rig.makeVolume("Three", "023");
  rig.startSession();
  Server& server = rig.server();
  ASSERT_TRUE(server.selectVolume("Three"));
  // The character at position d names the directory for drive d. A drive without its own directory
  // goes to 2 when bit 1 of its number is set, else to 0: drive 5 is 101 in binary and gives 0,
  // drive 6 is 110 and gives 2.
  const char expected[] = "00230022";
  for (int d = 0; d <= 7; ++d)
    EXPECT_EQ(server.drivePath(d), rig.volumesDir() + "/Three/" + expected[d]) << d;
  // Numbers outside 0 to 7 give drive 0. Since -1 has bit 1 set, the rule for absent drives alone
  // would have sent it to 2.
  EXPECT_EQ(server.drivePath(8), rig.volumesDir() + "/Three/0");
  EXPECT_EQ(server.drivePath(-1), rig.volumesDir() + "/Three/0");
  // Only single digits 0 to 7 are drive directories.
  rig.makeVolume("Odd", "02");
  for (const char* other : {"8", "11", "x"})
    std::filesystem::create_directories(rig.volumesDir() + "/Odd/" + other);
  writeFile(rig.volumesDir() + "/Odd/1", "a file, not a drive");
  ASSERT_TRUE(server.selectVolume("Odd"));
  // Bits 0 and 2 alone. The directories 8, 11 and x add no bits, and neither does the plain file
  // named 1.
  EXPECT_EQ(server.driveMask, 0b101u);
}

TEST(BootOpt, EightBytesOrAllThree) {
  struct Case {
    const char* file;
    Bytes content;
    Bytes options;
  };
  // The lengths 7, 8, 9 and 0 surround the eight-byte limit. A short or missing file gives 3 for
  // all drives rather than a mix of read and default values, and a ninth byte is ignored.
  const Case cases[] = {
      {"BootOpt", {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 0, 1, 2, 3}},
      {"BootOpt", {0, 1, 2, 3, 0, 1, 2}, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"BootOpt", {2, 2, 2, 2, 2, 2, 2, 1, 0}, {2, 2, 2, 2, 2, 2, 2, 1}},
      {"BootOpt", {}, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"bootopt", {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 0}},
      {nullptr, {}, {3, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.file) writeFile(rig.volumesDir() + "/OxBoot/" + c.file, c.content);
    rig.startSession();
    Server& server = rig.server();
    // Copies the eight-element array into a Bytes so that the comparison is by value and a failure
    // prints the contents.
    EXPECT_EQ(Bytes(server.bootOptions, server.bootOptions + 8), c.options)
        << (c.file ? c.file : "none") << " of " << c.content.size() << " bytes";
    // Request 254 answers with the option of the drive it makes current.
    EXPECT_EQ(describe(rig.exchange(req::restoreSession(7, '$', 0, '$'))), byteOf(c.options[7]));
  }
}

// MyServer recording the drive directories whose temporaries it was asked to remove.
class TwoSchemeServer : public MyServer {
 public:
  using MyServer::MyServer;
  // The directory is noted first and then handed to the base class, so the real removal still
  // takes place and the list keeps the order of the calls.
  void removeStaleTemporaries(const std::string& dir) override {
    swept.push_back(dir);
    MyServer::removeStaleTemporaries(dir);
  }
  std::vector<std::string> swept;
};

// Owns a separate server because the rig's own is not the recording subclass; the rig supplies the
// directories and settings. Members are destroyed in reverse order, so the server goes before the
// link it uses, and the link before its stream.
struct TwoSchemeRig {
  Rig rig;
  MemoryStream stream;
  StreamLink link{stream};
  std::unique_ptr<TwoSchemeServer> server;

  // Schemes 0 and 1 selectable: a volume's FnTrans is read.
  bool start() {
    // Must precede the construction of the server, which is given these settings.
    rig.settings.lowestScheme = 0;
    server = std::make_unique<TwoSchemeServer>(rig.settings, link);
    return server->start();
  }
};

TEST(FnTrans, TheVolumeChoosesItsSchemeWithinTheHostOptions) {
  TwoSchemeRig two;
  Rig& rig = two.rig;
  rig.makeVolume("Old");
  writeFile(rig.volumesDir() + "/Old/FnTrans", Bytes{0});
  rig.makeVolume("Lower");
  writeFile(rig.volumesDir() + "/Lower/fntrans", Bytes{0});
  rig.makeVolume("Empty");
  writeFile(rig.volumesDir() + "/Empty/FnTrans", Bytes{});
  rig.makeVolume("Odd");
  writeFile(rig.volumesDir() + "/Odd/FnTrans", Bytes{5});
  ASSERT_TRUE(two.start());
  Server& server = *two.server;
  // OxBoot was mounted by start and has no FnTrans, so this is the value a volume gets when it
  // makes no choice.
  EXPECT_EQ(server.fnTrans, 1) << "no FnTrans file: the default";

  for (const char* name : {"Old", "Lower"}) {
    ASSERT_TRUE(server.selectVolume(name));
    EXPECT_EQ(server.fnTrans, 0) << name;
    // Scheme 0 turns "$" into "[" and drops the dot after the directory letter, so $.A becomes
    // "[A".
    EXPECT_EQ(server.hostPathOf(":0.$.A"), rig.volumesDir() + "/" + name + "/0/[A");
  }
  ASSERT_TRUE(server.selectVolume("Empty"));
  EXPECT_EQ(server.fnTrans, 1);
  EXPECT_EQ(server.hostPathOf(":0.$.A"), rig.volumesDir() + "/Empty/0/_doA");

  // A scheme the host does not allow: the default, and the operator is told which volume.
  ASSERT_TRUE(server.selectVolume("Old"));
  // Capturing starts right before the mount, because the message is printed while Odd is being
  // selected.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(server.selectVolume("Odd"));
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(server.fnTrans, 1);
  EXPECT_EQ(server.hostPathOf(":0.$.A"), rig.volumesDir() + "/Odd/0/_doA");
  EXPECT_EQ(console, consoleError("Volume 'Odd' has the unsupported FnTrans scheme 5; it is "
                                  "served with scheme 1"));
}

// The rig's lowestScheme is unchanged here, so the 0 in the file must have no effect on the scheme
// or on the paths.
TEST(FnTrans, IsNotReadWhenTheHostAllowsOneScheme) {
  Rig rig;
  writeFile(rig.volumesDir() + "/OxBoot/FnTrans", Bytes{0});
  rig.startSession();
  EXPECT_EQ(rig.server().fnTrans, 1);
  EXPECT_EQ(rig.server().hostPathOf(":0.$.A"), rig.drive("OxBoot", 0) + "/_doA");
}

// Comparing whole vectors checks the order as well: the volume directory first, then its existing
// drives from low to high. A drive served from another's directory adds no entry, so nothing is
// swept twice.
TEST(Mount, TemporariesAreSweptInAVolumeMadeCurrentAndItsDrives) {
  TwoSchemeRig two;
  Rig& rig = two.rig;
  rig.makeVolume("Many", "0257");
  ASSERT_TRUE(two.start());
  // The start-up checks do not sweep; mounting the default volume does.
  EXPECT_EQ(two.server->swept,
            (std::vector<std::string>{rig.volumesDir() + "/OxBoot", rig.drive("OxBoot", 0),
                                      rig.drive("OxBoot", 2)}));
  // Drops the start-up entries so that the next comparison sees one mount alone.
  two.server->swept.clear();
  ASSERT_TRUE(two.server->selectVolume("many"));
  EXPECT_EQ(
      two.server->swept,
      (std::vector<std::string>{rig.volumesDir() + "/Many", rig.drive("Many", 0),
                                rig.drive("Many", 2), rig.drive("Many", 5), rig.drive("Many", 7)}));
  two.server->swept.clear();
  // This call succeeds and the next one fails, yet neither may sweep. The list was cleared just
  // before, so a single entry from either would show.
  EXPECT_TRUE(two.server->mountVolume("_", true));
  EXPECT_FALSE(two.server->selectVolume("none"));
  EXPECT_TRUE(two.server->swept.empty());
}

// Every case breaks one rig before starting it and expects both a false result and exactly one
// console message.
TEST(StartUp, TheQuickyIsCheckedBeforeTheDefaultVolume) {
  struct Case {
    const char* what;
    void (*prepare)(Rig& rig);
    std::string (*message)(Rig& rig);
  };
  // With the quicky and the default both missing, only the quicky is reported, which fixes the
  // order of the checks. The later cases break one thing each, including a volume that exists but
  // lacks a required drive.
  const Case cases[] = {
      {"no quicky, no default",
       [](Rig& rig) {
         std::filesystem::remove_all(rig.settings.quickyPath);
         rig.settings.defaultVolumeName = "Missing";
       },
       [](Rig& rig) {
         return "Quicky volume at '" + rig.settings.quickyPath + "/_' absent or invalid";
       }},
      {"quicky without drive 2", [](Rig& rig) { std::filesystem::remove_all(rig.drive("_", 2)); },
       [](Rig& rig) {
         return "Quicky volume at '" + rig.settings.quickyPath + "/_' absent or invalid";
       }},
      {"no default", [](Rig& rig) { rig.settings.defaultVolumeName = "Missing"; },
       [](Rig& rig) {
         return "Default volume at '" + rig.volumesDir() + "/Missing' absent or invalid";
       }},
      {"default without drive 0",
       [](Rig& rig) { std::filesystem::remove_all(rig.drive("OxBoot", 0)); },
       [](Rig& rig) {
         return "Default volume at '" + rig.volumesDir() + "/OxBoot' absent or invalid";
       }},
  };
  for (const Case& c : cases) {
    // The prepare functions delete directories and change settings, so a rig cannot serve two
    // cases.
    Rig rig;
    c.prepare(rig);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.start()) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), consoleError(c.message(rig))) << c.what;
  }
  // The default volume is found as the host spells it.
  Rig rig;
  // Differs from the directory in letter case; the start must succeed and record "OxBoot".
  rig.settings.defaultVolumeName = "oxboot";
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(rig.server().currentVolumeName, "OxBoot");
}

}  // namespace
}  // namespace oxbel::test
