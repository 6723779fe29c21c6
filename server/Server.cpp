#include "server/Server.h"

#include "link/Link.h"

namespace oxbel {

Server::Server() = default;
Server::~Server() = default;

uint32_t Server::controlWord(int i) const {
  const uint8_t* p = controlBlock + 4 * i;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Server::setControlWord(int i, uint32_t value) {
  uint8_t* p = controlBlock + 4 * i;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

bool Server::start() {
  prepare();
  if (!mountVolume(quickyVolumeName, true))
    return reportProblem(
        1, "Quicky volume at '" + volumePath(quickyVolumeName) + "' absent or invalid");
  if (!mountVolume(defaultVolumeName, true))
    return reportProblem(
        1, "Default volume at '" + volumePath(defaultVolumeName) + "' absent or invalid");
  selectVolume(defaultVolumeName);
  return true;
}

void Server::prepare() {
  sessionStarted = false;
  firstChannel = 160;
  lastChannel = 175;
  requestBufferSize = 256;
  blockBufferSize = 1024;
  transferBufferSize = kTransferBufferSize;
  getServerParameters(minClientVersion, serverVersion, fsNumber, hostSeparator);
  getVolumeSettings(volumesPath, quickyPath, defaultVolumeName, quickyVolumeName);
  requestBuffer = std::make_unique<uint8_t[]>(requestBufferSize);
  blockBuffer = std::make_unique<uint8_t[]>(blockBufferSize);
  transferBuffer = std::make_unique<uint8_t[]>(transferBufferSize);
  controlBlock = blockBuffer.get();
  for (Channel& channel : channels) channel = Channel();
  buildTranslationMaps();
  selectTranslation(1);
  fillTextTables();
  linkReset();
  uint8_t options[4];
  getOptions(options);
  fnTransMin = options[0];
  fnTransMax = options[1];
  fnTransDefault = options[2];
  fnTransUnpack = options[3];
}

namespace {

// One entry per request code: the handler, called with the argument bytes of the request's
// first frame, taken from their fixed positions whatever the frame's length.
using Invoker = void (*)(Server& server, const uint8_t* request);

struct RequestEntry {
  uint8_t code;
  Invoker invoke;
};

char character(uint8_t byte) { return static_cast<char>(byte); }

const RequestEntry kRequests[] = {
    {8, [](Server& s, const uint8_t* r) { s.doOSFILE(r[1]); }},
    {9, [](Server& s, const uint8_t* r) { s.doOSARGS(r[1], r[2]); }},
    {10, [](Server& s, const uint8_t* r) { s.doOSBGET(r[1]); }},
    {11, [](Server& s, const uint8_t* r) { s.doOSBPUT(r[1], r[2]); }},
    {12, [](Server& s, const uint8_t* r) { s.doOSGBPB(r[1]); }},
    {13, [](Server& s, const uint8_t* r) { s.doOSFIND(r[1], r[2]); }},
    {41, [](Server& s, const uint8_t* r) { s.doOSFSC(r[1], r[2], r[3]); }},
    {128, [](Server& s, const uint8_t*) { s.commandAccess(); }},
    {129, [](Server& s, const uint8_t*) { s.commandCopy(); }},
    {130, [](Server& s, const uint8_t*) { s.commandCount(); }},
    {131, [](Server& s, const uint8_t* r) { s.commandEx(r[1], character(r[2])); }},
    {132, [](Server& s, const uint8_t*) { s.commandInfo(); }},
    {133, [](Server& s, const uint8_t*) { s.commandOpen(); }},
    {134, [](Server& s, const uint8_t*) { s.commandRename(); }},
    {135, [](Server& s, const uint8_t*) { s.commandVol(); }},
    {136, [](Server& s, const uint8_t*) { s.commandVols(); }},
    {251, [](Server& s, const uint8_t* r) { s.commandList(r[1]); }},
    {252, [](Server& s, const uint8_t* r) { s.errorText(r[1], r[2]); }},
    {253, [](Server& s, const uint8_t*) { s.readSession(); }},
    {254, [](Server& s,
             const uint8_t* r) { s.restoreSession(r[1], character(r[2]), r[3], character(r[4])); }},
    {255, [](Server& s, const uint8_t* r) { s.openSession(r[1]); }},
};

// The table above, indexed by code; null for a code that is ignored.
struct DispatchTable {
  Invoker byCode[256] = {};
  DispatchTable() {
    for (const RequestEntry& entry : kRequests) byCode[entry.code] = entry.invoke;
  }
};

const DispatchTable kDispatch;

}  // namespace

void Server::serveRequest() {
  try {
    int length = receiveFrame(requestBuffer.get(), requestBufferSize);
    if (length != 0) {
      uint8_t code = requestBuffer[0];
      if (!sessionStarted && code != 255) {
        reportProblem(1, "Please hard-reset your BBC computer first");
      } else if (Invoker invoke = kDispatch.byCode[code]) {
        invoke(*this, requestBuffer.get());
      }
    }
  } catch (const LinkAbort& abort) {
    // The client went away or stalled inside the request. Handlers receive all of a request's
    // frames before they change anything, so nothing has changed; no reply can be sent.
    linkReset();
    reportProblem(1, std::string("Request abandoned: ") + abort.what());
  }
  shrinkTransfer();
}

uint8_t Server::currentBootOption() const {
  // bootOptions holds drives 0 to 7; a higher drive is served from drive 0's directory.
  unsigned drive = static_cast<unsigned>(currentDrive);
  return bootOptions[drive <= 7 ? drive : 0];
}

void Server::openSession(int version) {
  sessionStarted = true;
  currentDrive = 0;
  libraryDrive = 0;
  currentDirectory = "$";
  libraryDirectory = "$";
  clientVersion = version;
  // The version times 100, shown as hundreds, a point and the remainder, with no leading
  // zeros added: 220 is "2.20".
  auto versionText = [](int32_t v) {
    return std::to_string(v / 100) + "." + std::to_string(v % 100);
  };
  if (clientVersion < minClientVersion)
    reportProblem(0, "Upgrade QFS to version " + versionText(minClientVersion) + " or later");
  if (clientVersion > serverVersion)
    reportProblem(0,
                  "Upgrade server software to version " + versionText(clientVersion) + " or later");
  sendByteReply(static_cast<uint8_t>(fsNumber));
}

void Server::restoreSession(int drive, char dir, int libDrive, char libDir) {
  currentDrive = drive;
  libraryDrive = libDrive;
  currentDirectory = std::string(1, dir);
  libraryDirectory = std::string(1, libDir);
  sendByteReply(currentBootOption());
}

void Server::readSession() {
  uint8_t* reply = blockBuffer.get();
  reply[0] = static_cast<uint8_t>(currentDrive);
  reply[1] = static_cast<uint8_t>(currentDirectory.empty() ? 0 : currentDirectory[0]);
  reply[2] = static_cast<uint8_t>(libraryDrive);
  reply[3] = static_cast<uint8_t>(libraryDirectory.empty() ? 0 : libraryDirectory[0]);
  reply[4] = currentBootOption();
  sendDataReply(reply, 5);
}

}  // namespace oxbel
