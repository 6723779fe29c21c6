// A volume that forwards every call to the volume it wraps, failing the calls a test chooses:
// the tests that prove a failure reaches the client as an error and loses nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "volumes/Volume.h"

namespace oxbel::test {

// What the fault volumes of a test fail; a failed call changes nothing.
struct Faults {
  int replaceError = 0;            // writes of whole files (data, boot option, scheme) fail so
  bool failSetAttributes = false;  // writing metadata fails (EIO), in a replace too: infoFailed
  bool failRead = false;           // reading a file's data fails (EIO)
  bool failRename = false;         // renames fail (EIO)
  bool removeNothing = false;      // removes fail (EIO)
};

class FaultVolume : public volumes::Volume {
 public:
  // faults must outlive the volume.
  FaultVolume(std::shared_ptr<volumes::Volume> inner, const Faults& faults)
      : inner_(std::move(inner)), faults_(faults) {}

  const std::string& name() const override { return inner_->name(); }
  const std::string& path() const override { return inner_->path(); }
  volumes::VolumeCapabilities capabilities() const override { return inner_->capabilities(); }
  std::string kind() const override { return inner_->kind(); }
  bool writable() const override { return inner_->writable(); }
  std::string whyReadOnly() const override { return inner_->whyReadOnly(); }
  std::string damage() const override { return inner_->damage(); }
  uint32_t largestFile() const override { return inner_->largestFile(); }
  bool canHold(const volumes::VolumeFile& file) override { return inner_->canHold(file); }
  bool locate(int drive, const std::string& acornName, volumes::VolumeFile& file) override {
    return inner_->locate(drive, acornName, file);
  }
  volumes::VolumeFile listedFile(int drive, const DirEntry& entry) override {
    return inner_->listedFile(drive, entry);
  }
  bool info(const volumes::VolumeFile& file, FileInfo& info) override {
    return inner_->info(file, info);
  }
  bool read(const volumes::VolumeFile& file, FileInfo& info, std::vector<uint8_t>& data,
            HostResult& read, uint32_t max) override;
  HostResult replace(const volumes::VolumeFile& file, const FileInfo& info, const uint8_t* data,
                     uint32_t length, std::FILE* source, bool& infoFailed) override;
  HostResult write(const volumes::VolumeFile& file, const uint8_t* data, uint32_t length) override;
  HostResult setAttributes(const volumes::VolumeFile& file, const FileInfo& info) override;
  HostResult remove(const volumes::VolumeFile& file) override;
  HostResult rename(const volumes::VolumeFile& from, const volumes::VolumeFile& to) override;
  HostFileHold hold(const volumes::VolumeFile& file, FileHold kind) override {
    return inner_->hold(file, kind);
  }
  std::string describe(const volumes::VolumeFile& file) const override {
    return inner_->describe(file);
  }
  std::vector<DirEntry> list(int drive) override { return inner_->list(drive); }
  uint8_t bootOption(int drive) override { return inner_->bootOption(drive); }
  HostResult setBootOption(int drive, uint8_t option) override;
  std::string title(int drive) override { return inner_->title(drive); }
  uint8_t cycle(int drive) override { return inner_->cycle(drive); }
  HostResult setTitle(int drive, const std::string& title) override;
  HostResult setCycle(int drive, uint8_t cycle) override;
  uint8_t nameScheme() const override { return inner_->nameScheme(); }
  HostResult setNameScheme(uint8_t scheme) override;
  HostResult refresh() override { return inner_->refresh(); }
  void endRequest() override { inner_->endRequest(); }
  void tidy() override { inner_->tidy(); }
  void setDeferredSync(bool deferred) override { inner_->setDeferredSync(deferred); }
  std::vector<int> drives() const override { return inner_->drives(); }
  std::string drivePath(int drive) const override { return inner_->drivePath(drive); }
  uint32_t sectorCount(int drive) const override { return inner_->sectorCount(drive); }
  bool holdsCatalogue(int drive) const override { return inner_->holdsCatalogue(drive); }
  bool keepsTitles() override { return inner_->keepsTitles(); }
  HostResult compact(int drive) override { return inner_->compact(drive); }
  HostResult beginBatch() override { return inner_->beginBatch(); }
  HostResult commitBatch() override { return inner_->commitBatch(); }
  void abandonBatch() override { inner_->abandonBatch(); }

 private:
  std::shared_ptr<volumes::Volume> inner_;
  const Faults& faults_;
};

}  // namespace oxbel::test
