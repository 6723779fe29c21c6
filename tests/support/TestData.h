// The folders of real data the tests read, named by CMake cache variables. A test that needs
// one asserts it first, so a missing folder fails with the variable to set, never a skip.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace oxbel::test {

inline ::testing::AssertionResult dataFolderPresent(const char* variable, const char* path) {
  if (std::filesystem::is_directory(path)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "test data folder " << variable << "=" << path
                                       << " is missing (configure with -D" << variable
                                       << "=PATH)";
}

// ASSERT_TRUE(dfsFolderPresent()) before reading kDfsDir.
inline const std::string kDfsDir = OXBEL_DFS_DIR;
inline const std::string kInfDir = OXBEL_INF_DIR;
inline ::testing::AssertionResult dfsFolderPresent() {
  return dataFolderPresent("OXBEL_DFS_DIR", OXBEL_DFS_DIR);
}
inline ::testing::AssertionResult infFolderPresent() {
  return dataFolderPresent("OXBEL_INF_DIR", OXBEL_INF_DIR);
}

}  // namespace oxbel::test
