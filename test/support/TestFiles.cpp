/*
 * Gives tests a scratch directory per process, files written into it, paths into the data folder,
 * and an optional store of fuzzing seeds. The directory is created on first use and deleted with
 * the function-local static that holds it. Content written as a temporary file is also offered as
 * a seed, filed by extension and named by a hash of its bytes.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    // Filesystem errors land in ec, since an exception leaving a destructor would end the process.
    ~TempDirHolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
} // namespace

const std::string& TempDir() {
    // The holder must come first because the string is built from its path; the trailing slash
    // lets callers append a name directly.
    static TempDirHolder holder;
    static const std::string s = holder.path.string() + "/";
    return s;
}

std::string WriteTempFile(const std::string& name, const std::string& content) {
    const std::string path = TempDir() + name;
    // The name may contain subdirectories, which have to exist before the stream can open the
    // file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    SaveSeed(name, content.data(), content.size());
    return path;
}

namespace {
// libFuzzer's input limit; larger buffers are no use as seeds.
constexpr size_t kMaxSeedBytes = 1 << 20;

// The lower-case extension of a file name, or the name itself when it has no dot.
std::string SeedExtension(const std::string& nameOrExt) {
    const size_t slash = nameOrExt.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? nameOrExt : nameOrExt.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // Two-part extensions that have a fuzz target of their own.
    if (base.size() > 9 && dot != std::string::npos && dot >= 5) {
        // For "a.MESH.XML" the last dot is at 6, so the tail starts at 1 and lowers to
        // ".mesh.xml".
        std::string tail = base.substr(dot - 5);
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == ".mesh.xml") return "mesh.xml";
    }
    std::string ext = dot == std::string::npos ? base : base.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The result becomes a directory name, so any other character yields an empty string,
        // which makes SaveSeed skip the buffer.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "";
    }
    return ext;
}
} // namespace

void SaveSeed(const std::string& nameOrExt, const void* data, size_t size) {
    static const char* const root = std::getenv("VORLIX_SEED_DIR");
    if (!root || !*root || size == 0 || size > kMaxSeedBytes) return;
    const std::string ext = SeedExtension(nameOrExt);
    if (ext.empty()) return;

    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    }
    // Sixteen zero-padded hex digits and the terminator.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));

    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(root) / ext;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path target = dir / name;
    // Equal bytes hash to the same name, so a repeated buffer is stored once per extension.
    if (std::filesystem::exists(target, ec)) return;
    // Written aside and renamed, so parallel writers never leave half a seed.
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path part =
        dir / (std::string(name) + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".part");
    {
        // The inner scope closes the stream, flushing it, before the rename.
        std::ofstream out(part, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) return;
    }
    std::filesystem::rename(part, target, ec);
    if (ec) std::filesystem::remove(part, ec);
}

std::string DataFile(const std::string& relative) {
    return std::string(VORLIX_TEST_DATA_DIR) + "/" + relative;
}

} // namespace VorlixTest
