// Temporary files for tests; names are unique per process so tests can run in parallel.
#pragma once

#include <string>

namespace VorlixTest {

/** A fresh directory below the test temp dir, removed at process exit. */
const std::string& TempDir();
/** Writes content to TempDir()/name and returns the full path. */
std::string WriteTempFile(const std::string& name, const std::string& content);
/** Full path of a file in the test data folder. */
std::string DataFile(const std::string& relative);

} // namespace VorlixTest
