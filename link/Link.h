// The link between the server and the client computer, and the frames that cross it.
//
// Request frame (client to server):
//   preamble  any bytes other than 0x55, skipped
//   sync      0x55
//   length    L (1 byte); when L is 0, three more bytes give the length, bits 0-7, 8-15, 16-23
//   data      the frame's data bytes
//
// Reply frame (server to client):
//   sync      0xAA 0xAA 0x55
//   type      T
//   length    T = 0: 3 bytes; T = 2: 1 byte; other T below 0x80: 2 bytes; T >= 0x80: none
//             (the length is T - 0x80)
//   data      the reply's data bytes
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/Protocol.h"

namespace oxbel {

// The most data one frame can carry: a 24-bit length.
constexpr uint32_t kMaxFrameLength = 0xFFFFFF;

constexpr uint8_t kSync = 0x55;

// Thrown by a link when a request cannot complete: the peer went away, or a wait inside a frame
// saw no progress for too long. Only Server::serveRequest catches it; the request is abandoned
// without a reply, and because every handler receives all of its frames before it changes
// anything, nothing changes from the partial frames.
class LinkAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a link when a key press or a termination signal arrives during a wait. It passes
// through serveRequest to the serving loop, which ends the program the normal way.
class LinkStop : public std::runtime_error {
 public:
  LinkStop() : std::runtime_error("stop requested") {}
};

// Writes the sync, type and length of a reply frame into header (at most 7 bytes) and returns
// the number of bytes written.
int encodeReplyHeader(uint8_t type, uint32_t length, uint8_t* header);

// Writes the sync and length of a request frame into header (at most 5 bytes) and returns the
// number of bytes written.
int encodeRequestHeader(uint32_t length, uint8_t* header);

// Takes the preamble, the sync and the length of a request frame, one byte at a time from
// nextByte, and returns the frame's length. The sync is looked for only in the preamble, so a
// short length of 0x55 is read as a length.
template <typename NextByte>
uint32_t decodeRequestHeader(NextByte nextByte) {
  while (nextByte() != kSync) {
  }
  uint32_t length = nextByte();
  if (length == 0) {
    length = nextByte();
    length |= static_cast<uint32_t>(nextByte()) << 8;
    length |= static_cast<uint32_t>(nextByte()) << 16;
  }
  return length;
}

// One way of reaching the client. Server's four link host operations forward to it.
class Link {
 public:
  virtual ~Link() = default;

  // Puts the link into its idle state (data lines as inputs on a parallel port).
  virtual void reset() = 0;

  // True when the client waits to send a request. May wait a short while for one, so that an
  // idle server does not spin; never waits inside a frame.
  virtual bool pending() = 0;

  // Receives one request frame, stores at most capacity data bytes in buffer and returns the
  // frame's full length. Throws LinkAbort or LinkStop.
  virtual int receive(uint8_t* buffer, int capacity) = 0;

  // Sends one reply frame. Throws LinkAbort or LinkStop.
  virtual void send(const uint8_t* data, uint8_t type, int length) = 0;

  // The device as opened, for the settings line ("tcp:127.0.0.1:5050").
  virtual std::string description() const = 0;

  // With several links, the console lines the link writes itself begin with its description.
  virtual void nameOnConsole(bool named) { (void)named; }
};

}  // namespace oxbel
