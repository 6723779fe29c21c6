/*
 * Serves the requests of one link: takes in a request's first frame, finds the handler for its
 * code in a table and runs it. prepare, which start calls, has to run before serveRequest, as it
 * makes the buffers. While a request is served, logging_ lets its details gather in
 * requestRecord_, which then goes to the request log, if there is one, and back to the caller. The
 * volumes are told that the request is over after a normal end, an abandonment and a stop alike.
 */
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
    : settings_(settings), link_(link), console_(console) {
  session_.linkName = link.description();
}
// The channels give up their claims while the context they hold them in, which may be this
// server's own, still exists.
Server::~Server() {
  for (Channel& channel : session_.channels) channel.claim.release();
  if (logQueue_ != nullptr) RequestLog::close(*logQueue_);
  if (shared_ != &ownShared_) --shared_->files.users;
}

// Moves this server's count from the context it used before to shared; its own context is not
// counted. The destructor counts down in shared, which must therefore outlive the server.
void Server::shareWith(SharedVolumes& shared) {
  if (shared_ != &ownShared_) --shared_->files.users;
  shared_ = &shared;
  ++shared.files.users;
}

bool Server::fail(const AcornError& error) {
  sendErrorReply(error.number, error.text);
  return true;
}

// prepare comes first, as it clears the channels and makes the buffers. Clashing volumes are
// reported but do not end the start; a volume that cannot be mounted does, with the result of
// reportProblem.
bool Server::start() {
  prepare();
  for (const std::string& clash : volumes::volumeClashes(volumeSettings())) reportProblem(1, clash);
  if (!mountVolume(kQuickyVolumeName, true))
    return reportProblem(
        1, "Quicky volume at '" + volumePath(kQuickyVolumeName) + "' absent or invalid");
  const std::string& defaultVolume = settings_.defaultVolumeName;
  if (!mountVolume(defaultVolume, true))
    return reportProblem(1,
                         "Default volume at '" + volumePath(defaultVolume) + "' absent or invalid");
  selectVolume(defaultVolume);
  return true;
}

void Server::prepare() {
  // While this is false, serveRequest lets only kOpenSession through to its handler.
  session_.started = false;
  session_.firstChannel = 160;
  session_.lastChannel = 175;
  requestBuffer_ = std::make_unique<uint8_t[]>(kRequestBufferSize);
  blockBuffer_ = std::make_unique<uint8_t[]>(kBlockBufferSize);
  transferBuffer_ = std::make_unique<uint8_t[]>(kTransferBufferSize);
  transferBufferSize_ = kTransferBufferSize;
  for (Channel& channel : session_.channels) channel = Channel();
  fillTextTables();
  link_.reset();
}

// One entry per request code: the handler, called with the argument bytes of the request's
// first frame, taken from their fixed positions whatever the frame's length.
// Server.h names the file of each handler.
struct Server::Dispatch {
  using Invoker = void (*)(Server& server, const uint8_t* frame);

  struct RequestEntry {
    uint8_t code;
    Invoker invoke;
  };

  static char character(uint8_t byte) { return static_cast<char>(byte); }

