// Helpers for the file request tests: requests as the client frames them, and replies written
// out as short texts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FaultServer.h"

namespace oxbel::test::files_test {

// Replies as text, one per frame, joined by " | ": "empty", "byte 160", "error 222 Channel",
// "text ...", "data fe 01" (bytes in hex; "data[N]" for more than 32 bytes).
std::string describe(const std::vector<Reply>& replies);
// The data reply of little-endian words, as describe writes it.
std::string wordData(const std::vector<uint32_t>& words);
std::string dataOf(const Bytes& bytes);

// The frames of a request.
inline Bytes osfind(uint8_t a, uint8_t channel = 0) { return {13, a, channel}; }
// OSFILE: request, name, and for functions with a control block, the four words.
std::vector<Bytes> osfile(uint8_t a, const std::string& spec, const std::vector<uint32_t>& words);
// OSGBPB with a control block: handle, address, count, pointer.
std::vector<Bytes> osgbpb(uint8_t a, uint8_t handle, uint32_t address, uint32_t count,
                          uint32_t pointer);

}  // namespace oxbel::test::files_test
