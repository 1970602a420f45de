// The file system a reader sees: retries names relative to the model's folder
// and with common path defects cleaned up. The outermost filter of an import
// counts every file it opens as input of the import's memory account.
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
    IOSystem* Wrapped() const { return wrapped; }

    /** The one name of the file that Open(path) opens, for every spelling of its path: the
     *  path the wrapped system is asked for, normalised (NormalPath). */
    std::string Key(const std::string& path) const;

private:
    IOStream* Counted(IOStream* stream, const char* path) const noexcept;

    IOSystem* wrapped;
    // Filters of nested imports wrap the outer one, which counts what they open.
    bool counts;
    std::string sourceFile;
    std::string baseDir;
    char separator;
};

/** The name under which a side file is read once: the filter's Key when io is the file system
 *  of an import, else the normalised path. */
std::string FileKey(IOSystem* io, const std::string& path);

/** What decides io->ComparePaths of keys for the library's own file systems: two keys compare
 *  equal exactly when their names are equal or their places are (an empty place is none), so
 *  equal keys are found by lookup. False for a caller's system, whose comparison only it knows. */
bool PathIdentity(IOSystem* io, const std::string& key, std::string& name, std::string& place);

} // namespace Vorlix
