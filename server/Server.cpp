#include "server/Server.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "common/ByteOrder.h"
#include "common/Protocol.h"
#include "link/Link.h"
#include "server/RequestLog.h"

namespace oxbel {

Server::Server(const ServerSettings& settings, Link& link, Console& console)
    : settings_(settings), link_(link), console_(console) {}
// The channels give up their claims while the context they hold them in, which may be this
// server's own, still exists.
Server::~Server() {
  for (Channel& channel : channels) channel.claim.release();
  if (logQueue_ != nullptr) RequestLog::close(*logQueue_);
  if (shared_ != &ownShared_) --shared_->files.users;
}

void Server::shareWith(SharedVolumes& shared) {
  if (shared_ != &ownShared_) --shared_->files.users;
  shared_ = &shared;
  ++shared.files.users;
}

bool Server::fail(const AcornError& error) {
  sendErrorReply(error.number, error.text);
  return true;
}

uint32_t Server::controlWord(int i) const { return getWord(controlBlock + 4 * i); }

void Server::setControlWord(int i, uint32_t value) { putWord(controlBlock + 4 * i, value); }

bool Server::start() {
  prepare();
  for (const std::string& clash : volumes::volumeClashes(volumeSettings())) reportProblem(1, clash);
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
  // Client versions 2.20 to 2.40 are served.
  minClientVersion = 220;
  serverVersion = 240;
  fsNumber = settings_.fsNumber;
  hostSeparator = "/";
  volumesPath = settings_.volumesPath;
  quickyPath = settings_.quickyPath;
  defaultVolumeName = settings_.defaultVolumeName;
  quickyVolumeName = "_";
  requestBuffer = std::make_unique<uint8_t[]>(requestBufferSize);
  blockBuffer = std::make_unique<uint8_t[]>(blockBufferSize);
  transferBuffer = std::make_unique<uint8_t[]>(transferBufferSize);
  controlBlock = blockBuffer.get();
  for (Channel& channel : channels) channel = Channel();
  fillTextTables();
  link_.reset();
  fnTransMin = settings_.lowestScheme;
  fnTransMax = settings_.highestScheme;
  fnTransDefault = settings_.defaultScheme;
  fnTransUnpack = settings_.unpackScheme;
}

namespace {

// One entry per request code: the handler, called with the argument bytes of the request's
// first frame, taken from their fixed positions whatever the frame's length.
// Server.h names the file of each handler.
using Invoker = void (*)(Server& server, const uint8_t* frame);

struct RequestEntry {
  uint8_t code;
  Invoker invoke;
};

char character(uint8_t byte) { return static_cast<char>(byte); }

const RequestEntry kRequests[] = {
    {request::kOSFILE, [](Server& s, const uint8_t* r) { s.doOSFILE(r[1]); }},
    {request::kOSARGS, [](Server& s, const uint8_t* r) { s.doOSARGS(r[1], r[2]); }},
    {request::kOSBGET, [](Server& s, const uint8_t* r) { s.doOSBGET(r[1]); }},
    {request::kOSBPUT, [](Server& s, const uint8_t* r) { s.doOSBPUT(r[1], r[2]); }},
    {request::kOSGBPB, [](Server& s, const uint8_t* r) { s.doOSGBPB(r[1]); }},
    {request::kOSFIND, [](Server& s, const uint8_t* r) { s.doOSFIND(r[1], r[2]); }},
    {request::kOSFSC, [](Server& s, const uint8_t* r) { s.doOSFSC(r[1], r[2], r[3]); }},
    {request::kAccess, [](Server& s, const uint8_t*) { s.commandAccess(); }},
    {request::kCopy, [](Server& s, const uint8_t*) { s.commandCopy(); }},
    {request::kCount, [](Server& s, const uint8_t*) { s.commandCount(); }},
    {request::kEx, [](Server& s, const uint8_t* r) { s.commandEx(r[1], character(r[2])); }},
    {request::kInfo, [](Server& s, const uint8_t*) { s.commandInfo(); }},
    {request::kOpen, [](Server& s, const uint8_t*) { s.commandOpen(); }},
    {request::kRename, [](Server& s, const uint8_t*) { s.commandRename(); }},
    {request::kVol, [](Server& s, const uint8_t*) { s.commandVol(); }},
    {request::kVols, [](Server& s, const uint8_t*) { s.commandVols(); }},
    {request::kCommandList, [](Server& s, const uint8_t* r) { s.commandList(r[1]); }},
    {request::kErrorText, [](Server& s, const uint8_t* r) { s.errorText(r[1], r[2]); }},
    {request::kReadSession, [](Server& s, const uint8_t*) { s.readSession(); }},
    {request::kRestoreSession,
     [](Server& s, const uint8_t* r) {
       s.restoreSession(r[1], character(r[2]), r[3], character(r[4]));
     }},
    {request::kOpenSession, [](Server& s, const uint8_t* r) { s.openSession(r[1]); }},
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

namespace {

// The channel that a request's first frame names, for the request log; -1 when it names none.
int channelOf(const uint8_t* frame) {
  switch (frame[0]) {
    case request::kOSARGS:
      return frame[2];
    case request::kOSBGET:
    case request::kOSBPUT:
      return frame[1];
    case request::kOSFIND:
      return (frame[1] >> osfind::kModeShift) == osfind::kClose ? frame[2] : -1;
    default:
      return -1;
  }
}

}  // namespace

void Server::serveRequest() {
  RequestLog* log = shared().requestLog;
  logging = log != nullptr || recordRequests;
  RequestRecord& record = requestRecord;
  record.header.bytesIn = 0;
  record.header.bytesOut = 0;
  if (logging) record.begin(RequestRecord::now());
  try {
    int length = receiveFrame(requestBuffer.get(), requestBufferSize);
    if (length != 0 && logging) {
      record.nameByFrame(requestBuffer.get(), length);
      if (int channel = channelOf(requestBuffer.get()); channel >= 0) record.noteChannel(channel);
    }
    if (length != 0) {
      uint8_t code = requestBuffer[0];
      if (!sessionStarted && code != request::kOpenSession) {
        reportProblem(1, "Please hard-reset your BBC computer first");
      } else if (Invoker invoke = kDispatch.byCode[code]) {
        invoke(*this, requestBuffer.get());
      }
    }
  } catch (const LinkAbort& abort) {
    // The client went away or stalled inside the request. Handlers receive all of a request's
    // frames before they change anything, so nothing has changed; no reply can be sent.
    link_.reset();
    reportProblem(1, std::string("Request abandoned: ") + abort.what());
    if (logging) {
      if (record.header.named == RequestRecord::kUnnamed)
        record.header.named = RequestRecord::kGeneric;
      record.noteAbandoned(abort.what());
    }
  } catch (const LinkStop&) {
    endRequest();
    if (logging && record.header.named != RequestRecord::kUnnamed) {
      record.noteStopped();
      if (log != nullptr) logRequest(*log);
    }
    logging = false;
    throw;
  }
  if (logging && record.header.named != RequestRecord::kUnnamed) {
    if (log != nullptr) {
      logRequest(*log);
    } else {
      record.header.taken = RequestRecord::now() - record.header.started;
    }
  }
  logging = false;
  shrinkTransfer();
  endRequest();
}

// The volumes the request may have changed: the mounted one and those of the channels.
void Server::endRequest() {
  if (volume) volume->endRequest();
  for (Channel& channel : channels)
    if (channel.isOpen && channel.volume && channel.volume != volume) channel.volume->endRequest();
}

void Server::noteRequestChannel(int channel) {
  if (logging) requestRecord.noteChannel(channel);
}

void Server::logRequest(RequestLog& log) {
  RequestRecord& record = requestRecord;
  record.header.taken = RequestRecord::now() - record.header.started;
  // A queue carries the link's name: a link whose name changed (the web console's, named after
  // each browser) takes a new one.
  if (log.writesInBlocks() && (logQueueLog_ != &log || logQueueName_ != linkName)) {
    if (logQueue_ != nullptr) {
      log.post(*logQueue_);
      RequestLog::close(*logQueue_);
    }
    logQueue_ = log.openQueue(linkName);
    logQueueLog_ = &log;
    logQueueName_ = linkName;
  }
  log.add(record, log.writesInBlocks() ? logQueue_.get() : nullptr, linkName);
}

void Server::postRequestLog() {
  if (RequestLog* log = shared().requestLog; log != nullptr && logQueueLog_ == log)
    log->post(*logQueue_);
}

void Server::flushRequestLog() {
  if (RequestLog* log = shared().requestLog; log != nullptr && logQueueLog_ == log)
    log->flush(*logQueue_);
}

}  // namespace oxbel
