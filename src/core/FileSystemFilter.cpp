/*
 * Looks up and opens the files a model names through a wrapped file system, retrying names that
 * fail as written. Open tries the raw path, then BuildPath's completion below the base folder,
 * then the path after Cleanup and BuildPath. Key walks the same candidates with existence checks
 * alone, so the two must change together. FileKey and PathIdentity see through nested filters, so
 * a file's name comes from the innermost system.
 */
#include "core/FileSystemFilter.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>

#include "common/AsciiCase.h"
#include "common/MemoryAccount.h"
#include "common/NormalPath.h"
#include "core/DefaultIOSystem.h"
#include "core/MemoryIOSystem.h"

#include <algorithm>
#include <typeinfo>

namespace Vorlix {

// wrapped must not be null, as its separator is read at once. "models/a.obj" gives the base folder
// "models/", a bare "a.obj" gives "." plus the separator.
FileSystemFilter::FileSystemFilter(const std::string& file, IOSystem* wrapped)
    : wrapped(wrapped), counts(!dynamic_cast<FileSystemFilter*>(wrapped)), sourceFile(file),
      separator(wrapped->getOsSeparator()) {
    const std::string::size_type ss = file.find_last_of("\\/");
    if (ss != std::string::npos) baseDir = file.substr(0, ss);

    if (baseDir.empty()) {
        baseDir = ".";
        baseDir += separator;
    } else if (baseDir.back() != '\\' && baseDir.back() != '/') {
        baseDir += separator;
    }
    DefaultLogger::get()->info(("Import root directory is '" + baseDir + "'").c_str());
}

bool FileSystemFilter::Exists(const char* path) const {
    std::string tmp = path;
    // The source file's own name is asked for exactly as given, without completion or cleanup.
    if (tmp != sourceFile) {
        BuildPath(tmp);
        Cleanup(tmp);
    }
    return wrapped->Exists(tmp.c_str());
}

// A file the import reads is input: it raises the import's memory allowance, once. The
// stream is handed on whatever happens here.
IOStream* FileSystemFilter::Counted(IOStream* stream, const char* path) const noexcept {
    MemoryAccount* account = counts ? MemoryAccount::Current() : nullptr;
    if (!stream || !account) return stream;
    const size_t size = stream->FileSize();
    try {
        account->AddInputFile(NormalPath(path), size);
    } catch (...) {
        // Building or recording the name may throw; the size then counts without a name. AddInput
        // itself must not throw, as an exception leaving a noexcept function ends the program.
        account->AddInput(size);
    }
    return stream;
}

IOStream* FileSystemFilter::Open(const char* path, const char* mode) {
    if (IOStream* s = wrapped->Open(path, mode)) return Counted(s, path);

    std::string tmp = path;
    BuildPath(tmp);
    if (IOStream* s = wrapped->Open(tmp.c_str(), mode)) return Counted(s, tmp.c_str());

    // Start again from the path as given, so that Cleanup works on the raw text and BuildPath then
    // searches for the cleaned name.
    tmp = path;
    Cleanup(tmp);
    BuildPath(tmp);
    return Counted(wrapped->Open(tmp.c_str(), mode), tmp.c_str());
}

// The candidates of Open, in its order; the wrapped filter of a nested import names its own.
std::string FileSystemFilter::Key(const std::string& path) const {
    std::string tmp = path;
    if (!wrapped->Exists(tmp.c_str())) {
        BuildPath(tmp);
        if (!wrapped->Exists(tmp.c_str())) {
            tmp = path;
            Cleanup(tmp);
            BuildPath(tmp);
        }
    }
    // The last candidate is taken unchecked, so a missing file gets a key too.
    return FileKey(wrapped, tmp);
}

std::string FileKey(IOSystem* io, const std::string& path) {
    // A null io fails the cast as well and gets the plain normalised path.
    if (const FileSystemFilter* filter = dynamic_cast<const FileSystemFilter*>(io)) return filter->Key(path);
    return NormalPath(path);
}

bool PathIdentity(IOSystem* io, const std::string& key, std::string& name, std::string& place) {
    while (const FileSystemFilter* filter = dynamic_cast<const FileSystemFilter*>(io)) io = filter->Wrapped();
    if (!io) return false;
    // typeid matches the exact class: a subclass may compare paths its own way, so it ends in
    // false with name and place untouched.
    if (typeid(*io) == typeid(DefaultIOSystem)) {
        // Paths equal but for case, or naming one file.
        name = Ascii::ToLower(key);
        place = Ascii::ToLower(DefaultIOSystem::AbsolutePath(key.c_str()));
        return true;
    }
    if (typeid(*io) == typeid(MemoryIOSystem)) {
        name = key;
        place = MemoryIOSystem::IsBuffer(key.c_str()) ? std::string(VX_MEMORYIO_MAGIC_FILENAME) : std::string();
        return true;
    }
    return false;
}

void FileSystemFilter::BuildPath(std::string& path) const {
    if (path.length() < 3 || wrapped->Exists(path.c_str())) return;

    if (path[1] != ':') {
        const std::string candidate = baseDir + path;
        if (wrapped->Exists(candidate.c_str())) {
            path = candidate;
            return;
        }
    }

    // Try ever longer tails of the path below the base folder.
    std::string::size_type pos = path.rfind('/');
    if (pos == std::string::npos) pos = path.rfind('\\');
    if (pos == std::string::npos) return;

    std::string candidate;
    candidate.reserve(baseDir.length() + path.length() + 1);
    // For "C:/art/tex/wood.png" the tails are "wood.png", "tex/wood.png" and "art/tex/wood.png";
    // the first that exists wins. Stopping at position 0 keeps pos - 1 from wrapping round.
    while (pos != std::string::npos && pos != 0) {
        candidate = baseDir;
        candidate += separator;
        candidate.append(path, pos + 1, std::string::npos);
        if (wrapped->Exists(candidate.c_str())) {
            path = candidate;
            return;
        }
        const std::string::size_type from = pos - 1;
        pos = path.rfind('/', from);
        if (pos == std::string::npos) pos = path.rfind('\\', from);
    }
}

void FileSystemFilter::Cleanup(std::string& path) const {
    if (path.empty()) return;

    std::string::size_type start = path.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) start = path.length();
    path.erase(0, start);

    std::string out;
    out.reserve(path.length());
    char last = 0;
    const size_t n = path.length();
    for (size_t i = 0; i < n; ++i) {
        // Leave protocol markers and network share prefixes alone.
        if (path.compare(i, 3, "://") == 0) {
            const size_t end = std::min(n, i + 4);
            out.append(path, i, end - i);
            i = end - 1;
            continue;
        }
        if (i == 0 && path.compare(0, 2, "\\\\") == 0) {
            const size_t end = std::min(n, size_t(3));
            out.append(path, 0, end);
            i = end - 1;
            continue;
        }
        const char c = path[i];
        if (c == '/' || c == '\\') {
            // last holds our separator after either kind of slash, so a mixed run collapses to one
            // as well.
            if (last == separator) continue;
            out += separator;
            last = separator;
            continue;
        }
        out += c;
        last = c;
    }
    path.swap(out);
}

} // namespace Vorlix