  // The highest position read is r[4], so the request buffer must hold at least five bytes. A code
  // belongs here once: the constructor lets a later entry replace an earlier one.
  static constexpr RequestEntry kRequests[] = {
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
  Invoker byCode[256] = {};
  // There is a place for each of the 256 values of a byte, so serveRequest looks a code up without
  // a range check.
  Dispatch() {
    for (const RequestEntry& entry : kRequests) byCode[entry.code] = entry.invoke;
  }
  static const Dispatch kDispatch;
};

const Server::Dispatch Server::Dispatch::kDispatch;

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

// Serves at most one request and returns its record, or null when nothing was recorded or no
// request came. The record is the server's own and the next call overwrites it, so a caller that
// keeps it must copy it. An empty logName stands for the link's name. LinkStop is passed on to the
// caller.
const RequestRecord* Server::serveRequest(bool record, const std::string& logName) {
  RequestLog* log = shared().requestLog;
  const std::string& name = logName.empty() ? session_.linkName : logName;
  logging_ = log != nullptr || record;
  RequestRecord& recorded = requestRecord_;
  // Reset here because begin runs only when logging, and because it leaves the byte counts as they
  // are.
  recorded.header.named = RequestRecord::kUnnamed;
  recorded.header.bytesIn = 0;
  recorded.header.bytesOut = 0;
  if (logging_) recorded.begin(RequestRecord::now());
  uint8_t* frame = requestBuffer_.get();
  try {
    int length = receiveFrame(frame, kRequestBufferSize);
    // The name is noted before the handler runs, so that a request cut short inside it is still
    // logged under its name. With length 0 nothing is named, and so nothing is logged.
    if (length != 0 && logging_) {
      recorded.nameByFrame(frame, length);
      if (int channel = channelOf(frame); channel >= 0) recorded.noteChannel(channel);
    }
    if (length != 0) {
      uint8_t code = frame[0];
      // A refused request, like one whose code has no handler, still reaches the logging below, as
      // it already has its name.
      if (!session_.started && code != request::kOpenSession) {
        reportProblem(1, "Please hard-reset your BBC computer first");
      } else if (Dispatch::Invoker invoke = Dispatch::kDispatch.byCode[code]) {
        invoke(*this, frame);
      }
    }
  } catch (const LinkAbort& abort) {
    // The client went away or stalled inside the request. Handlers receive all of a request's
    // frames before they change anything, so nothing has changed; no reply can be sent.
    link_.reset();
    reportProblem(1, std::string("Request abandoned: ") + abort.what());
    if (logging_) {
      // Left unnamed, the record would count as no request and the abandonment would not be
      // logged.
      if (recorded.header.named == RequestRecord::kUnnamed)
        recorded.header.named = RequestRecord::kGeneric;
      recorded.noteAbandoned(abort.what());
    }
  } catch (const LinkStop&) {
    // The throw below skips the end of the function, so its work is done here. The volumes come
    // before the log, as adding to a full queue can wait.
    endRequest();
    if (logging_ && recorded.header.named != RequestRecord::kUnnamed) {
      recorded.noteStopped();
      if (log != nullptr) logRequest(*log, recorded, name);
    }
    logging_ = false;
    throw;
  }
  const bool kept = logging_ && recorded.header.named != RequestRecord::kUnnamed;
  if (kept) {
    if (log != nullptr) {
      logRequest(*log, recorded, name);
    } else {
      // With a log, logRequest sets this; without one, the caller still gets the time.
      recorded.header.taken = RequestRecord::now() - recorded.header.started;
    }
  }
  logging_ = false;
  shrinkTransfer();
  endRequest();
  return kept ? &recorded : nullptr;
}

// The volumes the request may have changed: the mounted one and those of the channels.
void Server::endRequest() {
  const std::shared_ptr<volumes::Volume>& volume = session_.volume;
  if (volume) volume->endRequest();
  // Two channels on one volume that is not the mounted one call its endRequest twice in a row.
  for (Channel& channel : session_.channels)
    if (channel.isOpen && channel.volume && channel.volume != volume) channel.volume->endRequest();
}

void Server::noteRequestChannel(int channel) {
  if (logging_) requestRecord_.noteChannel(channel);
}

void Server::logRequest(RequestRecord& record, const std::string& logName) {
  if (RequestLog* log = shared().requestLog; log != nullptr)
    logRequest(*log, record, logName);
  else
    record.header.taken = RequestRecord::now() - record.header.started;
}

void Server::logRequest(RequestLog& log, RequestRecord& record, const std::string& logName) {
  // Measured before the record is added, so that a wait for room in the queue does not count as
  // time of the request.
  record.header.taken = RequestRecord::now() - record.header.started;
  // A queue carries the link's name: a link whose name changed (the web console's, named after
  // each browser) takes a new one.
  if (log.writesInBlocks() && (logQueueLog_ != &log || logQueueName_ != logName)) {
    // post hands over what the old queue's batch still holds; only then is the queue closed and
    // replaced.
    if (logQueue_ != nullptr) {
      log.post(*logQueue_);
      RequestLog::close(*logQueue_);
    }
    logQueue_ = log.openQueue(logName);
    logQueueLog_ = &log;
    logQueueName_ = logName;
  }
  log.add(record, log.writesInBlocks() ? logQueue_.get() : nullptr, logName);
}

void Server::postRequestLog() {
  // The queue may be used only with the log that opened it. Until this server has put a request
  // into a queue of the present log the two differ, and there is nothing to post.
  if (RequestLog* log = shared().requestLog; log != nullptr && logQueueLog_ == log)
    log->post(*logQueue_);
}

void Server::flushRequestLog() {
  if (RequestLog* log = shared().requestLog; log != nullptr && logQueueLog_ == log)
    log->flush(*logQueue_);
}

}  // namespace oxbel
