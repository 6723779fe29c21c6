// The one way the tests describe and check replies: every reply as a short text, so that a
// check is an EXPECT_EQ on texts and a failing one shows the replies readably.
//   "empty", "byte 160", "error 222 Channel", "text ...", "data fe 01" (bytes in hex; "data[N]"
//   for more than 32 bytes), one per frame, joined by " | ".
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "client/Client.h"
#include "common/Protocol.h"

namespace oxbel {

// Lets GoogleTest print a Reply (or a vector of them) as its description.
void PrintTo(const Reply& reply, std::ostream* out);

}  // namespace oxbel

namespace oxbel::test {

std::string describe(const Reply& reply);
std::string describe(const std::vector<Reply>& replies);

// Descriptions of expected replies.
std::string dataOf(const std::vector<uint8_t>& bytes);
// The data reply of little-endian words.
std::string wordData(const std::vector<uint32_t>& words);
std::string errorOf(const AcornError& error);
std::string errorOf(uint8_t number, const std::string& text);
std::string byteOf(uint8_t value);
std::string textOf(const std::string& text);
inline const std::string kEmpty = "empty";

// The reply of a request that must answer with exactly one frame (a failure of the test when
// it answers with another number of frames).
Reply onlyReply(const std::vector<Reply>& replies);

}  // namespace oxbel::test
