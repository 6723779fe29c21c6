// The contract of a volume, held by both kinds alike: the same cases on a directory volume and
// on a double-sided disc image, each opened through openVolume on real files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "volumes/Volumes.h"

namespace oxbel::test {
namespace {

using volumes::Volume;
using volumes::VolumeFile;

class RecordedEvents : public volumes::VolumeEvents {
 public:
  void problem(const std::string& text) override { lines.push_back("problem: " + text); }
  void message(const std::string& text) override { lines.push_back("message: " + text); }
  std::vector<std::string> lines;
};

// An empty double-sided image of 40 tracks a side: each side's sector count (400) in its
// catalogue's second sector, the sides interleaved track by track.
Bytes emptyDoubleSidedImage() {
  Bytes image(2 * 400 * 256, 0);
  for (size_t side = 0; side < 2; ++side) {
    const size_t sector1 = side * 10 * 256 + 256;
    image[sector1 + 6] = 0x01;
    image[sector1 + 7] = 0x90;
  }
  return image;
}

enum class Kind { kDirectory, kImage };

class VolumeContract : public ::testing::TestWithParam<Kind> {
 protected:
  VolumeContract() {
    settings_.volumesPath = dir_.path() + "/volumes";
    settings_.quickyPath = dir_.path() + "/quicky";
    settings_.files = &files_;
    settings_.images = &images_;
    settings_.events = &events_;
    if (GetParam() == Kind::kDirectory) {
      writeFile(settings_.volumesPath + "/Games/0/.keep", "");
      writeFile(settings_.volumesPath + "/Games/2/.keep", "");
      path_ = settings_.volumesPath + "/Games";
    } else {
      path_ = settings_.volumesPath + "/Games.DSD";
      writeFile(path_, emptyDoubleSidedImage());
    }
    reopen();
  }

  void reopen() {
    volume_ = volumes::openVolume(path_, settings_);
    ASSERT_TRUE(volume_ != nullptr);
  }

  VolumeFile locate(int drive, const std::string& name) {
    VolumeFile file;
    EXPECT_TRUE(volume_->locate(drive, name, file)) << name;
    return file;
  }

  // Saves data under name on drive with load 1900 and exec 8023; false when it failed.
  bool save(int drive, const std::string& name, const std::string& data, uint32_t attributes = 0) {
    bool infoFailed = false;
    const Bytes bytes = bytesOf(data);
    return static_cast<bool>(
        volume_->replace(locate(drive, name), FileInfo{0x1900, 0x8023, 0, attributes}, bytes.data(),
                         static_cast<uint32_t>(bytes.size()), nullptr, infoFailed));
  }

  // The data of the file, or "(none)" when it is not there.
  std::string contents(int drive, const std::string& name) {
    FileInfo info;
    std::vector<uint8_t> data;
    HostResult read;
    if (!volume_->read(locate(drive, name), info, data, read)) return "(none)";
    EXPECT_TRUE(read) << read.reason();
    return std::string(data.begin(), data.end());
  }

  std::vector<std::string> names(int drive) {
    std::vector<std::string> listed;
    for (const DirEntry& entry : volume_->list(drive)) listed.push_back(entry.acornName);
    return listed;
  }

