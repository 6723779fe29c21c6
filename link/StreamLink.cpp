#include "link/StreamLink.h"

#include <algorithm>
#include <cstring>

namespace oxbel {

void StreamLink::reset() { inputPos_ = inputEnd_ = 0; }

bool StreamLink::pending() {
  if (inputPos_ < inputEnd_) return true;
  // What arrives while idle goes straight into the input buffer, where the request frame is
  // then read from: one system call fewer per request than looking first and reading after.
  inputPos_ = 0;
  inputEnd_ = stream_.readIdle(input_, sizeof input_);
  return inputEnd_ > 0;
}

void StreamLink::fill() {
  try {
    inputEnd_ = stream_.readSome(input_, sizeof input_);
    inputPos_ = 0;
  } catch (const LinkAbort&) {
    stream_.drop();
    inputPos_ = inputEnd_ = 0;
    throw;
  }
}

uint8_t StreamLink::nextByte() {
  if (inputPos_ == inputEnd_) fill();
  return input_[inputPos_++];
}

int StreamLink::receive(uint8_t* buffer, int capacity) {
  uint32_t length = decodeRequestHeader([this] { return nextByte(); });
  // The first capacity bytes are kept, the rest received and dropped.
  uint32_t kept = std::min<uint32_t>(length, capacity > 0 ? capacity : 0);
  uint32_t done = 0;
  while (done < length) {
    if (inputPos_ == inputEnd_) fill();
    size_t chunk = std::min<size_t>(inputEnd_ - inputPos_, length - done);
    if (done < kept) {
      size_t keep = std::min<size_t>(chunk, kept - done);
      std::memcpy(buffer + done, input_ + inputPos_, keep);
    }
    inputPos_ += chunk;
    done += chunk;
  }
  return static_cast<int>(length);
}

void StreamLink::send(const uint8_t* data, uint8_t type, int length) {
  uint8_t header[8];
  int headerLength = encodeReplyHeader(type, length, header);
  try {
    // Small replies go out as one write, so that one reply is one packet on a TCP link.
    if (length <= 4096) {
      output_.assign(header, header + headerLength);
      output_.insert(output_.end(), data, data + length);
      stream_.writeAll(output_.data(), output_.size());
    } else {
      stream_.writeAll(header, headerLength);
      stream_.writeAll(data, length);
    }
  } catch (const LinkAbort&) {
    stream_.drop();
    inputPos_ = inputEnd_ = 0;
    throw;
  }
}

}  // namespace oxbel
