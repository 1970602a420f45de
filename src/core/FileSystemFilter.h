// The file system a reader sees: retries names relative to the model's folder
// and with common path defects cleaned up.
#pragma once

#include <vorlix/IOSystem.h>

#include <string>

namespace Vorlix {

class FileSystemFilter : public IOSystem {
public:
    FileSystemFilter(const std::string& file, IOSystem* wrapped);
    ~FileSystemFilter() override = default;

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return separator; }
    IOStream* Open(const char* path, const char* mode = "rb") override;
    void Close(IOStream* stream) override { wrapped->Close(stream); }
    bool ComparePaths(const char* one, const char* second) const override {
        return wrapped->ComparePaths(one, second);
    }

    /** Completes a path relative to the base folder when it doesn't exist as given. */
    void BuildPath(std::string& path) const;
    /** Strips leading blanks and turns separators into ours, collapsing runs. */
    void Cleanup(std::string& path) const;

    const std::string& GetBaseDir() const { return baseDir; }

private:
    IOSystem* wrapped;
    std::string sourceFile;
    std::string baseDir;
    char separator;
};

} // namespace Vorlix
