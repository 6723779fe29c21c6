// Helpers for the command tests: sidecar contents and single replies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FaultServer.h"

namespace oxbel::test {

// Load, exec and attributes from a host file's sidecar; length is the host file's size.
FileInfo sidecarOf(const std::string& path);

// The reply of a request that must answer with exactly one frame.
Reply onlyReply(const std::vector<Reply>& replies);

void expectError(const std::vector<Reply>& replies, uint8_t number, const std::string& text);

}  // namespace oxbel::test
