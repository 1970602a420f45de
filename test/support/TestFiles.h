// Temporary files for tests; names are unique per process so tests can run in parallel.
#pragma once

#include <cstddef>
#include <string>

namespace VorlixTest {

/** A fresh directory below the test temp dir, removed at process exit. */
const std::string& TempDir();
/** Writes content to TempDir()/name and returns the full path. */
std::string WriteTempFile(const std::string& name, const std::string& content);
/** Full path of a file in the test data folder. */
std::string DataFile(const std::string& relative);

/** When VORLIX_SEED_DIR is set, keeps an imported buffer as a fuzzing seed in
 *  $VORLIX_SEED_DIR/<ext>/<hash>; `nameOrExt` is a file name or a bare extension. */
void SaveSeed(const std::string& nameOrExt, const void* data, size_t size);

} // namespace VorlixTest