  TempDir dir_;
  host::SharedFiles files_;
  volumes::SharedImages images_;
  RecordedEvents events_;
  volumes::VolumeSettings settings_;
  std::string path_;
  std::shared_ptr<Volume> volume_;
};

TEST_P(VolumeContract, AFileReplacedIsReadBackWithItsMetadataAndListedInNameOrder) {
  ASSERT_TRUE(save(0, "$.NOTES", "hello"));
  ASSERT_TRUE(save(0, "$.ALPHA", "a", kLockBit));
  ASSERT_TRUE(save(2, "W.OTHER", "other side"));
  FileInfo info;
  std::vector<uint8_t> data;
  HostResult read;
  ASSERT_TRUE(volume_->read(locate(0, "$.NOTES"), info, data, read));
  EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
  EXPECT_EQ(info.load, 0x1900u);
  EXPECT_EQ(info.exec, 0x8023u);
  EXPECT_EQ(info.length, 5u);
  ASSERT_TRUE(volume_->info(locate(0, "$.ALPHA"), info));
  EXPECT_EQ(info.attributes & kLockBit, kLockBit);
  EXPECT_EQ(names(0), (std::vector<std::string>{"$.ALPHA", "$.NOTES"}));
  // Drive 1 is served by drive 0's side, drive 3 by drive 2's.
  EXPECT_EQ(names(1), names(0));
  EXPECT_EQ(names(3), std::vector<std::string>{"W.OTHER"});
  // What was written is on the host, not only in memory.
  reopen();
  EXPECT_EQ(contents(0, "$.NOTES"), "hello");
  EXPECT_EQ(contents(2, "W.OTHER"), "other side");
}

TEST_P(VolumeContract, AWholeDriveIsReadAsListedWithEachFilesData) {
  ASSERT_TRUE(save(0, "$.NOTES", "hello"));
  ASSERT_TRUE(save(0, "$.ALPHA", "a", kLockBit));
  ASSERT_TRUE(save(2, "W.OTHER", "other side"));
  std::vector<std::vector<uint8_t>> data;
  HostResult read;
  const std::vector<DirEntry> entries = volume_->readDrive(0, data, read);
  ASSERT_TRUE(read) << read.reason();
  const std::vector<DirEntry> listed = volume_->list(0);
  ASSERT_EQ(entries.size(), listed.size());
  ASSERT_EQ(data.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(entries[i].acornName, listed[i].acornName);
    EXPECT_EQ(entries[i].info.load, listed[i].info.load);
    EXPECT_EQ(entries[i].info.length, listed[i].info.length);
    EXPECT_EQ(entries[i].info.attributes, listed[i].info.attributes);
    EXPECT_EQ(std::string(data[i].begin(), data[i].end()), contents(0, listed[i].acornName));
  }
  // A file longer than the most asked for fails the drive.
  volume_->readDrive(0, data, read, 4);
  EXPECT_EQ(read.code(), EFBIG);
}

TEST_P(VolumeContract, NamesInAnotherLetterCaseReachOneFileWithOneIdentity) {
  ASSERT_TRUE(save(0, "$.Notes", "first"));
  const VolumeFile upper = locate(0, "$.NOTES");
  const VolumeFile lower = locate(0, "$.notes");
  EXPECT_EQ(upper.identity, lower.identity);
  EXPECT_EQ(upper.identity, locate(1, "$.NOTES").identity);  // drive 1 is drive 0's side
  EXPECT_NE(upper.identity, locate(0, "$.OTHER").identity);
  ASSERT_TRUE(save(0, "$.NOTES", "second"));
  EXPECT_EQ(contents(0, "$.notes"), "second");
  EXPECT_EQ(names(0), std::vector<std::string>{"$.Notes"});
}

TEST_P(VolumeContract, RenameRemoveAndSetAttributesChangeOnlyWhatTheySay) {
  ASSERT_TRUE(save(0, "$.OLD", "data"));
  ASSERT_TRUE(volume_->rename(locate(0, "$.OLD"), locate(2, "$.NEW")));
  EXPECT_EQ(contents(0, "$.OLD"), "(none)");
  EXPECT_EQ(contents(2, "$.NEW"), "data");
  FileInfo info;
  ASSERT_TRUE(volume_->setAttributes(locate(2, "$.NEW"), FileInfo{0x20E00, 0x18023, 0, kLockBit}));
  ASSERT_TRUE(volume_->info(locate(2, "$.NEW"), info));
  EXPECT_EQ(info.load, 0x20E00u);
  EXPECT_EQ(info.length, 4u);
  EXPECT_EQ(info.attributes & kLockBit, kLockBit);
  ASSERT_TRUE(volume_->write(locate(2, "$.NEW"), bytesOf("new data").data(), 8));
  ASSERT_TRUE(volume_->info(locate(2, "$.NEW"), info));
  EXPECT_EQ(info.exec, 0x18023u);  // write keeps the metadata
  EXPECT_EQ(contents(2, "$.NEW"), "new data");
  ASSERT_TRUE(volume_->remove(locate(2, "$.NEW")));
  EXPECT_FALSE(volume_->info(locate(2, "$.NEW"), info));
  EXPECT_TRUE(names(2).empty());
}

TEST_P(VolumeContract, BootOptionsTitlesAndCyclesLastAcrossOpenings) {
  ASSERT_TRUE(volume_->setBootOption(2, 3));
  ASSERT_TRUE(volume_->setTitle(0, "MY DISC"));
  ASSERT_TRUE(volume_->setTitle(2, "OTHER SIDE"));
  ASSERT_TRUE(volume_->setCycle(2, 0x42));
  // A title the catalogue cannot hold changes nothing.
  EXPECT_FALSE(volume_->setTitle(0, "THIRTEEN CHAR"));
  EXPECT_FALSE(volume_->setTitle(0, "TAB\tTITLE"));
  reopen();
  EXPECT_EQ(volume_->bootOption(2), 3);
  EXPECT_EQ(volume_->bootOption(3), 3);
  EXPECT_EQ(volume_->title(0), "MY DISC");
  EXPECT_EQ(volume_->title(2), "OTHER SIDE");
  EXPECT_EQ(volume_->cycle(2), 0x42);
  // A change on an image moves its side's cycle on, as DFS does; a directory keeps it.
  ASSERT_TRUE(save(2, "$.FILE", "x"));
  volume_->endRequest();
  EXPECT_EQ(volume_->cycle(2), GetParam() == Kind::kImage ? 0x43 : 0x42);
}

TEST_P(VolumeContract, NamesTheVolumeCannotHoldAreRefused) {
  VolumeFile file;
  if (GetParam() == Kind::kDirectory) {
    // Scheme 1 translates every character, so only a name that is no name is refused.
    EXPECT_TRUE(volume_->locate(0, "$.A/B", file));
    EXPECT_TRUE(volume_->canHold(file));
  } else {
    // The disc refuses the name when the file is made, as DFS does.
    ASSERT_TRUE(volume_->locate(0, "$.TOOLONGNAME", file));
    bool infoFailed = false;
    const HostResult made =
        volume_->replace(file, FileInfo{}, bytesOf("x").data(), 1, nullptr, infoFailed);
    ASSERT_FALSE(made);
    ASSERT_NE(made.error(), nullptr);
    EXPECT_EQ(made.error()->number, kBadFilename.number);
  }
  EXPECT_FALSE(volume_->locate(0, "", file));
}

// What each kind declares of itself, and the drive operations that go with it.
TEST_P(VolumeContract, DeclaresWhatItCanDoAndMeasuresItsDrives) {
  const bool image = GetParam() == Kind::kImage;
  const volumes::VolumeCapabilities can = volume_->capabilities();
  EXPECT_EQ(volume_->kind(), image ? "image" : "directory");
  EXPECT_EQ(can.fixedDrives, image);
  EXPECT_EQ(can.sectorLimited, image);
  EXPECT_EQ(can.compacts, image);
  EXPECT_EQ(can.catalogueNames, image);
  EXPECT_EQ(can.titlesAlways, image);
  EXPECT_EQ(can.bootOptionPerDrive, !image);
  EXPECT_EQ(volume_->drives(), (std::vector<int>{0, 2}));
  EXPECT_EQ(volume_->drivePath(2).empty(), image);
  EXPECT_EQ(volume_->sectorCount(2), image ? 400u : 800u);
  EXPECT_TRUE(volume_->holdsCatalogue(0));
  EXPECT_TRUE(volume_->writable());
  EXPECT_EQ(volume_->damage(), "");
  EXPECT_EQ(volume_->whyReadOnly(), "");
  // A directory keeps titles once it has been given one.
  EXPECT_EQ(volume_->keepsTitles(), image);
  ASSERT_TRUE(volume_->setTitle(0, "KEPT"));
  EXPECT_TRUE(volume_->keepsTitles());

  ASSERT_TRUE(save(0, "$.A", std::string(600, 'a')));
  ASSERT_TRUE(save(0, "$.B", "b"));
  EXPECT_EQ(volumes::sectorsUsed(volume_->list(0)), 2u + 3u + 1u);
  ASSERT_TRUE(volume_->remove(locate(0, "$.A")));
  const HostResult compacted = volume_->compact(0);
  if (!image) {
    EXPECT_EQ(compacted.code(), ENOTSUP);
    return;
  }
  ASSERT_TRUE(compacted);
  const std::vector<DirEntry> listed = volume_->list(0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].startSector, std::optional<uint32_t>(2));
  EXPECT_EQ(contents(0, "$.B"), "b");
}

// A batch reaches the host at its commit, all of it, and an abandoned one not at all; another
// opening of the volume sees nothing of it before.
TEST_P(VolumeContract, ABatchReachesTheHostWholeAtItsCommitAndNotAtAllWhenAbandoned) {
  ASSERT_TRUE(save(0, "$.OLD", "old"));
  auto seenElsewhere = [&](const std::string& name) {
    volumes::SharedImages images;  // as another process would see it
    volumes::VolumeSettings settings = settings_;
    settings.images = &images;
    std::shared_ptr<Volume> other = volumes::openVolume(path_, settings);
    VolumeFile file;
    FileInfo info;
    return other->locate(0, name, file) && other->info(file, info);
  };
  // One file alone and several each take their own way on a directory.
  struct Round {
    bool commit;
    bool second;  // a second file too, on the other side
    std::string name;
  };
  for (const Round& round : {Round{false, true, "$.DROPPED"}, Round{true, false, "$.ALONE"},
                             Round{true, true, "$.KEPT"}}) {
    SCOPED_TRACE(round.name);
    ASSERT_TRUE(volume_->beginBatch());
    ASSERT_TRUE(volume_->beginBatch());  // goes on with the one open
    ASSERT_TRUE(save(0, round.name, "new"));
    if (round.second) {
      ASSERT_TRUE(save(2, round.name, "side"));
    }
    EXPECT_FALSE(seenElsewhere(round.name));
    if (round.commit) {
      ASSERT_TRUE(volume_->commitBatch());
    } else {
      volume_->abandonBatch();
    }
    EXPECT_EQ(seenElsewhere(round.name), round.commit);
    reopen();
    EXPECT_EQ(contents(0, round.name), round.commit ? "new" : "(none)");
    EXPECT_EQ(contents(2, round.name), round.commit && round.second ? "side" : "(none)");
    EXPECT_EQ(contents(0, "$.OLD"), "old");
  }
  // Without a batch, a commit does nothing and succeeds.
  EXPECT_TRUE(volume_->commitBatch());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, VolumeContract,
                         ::testing::Values(Kind::kDirectory, Kind::kImage),
                         [](const ::testing::TestParamInfo<Kind>& kind) {
                           return kind.param == Kind::kDirectory ? "Directory" : "Image";
                         });

// A directory volume keeps titles in its option file Titles, one line per drive.
TEST(DirectoryVolumeTitles, AreLinesOfDriveCycleAndTitle) {
  TempDir dir;
  host::SharedFiles files;
  volumes::SharedImages images;
  volumes::VolumeSettings settings;
  settings.volumesPath = dir.path();
  settings.quickyPath = dir.path();
  settings.files = &files;
  settings.images = &images;
  writeFile(dir.path() + "/V/0/.keep", "");
  writeFile(dir.path() + "/V/2/.keep", "");
  writeFile(dir.path() + "/V/Titles", "2 0A ELITE DISC\n7 99 \nx junk\n");
  std::shared_ptr<Volume> volume = volumes::openVolume(dir.path() + "/V", settings);
  ASSERT_TRUE(volume != nullptr);
  EXPECT_EQ(volume->title(2), "ELITE DISC");
  EXPECT_EQ(volume->cycle(2), 0x0A);
  EXPECT_EQ(volume->cycle(7), 0x99);
  EXPECT_EQ(volume->title(0), "");
  EXPECT_EQ(volume->cycle(0), 0);
  ASSERT_TRUE(volume->setTitle(0, "NEW"));
  const Bytes titles = readFile(dir.path() + "/V/Titles");
  EXPECT_EQ(std::string(titles.begin(), titles.end()), "0 00 NEW\n2 0A ELITE DISC\n7 99 \n");

  // A Titles file that is there but cannot be read is not taken as empty: a change fails and
  // leaves it, rather than replacing it with the one line changed.
  ASSERT_EQ(std::remove((dir.path() + "/V/Titles").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path() + "/V/Titles").c_str(), 0600), 0);
  EXPECT_FALSE(volume->setTitle(0, "LOST"));
  EXPECT_FALSE(volume->setCycle(2, 0x11));
  struct stat status {};
  ASSERT_EQ(lstat((dir.path() + "/V/Titles").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Volumes are opened by path (the kind by the extension, letter case ignored) and by name, a
// directory before an image of its name.
TEST(OpeningVolumes, ByPathAndByNameWithDirectoriesBeforeImages) {
  TempDir dir;
  host::SharedFiles files;
  volumes::SharedImages images;
  RecordedEvents events;
  volumes::VolumeSettings settings;
  settings.volumesPath = dir.path() + "/volumes";
  settings.quickyPath = dir.path() + "/quicky";
  settings.files = &files;
  settings.images = &images;
  settings.events = &events;
  writeFile(settings.volumesPath + "/Games/0/.keep", "");
  writeFile(settings.volumesPath + "/Games/2/.keep", "");
  writeFile(settings.volumesPath + "/NoDrives/0/.keep", "");
  Bytes single = emptyDoubleSidedImage();
  single.resize(400 * 256);
  writeFile(settings.volumesPath + "/Games.ssd", single);
  writeFile(settings.volumesPath + "/Elite.SSD", single);
  writeFile(settings.quickyPath + "/_/0/.keep", "");
  writeFile(settings.quickyPath + "/_/2/.keep", "");

  std::shared_ptr<Volume> elite = volumes::openVolumeNamed("elite", settings);
  ASSERT_TRUE(elite != nullptr);
  EXPECT_EQ(elite->name(), "Elite");
  EXPECT_EQ(elite->path(), settings.volumesPath + "/Elite.SSD");
  std::shared_ptr<Volume> games = volumes::openVolumeNamed("GAMES", settings);
  ASSERT_TRUE(games != nullptr);
  EXPECT_EQ(games->path(), settings.volumesPath + "/Games");
  ASSERT_TRUE(volumes::openVolumeNamed("_", settings) != nullptr);
  EXPECT_EQ(volumes::openVolumeNamed("NoDrives", settings), nullptr);
  EXPECT_EQ(volumes::openVolumeNamed("Missing", settings), nullptr);
  ASSERT_TRUE(volumes::openVolume(settings.volumesPath + "/Games.ssd", settings) != nullptr);
  EXPECT_EQ(volumes::volumeNames("*", settings),
            (std::vector<std::string>{"Elite", "Games", "NoDrives"}));
  EXPECT_EQ(volumes::volumeClashes(settings),
            std::vector<std::string>{"Volume 'Games' is both the directory 'Games' and the image "
                                     "'Games.ssd'; the directory is served"});
}

}  // namespace
}  // namespace oxbel::test
