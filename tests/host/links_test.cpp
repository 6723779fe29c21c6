// Symbolic links inside a drive directory: a file link is served only when it resolves inside
// the volumes directory or the quicky volume, and no write goes through a link to what it
// points at. Links of volumes and drive directories are followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/Replies.h"
#include "tests/support/Requests.h"
#include "tests/support/Rig.h"

namespace oxbel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMissing = "data ad de ad de ad de ad de 00 00 00 00 00 00 00 00 | byte 0";
constexpr const char* kSaved = "data 00 19 00 00 23 80 00 00 03 00 00 00 00 00 00 00 | byte 1";

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    outside = rig.root() + "/outside";
    writeFile(outside + "/secret", "secret");
    writeSidecar(outside + "/secret", 0x1234, 0x5678, 0);
    inside = hostFile(rig, "IN");
    writeFile(inside, "inside");
    writeSidecar(inside, 0x1900, 0x8023, 0);
    writeFile(rig.drive("_", 0) + "/_doQF", "quicky");
    std::string drive = rig.drive("OxBoot", 0);
    fs::create_symlink(outside + "/secret", drive + "/_doOUT");
    fs::create_symlink("../../../outside/secret", drive + "/_doREL");
    fs::create_symlink("../../../outside/secret.lea", drive + "/_doREL.lea");
    fs::create_symlink("_doIN", drive + "/_doGOOD");
    fs::create_symlink(rig.drive("_", 0) + "/_doQF", drive + "/_doQUICK");
    fs::create_symlink("_doNOWHERE", drive + "/_doDANGLE");
    rig.startSession();
  }
  std::string exchange(const std::vector<Bytes>& frames) { return describe(rig.exchange(frames)); }
  std::string load(const std::string& spec) { return exchange(req::osfile(255, spec, {})); }
  std::string save(const std::string& spec, const std::string& data) {
    std::vector<Bytes> frames =
        req::osfile(0, spec, {0x1900, 0x8023, 0, static_cast<uint32_t>(data.size())});
    frames.push_back(bytesOf(data));
    return exchange(frames);
  }
  void expectTargetsWhole() {
    EXPECT_EQ(readFile(outside + "/secret"), bytesOf("secret"));
    EXPECT_EQ(readFile(outside + "/secret.lea"), wordsOf({0x1234, 0x5678, 0}));
    EXPECT_EQ(readFile(inside), bytesOf("inside"));
    EXPECT_EQ(readFile(inside + ".lea"), wordsOf({0x1900, 0x8023, 0}));
    EXPECT_EQ(readFile(rig.drive("_", 0) + "/_doQF"), bytesOf("quicky"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
  }
  bool isLink(const std::string& name) { return fs::is_symlink(hostFile(rig, name)); }

  Rig rig;
  std::string outside;
  std::string inside;
};

TEST_F(LinkTest, ALinkOutOfTheTreeIsAbsentToEveryRead) {
  for (const char* name : {"OUT", "REL", "DANGLE"}) {
    SCOPED_TRACE(name);
    std::string spec = std::string(":0.$.") + name;
    EXPECT_EQ(exchange(req::osfile(5, spec, {})), kMissing);
    EXPECT_EQ(load(spec), kMissing);
    EXPECT_EQ(exchange(req::osfindOpen(0x40, spec)), "byte 0");
    EXPECT_EQ(exchange(req::osfindOpen(0xC0, spec)), "byte 0");
    EXPECT_EQ(exchange({{132}, bytesOf(spec)}), "error 214 Not found");
    EXPECT_EQ(exchange({{129}, bytesOf(spec), bytesOf(":0.$.COPIED")}), "error 214 Not found");
  }
  std::string ex = rig.request({131, 0, '$'}).at(0).text();
  EXPECT_EQ(ex.find("OUT"), std::string::npos) << ex;
  EXPECT_EQ(ex.find("REL"), std::string::npos) << ex;
  EXPECT_EQ(ex.find("DANGLE"), std::string::npos) << ex;
  EXPECT_NE(ex.find("GOOD"), std::string::npos) << ex;
  EXPECT_NE(ex.find("QUICK"), std::string::npos) << ex;
  EXPECT_FALSE(exists(hostFile(rig, "COPIED")));
  expectTargetsWhole();
}

TEST_F(LinkTest, ALinkInsideTheVolumesOrTheQuickyIsServed) {
  // The sidecar belongs to the link's own name.
  EXPECT_EQ(load(":0.$.GOOD"),
            "data ad de ad de ad de ad de 06 00 00 00 00 00 00 00 | byte 1 | "
            "data 69 6e 73 69 64 65");
  EXPECT_EQ(exchange(req::osfindOpen(0x40, ":0.$.QUICK")), "byte 160");
  EXPECT_EQ(exchange({{129}, bytesOf(":0.$.GOOD"), bytesOf(":0.$.COPIED")}), "empty");
  EXPECT_EQ(readFile(hostFile(rig, "COPIED")), bytesOf("inside"));
}

// A write acts on the link itself: a save, a create or a write-back replaces the link with a
// file of its own, a delete removes the link, a rename renames it; what it points at stays.
TEST_F(LinkTest, AWriteReplacesTheLinkAndNeverWhatItPointsAt) {
  EXPECT_EQ(save(":0.$.OUT", "new"), kSaved);
  EXPECT_FALSE(isLink("OUT"));
  EXPECT_EQ(readFile(hostFile(rig, "OUT")), bytesOf("new"));
  EXPECT_EQ(save(":0.$.GOOD", "new"), kSaved);
  EXPECT_EQ(readFile(hostFile(rig, "GOOD")), bytesOf("new"));

  EXPECT_EQ(exchange(req::osfindOpen(0x80, ":0.$.REL")), "byte 160");
  EXPECT_EQ(exchange({{11, 160, 'x'}}), "empty");
  EXPECT_EQ(exchange(req::osfind(0, 160)), "empty");
  EXPECT_EQ(readFile(hostFile(rig, "REL")), bytesOf("x"));

  EXPECT_EQ(exchange(req::osfile(7, ":0.$.DANGLE", {0, 0, 0, 3})),
            "data 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 | byte 1");
  EXPECT_FALSE(isLink("DANGLE"));
  EXPECT_FALSE(exists(hostFile(rig, "NOWHERE")));

  fs::create_symlink("_doIN", hostFile(rig, "UPD"));
  EXPECT_EQ(exchange(req::osfindOpen(0xC0, ":0.$.UPD")), "byte 160");
  EXPECT_EQ(exchange({{11, 160, 'X'}}), "empty");
  EXPECT_EQ(exchange(req::osfind(0, 160)), "empty");
  EXPECT_EQ(readFile(hostFile(rig, "UPD")), bytesOf("Xnside"));

  EXPECT_EQ(exchange({{134}, bytesOf(":0.$.QUICK"), bytesOf(":0.$.MOVED")}), "empty");
  EXPECT_TRUE(isLink("MOVED"));
  EXPECT_EQ(exchange({{128}, bytesOf(":0.$.MOVED"), bytesOf("L")}), "empty");
  EXPECT_FALSE(exists(rig.drive("_", 0) + "/_doQF.lea"));
  fs::create_symlink("_doIN", hostFile(rig, "GONE"));
  EXPECT_EQ(exchange(req::osfile(6, ":0.$.GONE", {})),
            "data ad de ad de ad de ad de 06 00 00 00 00 00 00 00 | byte 1");
  EXPECT_FALSE(exists(hostFile(rig, "GONE")));
  expectTargetsWhole();
}

// The operator's links: a volume and a drive directory may be links to anywhere.
TEST(LinkedVolumeTest, AVolumeAndADriveThatAreLinksAreFollowed) {
  Rig rig;
  std::string elsewhere = rig.root() + "/elsewhere";
  writeFile(elsewhere + "/0/_doA", "a");
  fs::create_symlink("_doA", elsewhere + "/0/_doB");
  fs::create_directories(elsewhere + "/2");
  fs::create_symlink(elsewhere, rig.volumesDir() + "/Linked");
  writeFile(rig.root() + "/drive2/_doC", "c");
  fs::create_symlink("_doC", rig.root() + "/drive2/_doE");
  fs::remove(rig.drive("OxBoot", 2));
  fs::create_symlink(rig.root() + "/drive2", rig.drive("OxBoot", 2));
  rig.startSession();
  EXPECT_EQ(describe(rig.exchange({{129}, bytesOf(":2.$.C"), bytesOf(":2.$.D")})), "empty");
  EXPECT_EQ(readFile(rig.root() + "/drive2/_doD"), bytesOf("c"));
  // A file link to its neighbour in a linked drive directory stays inside.
  EXPECT_EQ(describe(rig.exchange(req::osfile(255, ":2.$.E", {}))),
            "data ad de ad de ad de ad de 01 00 00 00 00 00 00 00 | byte 1 | byte 99");
  // A file link that stays inside a linked volume is inside the volumes.
  EXPECT_EQ(describe(rig.exchange({{135}, bytesOf("Linked")})),
            "text Volume changed to 'Linked'\r\n | byte 1");
  EXPECT_EQ(describe(rig.exchange(req::osfile(255, ":0.$.B", {}))),
            "data ad de ad de ad de ad de 01 00 00 00 00 00 00 00 | byte 1 | byte 97");
}

}  // namespace
}  // namespace oxbel::test
