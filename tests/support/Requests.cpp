/*
 * Builds each request as a list of frames: the first holds the request code and any single-byte
 * arguments, later ones hold names, control blocks of words, or data. Most of the specific
 * builders fill in a general one, such as osfile or osgbpb, and put 0 in the words they have no
 * value for. Arguments are not checked, so a test can also build requests that make no sense. The
 * builders touch no client; sendRequest is what puts the frames on the link, in list order.
 */
#include "tests/support/Requests.h"

#include "tests/support/Files.h"

namespace oxbel::test {

// Sends only: the caller still has to have the request served and collect the replies.
void sendRequest(Client& client, const Frames& frames) {
  for (const Bytes& frame : frames) client.sendFrame(frame);
}

namespace req {

namespace {

// The braces matter: Bytes(code) would make a vector of that many zero bytes instead of one byte
// holding the code.
Bytes codeOf(uint8_t code) { return {code}; }

}  // namespace

Frames osfile(uint8_t function, const std::string& spec, const std::vector<uint32_t>& words) {
  Frames frames = {{request::kOSFILE, function}, bytesOf(spec)};
  // Without words the request is just two frames, as for a load, a delete or a read of the file's
  // information.
  if (!words.empty()) frames.push_back(wordsOf(words));
  return frames;
}

Frames osfileSave(const std::string& spec, uint32_t load, uint32_t exec, const Bytes& data) {
  // The start is 0, so the end equals the length: 300 bytes of data give the words load, exec, 0,
  // 300. The data follows as a fourth frame, which is sent even when it is empty.
  Frames frames = osfile(osfile::kSave, spec, {load, exec, 0, static_cast<uint32_t>(data.size())});
  frames.push_back(data);
  return frames;
}

Frames osfileWriteInfo(const std::string& spec, uint32_t load, uint32_t exec, uint32_t attributes) {
  // The attributes travel in the fourth word, the place a save uses for its end address; the third
  // stays 0.
  return osfile(osfile::kWriteInfo, spec, {load, exec, 0, attributes});
}

Frames osfileWriteLoad(const std::string& spec, uint32_t load) {
  // The block keeps all four words although just one carries a value, because a word's position is
  // what identifies it.
  return osfile(osfile::kWriteLoad, spec, {load, 0, 0, 0});
}

Frames osfileWriteExec(const std::string& spec, uint32_t exec) {
  return osfile(osfile::kWriteExec, spec, {0, exec, 0, 0});
}

Frames osfileWriteAttributes(const std::string& spec, uint32_t attributes) {
  return osfile(osfile::kWriteAttributes, spec, {0, 0, 0, attributes});
}

Frames osfileReadInfo(const std::string& spec) { return osfile(osfile::kReadInfo, spec); }
Frames osfileDelete(const std::string& spec) { return osfile(osfile::kDelete, spec); }

Frames osfileCreate(const std::string& spec, uint32_t load, uint32_t exec, uint32_t length) {
  // Laid out like a save's block, with start 0 and the length as the end, but no data frame
  // follows.
  return osfile(osfile::kCreate, spec, {load, exec, 0, length});
}

Frames osfileLoad(const std::string& spec) { return osfile(osfile::kLoad, spec); }

Frames osargs(uint8_t function, uint8_t channel) { return {{request::kOSARGS, function, channel}}; }
Frames osargs(uint8_t function, uint8_t channel, uint32_t value) {
  // The value goes in a frame of its own, so this request is a 3-byte frame and then a 4-byte one;
  // the overload without a value sends the first alone.
  return {{request::kOSARGS, function, channel}, wordsOf({value})};
}
Frames osargsReadPointer(uint8_t channel) {
  return {{request::kOSARGS, osargs::kReadPointer, channel}};
}
Frames osargsWritePointer(uint8_t channel, uint32_t pointer) {
  return {{request::kOSARGS, osargs::kWritePointer, channel}, wordsOf({pointer})};
}
Frames osargsReadExtent(uint8_t channel) {
  return {{request::kOSARGS, osargs::kReadExtent, channel}};
}
Frames osargsWriteExtent(uint8_t channel, uint32_t extent) {
  return {{request::kOSARGS, osargs::kWriteExtent, channel}, wordsOf({extent})};
}
Frames osargsFlush(uint8_t channel) { return {{request::kOSARGS, osargs::kFlush, channel}}; }

Frames osbget(uint8_t channel) { return {{request::kOSBGET, channel}}; }
Frames osbput(uint8_t channel, uint8_t value) { return {{request::kOSBPUT, channel, value}}; }

Frames osgbpb(uint8_t function, uint8_t handle, uint32_t address, uint32_t count,
              uint32_t pointer) {
  // The handle comes first as a single byte, which makes the block 1 + 3 * 4 = 13 bytes. Handle
  // 17, address 0, count 5 and pointer 256 give 11, 00 00 00 00, 05 00 00 00, 00 01 00 00 in hex.
  Bytes block = {handle};
  for (uint8_t b : wordsOf({address, count, pointer})) block.push_back(b);
  return {{request::kOSGBPB, function}, block};
}

// The count is taken from data, so the control block and the data frame agree. Mind the argument
// order: pointer comes before address here, but address is first in the block.
Frames osgbpbWriteAt(uint8_t channel, const Bytes& data, uint32_t pointer, uint32_t address) {
  Frames frames =
      osgbpb(osgbpb::kWriteAt, channel, address, static_cast<uint32_t>(data.size()), pointer);
  frames.push_back(data);
  return frames;
}

Frames osgbpbWrite(uint8_t channel, const Bytes& data, uint32_t address) {
  // No pointer is given for this function, yet its word is still sent as 0 to keep the block at 13
  // bytes.
  Frames frames = osgbpb(osgbpb::kWrite, channel, address, static_cast<uint32_t>(data.size()), 0);
  frames.push_back(data);
  return frames;
}

Frames osgbpbReadAt(uint8_t channel, uint32_t count, uint32_t pointer, uint32_t address) {
  return osgbpb(osgbpb::kReadAt, channel, address, count, pointer);
}
Frames osgbpbRead(uint8_t channel, uint32_t count, uint32_t address) {
  return osgbpb(osgbpb::kRead, channel, address, count, 0);
}
Frames osgbpb(uint8_t function) { return {{request::kOSGBPB, function}}; }
Frames osgbpbReadTitle() { return osgbpb(osgbpb::kReadTitle); }
Frames osgbpbReadDirectory() { return osgbpb(osgbpb::kReadDirectory); }
Frames osgbpbReadLibrary() { return osgbpb(osgbpb::kReadLibrary); }
Frames osgbpbReadNames(uint32_t count, uint32_t index, uint32_t address) {
  // The name index takes the place of the pointer, and the handle is 0 because no channel is
  // involved.
  return osgbpb(osgbpb::kReadNames, 0, address, count, index);
}

Frames osfind(uint8_t a, uint8_t channel) { return {{request::kOSFIND, a, channel}}; }
// An open carries the file name in a second frame, whereas the channel form above fits in one.
Frames osfindOpen(uint8_t a, const std::string& spec) {
  return {{request::kOSFIND, a}, bytesOf(spec)};
}
Frames osfindOpenInput(const std::string& spec) {
  // The open mode sits in the top two bits of A; shifting it there gives one of the values 0x40,
  // 0x80 or 0xC0.
  return osfindOpen(osfind::kInput << osfind::kModeShift, spec);
}
Frames osfindOpenOutput(const std::string& spec) {
  return osfindOpen(osfind::kOutput << osfind::kModeShift, spec);
}
Frames osfindOpenUpdate(const std::string& spec) {
  return osfindOpen(osfind::kUpdate << osfind::kModeShift, spec);
}
Frames osfindClose(uint8_t channel) { return osfind(osfind::kClose, channel); }

// The frame is 4 bytes long whichever function is asked for; x and y go as 0 when the caller
// leaves them out.
Frames osfsc(uint8_t function, uint8_t x, uint8_t y) { return {{request::kOSFSC, function, x, y}}; }
Frames osfscOption(uint8_t x, uint8_t y) { return osfsc(osfsc::kOption, x, y); }
Frames osfscEndOfFile(uint8_t channel) { return osfsc(osfsc::kEndOfFile, channel); }
Frames osfscCatalogue(uint8_t drive) { return osfsc(osfsc::kCatalogue, drive); }

Frames access(const std::string& spec, const std::string& attributes) {
  return {codeOf(request::kAccess), bytesOf(spec), bytesOf(attributes)};
}
Frames copy(const std::string& from, const std::string& to) {
  return {codeOf(request::kCopy), bytesOf(from), bytesOf(to)};
}
Frames count(const std::string& spec) { return {codeOf(request::kCount), bytesOf(spec)}; }
// Drive and directory share the first frame with the code. The cast is needed because braces do
// not allow a narrowing conversion from char.
Frames ex(uint8_t drive, char dir) { return {{request::kEx, drive, static_cast<uint8_t>(dir)}}; }
Frames info(const std::string& spec) { return {codeOf(request::kInfo), bytesOf(spec)}; }
Frames open() { return {codeOf(request::kOpen)}; }
Frames rename(const std::string& from, const std::string& to) {
  return {codeOf(request::kRename), bytesOf(from), bytesOf(to)};
}
// An empty argument still produces a second frame, of no bytes, so the number of frames does not
// depend on the text.
Frames vol(const std::string& argument) { return {codeOf(request::kVol), bytesOf(argument)}; }
Frames vols(const std::string& argument) { return {codeOf(request::kVols), bytesOf(argument)}; }

Frames commandList(uint8_t selector) { return {{request::kCommandList, selector}}; }
Frames errorText(uint8_t number, uint8_t command) {
  return {{request::kErrorText, number, command}};
}
Frames readSession() { return {codeOf(request::kReadSession)}; }
Frames restoreSession(uint8_t drive, char dir, uint8_t libraryDrive, char libraryDir) {
  // One frame of five bytes, with the current drive and directory before the library's: 0, '$', 1,
  // 'L' follow the code as 00 24 01 4c in hex.
  return {{request::kRestoreSession, drive, static_cast<uint8_t>(dir), libraryDrive,
           static_cast<uint8_t>(libraryDir)}};
}
Frames openSession(uint8_t version) { return {{request::kOpenSession, version}}; }

}  // namespace req
}  // namespace oxbel::test
