/*
 * Runs the server through its link and judges volume mounting by what comes back and by what
 * appears on the host disk, without looking at server fields. Each test prepares volume
 * directories and settings on a Rig, starts it, sends requests, then compares reply bytes,
 * described replies or host file names. Anything meant to affect start-up must be in place before
 * the rig starts, because starting mounts the default volume. A later change to a volume is put in
 * place before the *VOL that mounts it. Saving a small file is the usual probe for which directory
 * or name scheme is in force.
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
  // The length counts the text alone, not the six header bytes. "No matching volumes\r\n" has 21
  // characters, so the frame is 27 bytes long and bytes 4 and 5 hold 0x15 and 0x00.
  Bytes frame(6 + text.size());
  frame[0] = frame[1] = 0xAA;
  frame[2] = 0x55;
  frame[3] = 0x01;
  // Low byte first. The casts keep eight bits each, so a text must stay below 65536 characters to
  // be described correctly.
  frame[4] = static_cast<uint8_t>(text.size());
  frame[5] = static_cast<uint8_t>(text.size() >> 8);
  std::copy(text.begin(), text.end(), frame.begin() + 6);
  return frame;
}

// A one-byte reply has type 0x81 and no length field, so its frame has a fixed five bytes.
Bytes byteFrame(uint8_t value) { return {0xAA, 0xAA, 0x55, 0x81, value}; }

// The first argument is taken by value and extended, which leaves the caller's frame unchanged.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The newline is part of the wrapped text. Tests compare this with everything captured from
// stderr, so one extra line of output makes them fail.
std::string consoleError(const std::string& text) {
  return wrapText("Oxbel: ", "error: " + text + "\n", 80);
}

// Saves one byte as spec through a request; true when the save succeeded.
bool saveByte(Rig& rig, const std::string& spec) {
  // The byte reply comes last, after the reply with the file's details, so just the end of the
  // joined description is compared.
  return describe(rig.exchange(req::osfileSave(spec, 0, 0, bytesOf("x")))).ends_with("byte 1");
}

std::string currentVolume(Rig& rig) {
  // A bare carriage return asks for the name without changing the volume. With no reply the result
  // is an empty string, which fails the caller's comparison instead of indexing an empty vector.
  std::vector<Reply> replies = rig.exchange(req::vol("\r"));
  return replies.empty() ? std::string() : replies[0].text();
}

TEST(Vol, ShowsAndChangesTheCurrentVolume) {
  Rig rig;
  rig.makeVolume("GAMES");
  rig.makeVolume("GALAXY");
  // Drives 0 and 1 exist but drive 2 does not, which makes this volume unfit to mount.
  rig.makeVolume("Broken", "01");
  rig.startSession();

  EXPECT_EQ(rig.rawExchange(req::vol("\r")),
            concat(textFrame("Current volume is 'OxBoot'\r\n"), byteFrame(0)));

  // The volume as the host spells it.
  EXPECT_EQ(rig.rawExchange(req::vol("games\r")),
            concat(textFrame("Volume changed to 'GAMES'\r\n"), byteFrame(1)));
  EXPECT_EQ(currentVolume(rig), "Current volume is 'GAMES'\r\n");
  // A wildcard takes the first match in bytewise order.
  EXPECT_EQ(rig.rawExchange(req::vol("G*\r")),
            concat(textFrame("Volume changed to 'GALAXY'\r\n"), byteFrame(1)));
  EXPECT_EQ(rig.rawExchange(req::vol("_\r")),
            concat(textFrame("Volume changed to '_'\r\n"), byteFrame(1)));
  // The reply text alone would not prove the mount, so a save shows that drive 0 now leads into
  // the "_" volume.
  ASSERT_TRUE(saveByte(rig, ":0.$.A"));
  EXPECT_TRUE(exists(rig.drive("_", 0) + "/_doA"));

  // A rejected name, missing or without drive 2, changes nothing.
  writeFile(rig.volumesDir() + "/GAMES/BootOpt", Bytes{1, 1, 1, 1, 1, 1, 1, 1});
  // Adds drive 5 to the existing volume. "_" is current at this point, so the *VOL below mounts
  // GAMES afresh and picks up both the new drive and BootOpt.
  rig.makeVolume("GAMES", "5");
  rig.exchange(req::vol("GAMES"));
  for (const char* name : {"nothing", "Broken"}) {
    EXPECT_EQ(rig.rawExchange(req::vol(name)),
              concat(textFrame(std::string("Volume '") + name + "' missing or invalid\r\n"),
                     byteFrame(0)));
    EXPECT_EQ(currentVolume(rig), "Current volume is 'GAMES'\r\n");
    // Drive 7 still answers 1 from GAMES's BootOpt. Had the failed mount reset the options, the
    // answer would be the default 3.
    EXPECT_EQ(describe(rig.exchange(req::restoreSession(7, '$', 0, '$'))), byteOf(1));
  }
  // Drive 5 has a directory of its own.
  ASSERT_TRUE(saveByte(rig, ":5.$.FIVE"));
  EXPECT_TRUE(exists(rig.drive("GAMES", 5) + "/_doFIVE"));
}

// The expected order is bytewise, with capitals before small letters: A, OxBoot, b. Names starting
// with a dot are left out. The pattern " o* " shows that outer spaces are dropped and letter case
// is ignored, and "_" is not found because that volume lies under quickyPath.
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
  rig.exchange(req::vol("Three"));
  // Indexed by drive number, giving the directory that serves it. Drives 0, 2 and 3 serve
  // themselves; of the others, 1, 4 and 5 go to 0, while 6 and 7 go to 2.
  const char expected[] = "00230022";
  for (int d = 0; d <= 7; ++d) {
    // Several drives share a directory, so each save uses its own name. Otherwise the file from
    // drive 0 would satisfy the check for drive 1.
    const std::string name = "D" + std::to_string(d);
    ASSERT_TRUE(saveByte(rig, ":" + std::to_string(d) + ".$." + name)) << d;
    EXPECT_TRUE(exists(rig.volumesDir() + "/Three/" + expected[d] + "/_do" + name)) << d;
  }
  // Only single digits 0 to 7 are drive directories.
  rig.makeVolume("Odd", "02");
  for (const char* other : {"8", "11", "x"})
    std::filesystem::create_directories(rig.volumesDir() + "/Odd/" + other);
  // A plain file named 1 must not count as drive 1, so the save below has to land in directory 0.
  writeFile(rig.volumesDir() + "/Odd/1", "a file, not a drive");
  rig.exchange(req::vol("Odd"));
  ASSERT_TRUE(saveByte(rig, ":1.$.ONE"));
  EXPECT_TRUE(exists(rig.volumesDir() + "/Odd/0/_doONE"));
}

TEST(BootOpt, EightBytesOrAllThree) {
  struct Case {
    const char* file;
    Bytes content;
    Bytes options;
  };
  // Seven bytes are too few, so every drive gets 3; of nine bytes the first eight count. The
  // lower-case file name must be found too, and a null name means that no file is written.
  const Case cases[] = {
      {"BootOpt", {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 0, 1, 2, 3}},
      {"BootOpt", {0, 1, 2, 3, 0, 1, 2}, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"BootOpt", {2, 2, 2, 2, 2, 2, 2, 1, 0}, {2, 2, 2, 2, 2, 2, 2, 1}},
      {"BootOpt", {}, {3, 3, 3, 3, 3, 3, 3, 3}},
      {"bootopt", {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 0}},
      {nullptr, {}, {3, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    // A new rig for each case keeps an earlier option file from leaking in. The file is written
    // before startSession, which mounts OxBoot and reads it.
    Rig rig;
    if (c.file) writeFile(rig.volumesDir() + "/OxBoot/" + c.file, c.content);
    rig.startSession();
    // Request 254 answers with the option of the drive it makes current.
    for (uint8_t d = 0; d < 8; ++d)
      EXPECT_EQ(describe(rig.exchange(req::restoreSession(d, '$', 0, '$'))), byteOf(c.options[d]))
          << (c.file ? c.file : "none") << " of " << c.content.size() << " bytes, drive " << int(d);
  }
}

// Schemes 0 and 1 selectable: a volume's FnTrans is read.
struct TwoSchemeRig {
  // The setting has to change before the session starts. The rig member is already built when this
  // body runs.
  TwoSchemeRig() { rig.settings.lowestScheme = 0; }
  Rig rig;
  // The host name a save of $.A gets in drive 0 of volume, after *VOL volume.
  std::string hostNameOfA(const std::string& volume) {
    rig.exchange(req::vol(volume));
    // The bracketed results match no expected host name, so a failed save or an empty directory
    // shows up in the test's message.
    if (!saveByte(rig, ":0.$.A")) return "(not saved)";
    // A save also leaves a ".lea" file beside the data file, so that name is skipped.
    for (const std::string& name : namesIn(rig.volumesDir() + "/" + volume + "/0"))
      if (!name.ends_with(".lea")) return name;
    return "(none)";
  }
};

// FnTrans holds the scheme number in one byte. Under scheme 0 "$" becomes "[" and the dot after
// the directory letter is dropped, so $.A is stored as "[A"; scheme 1 stores it as "_doA". An
// empty file counts as no choice.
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
  rig.startSession();
  EXPECT_EQ(two.hostNameOfA("OxBoot"), "_doA") << "no FnTrans file: the default";
  for (const char* name : {"Old", "Lower"}) EXPECT_EQ(two.hostNameOfA(name), "[A") << name;
  EXPECT_EQ(two.hostNameOfA("Empty"), "_doA");

  // A scheme the host does not allow: the default, and the operator is told which volume.
  testing::internal::CaptureStderr();
  rig.exchange(req::vol("Odd"));
  // The capture ends before hostNameOfA mounts Odd a second time, so nothing printed by that mount
  // can enter the compared text.
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(two.hostNameOfA("Odd"), "_doA");
  EXPECT_EQ(console, consoleError("Volume 'Odd' has the unsupported FnTrans scheme 5; it is "
                                  "served with scheme 1"));
}

TEST(FnTrans, IsNotReadWhenTheHostAllowsOneScheme) {
  Rig rig;
  // The file asks for scheme 0, but lowestScheme is left as the rig sets it, so the save below
  // must still get its scheme 1 name.
  writeFile(rig.volumesDir() + "/OxBoot/FnTrans", Bytes{0});
  rig.startSession();
  ASSERT_TRUE(saveByte(rig, ":0.$.A"));
  EXPECT_TRUE(exists(rig.drive("OxBoot", 0) + "/_doA"));
}

// Temporaries that interrupted replacements left are removed from a volume when it is mounted,
// from the volume directory and its drive directories, and only then.
TEST(Mount, TemporariesAreSweptInAVolumeMadeCurrentAndItsDrives) {
  Rig rig;
  rig.makeVolume("Many", "0257");
  const std::string stale = "/.oxbel-tmp-1";
  const std::vector<std::string> many = {rig.volumesDir() + "/Many", rig.drive("Many", 0),
                                         rig.drive("Many", 2), rig.drive("Many", 5),
                                         rig.drive("Many", 7)};
  // The order matters to the check after start-up: entries 0 to 2 belong to OxBoot, entries 3 and
  // 4 to the "_" volume.
  const std::vector<std::string> others = {rig.volumesDir() + "/OxBoot", rig.drive("OxBoot", 0),
                                           rig.drive("OxBoot", 2), rig.settings.quickyPath + "/_",
                                           rig.drive("_", 0)};
  for (const auto* dirs : {&many, &others})
    for (const std::string& dir : *dirs) writeFile(dir + stale, "half");
  // The start-up checks do not sweep; mounting the default volume does.
  rig.startSession();
  // OxBoot's three files must be gone and the two under "_" must remain, since that volume was
  // checked at start-up but not mounted.
  for (size_t i = 0; i < others.size(); ++i)
    EXPECT_EQ(exists(others[i] + stale), i >= 3) << others[i];
  for (const std::string& dir : many) EXPECT_TRUE(exists(dir + stale)) << dir;
  // A *VOL that finds no volume must leave the files of Many alone.
  rig.exchange(req::vol("none"));
  for (const std::string& dir : many) EXPECT_TRUE(exists(dir + stale)) << dir;
  rig.exchange(req::vol("many"));
  for (const std::string& dir : many) EXPECT_FALSE(exists(dir + stale)) << dir;
}

// Each case damages a fresh rig, expects start to fail, and compares the whole console output with
// one message.
TEST(StartUp, TheQuickyIsCheckedBeforeTheDefaultVolume) {
  // The message is a function of the rig because its paths are known only once that rig exists.
  // Lambdas without captures convert to these plain function pointers.
  struct Case {
    const char* what;
    void (*prepare)(Rig& rig);
    std::string (*message)(Rig& rig);
  };
  // In the first case both volumes are missing, yet one message is expected, the one about the
  // quicky. That is what proves the order of the checks.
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
    Rig rig;
    c.prepare(rig);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.start()) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), consoleError(c.message(rig))) << c.what;
  }
  // The default volume is found as the host spells it.
  Rig rig;
  // The setting differs from the directory name in letter case, and the reply must show the
  // directory's spelling.
  rig.settings.defaultVolumeName = "oxboot";
  rig.startSession();
  EXPECT_EQ(currentVolume(rig), "Current volume is 'OxBoot'\r\n");
}

}  // namespace
}  // namespace oxbel::test
