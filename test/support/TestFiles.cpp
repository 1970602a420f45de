#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace VorlixTest {

namespace {
struct TempDirHolder {
    std::filesystem::path path;
    TempDirHolder() {
        path = std::filesystem::path(::testing::TempDir()) / ("vorlix-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempDirHolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
} // namespace

const std::string& TempDir() {
    static TempDirHolder holder;
    static const std::string s = holder.path.string() + "/";
    return s;
}

std::string WriteTempFile(const std::string& name, const std::string& content) {
    const std::string path = TempDir() + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

std::string DataFile(const std::string& relative) {
    return std::string(VORLIX_TEST_DATA_DIR) + "/" + relative;
}

} // namespace VorlixTest
