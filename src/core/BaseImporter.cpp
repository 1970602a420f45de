// The reader frame and its file recognition and text loading helpers.
#include <vorlix/BaseImporter.h>

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>

#include "common/AsciiCase.h"
#include "common/ByteSwapper.h"
#include "common/ConvertUTF.h"
#include "common/MemoryAccount.h"
#include "common/OversizedFaces.h"
#include "common/ScopedStream.h"
#include "core/FileSystemFilter.h"
#include "postprocess/StepHelpers.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Vorlix {

namespace {

// Mends, for every reader, what a damaged file leaves in a scene that the
// validator refuses: meshes without vertices or faces are dropped with their
// node references, and a scene left without meshes is flagged incomplete. A
// look at each mesh; the node graph is walked only when a mesh goes.
void DropEmptyMeshes(vxScene* scene) {
    const unsigned int numMeshes = scene->mMeshes ? scene->mNumMeshes : 0;
    std::vector<unsigned char> empty;
    unsigned int dropped = 0;
    for (unsigned int i = 0; i < numMeshes; ++i) {
        const vxMesh* mesh = scene->mMeshes[i];
        // A null entry is passed over, not counted as an empty mesh. One of the two counts being
        // zero is enough to drop a mesh.
        if (!mesh || (mesh->mNumVertices && mesh->mNumFaces)) continue;
        // The flags are allocated at the first empty mesh, so an intact scene costs no memory;
        // they run parallel to mMeshes.
        if (empty.empty()) empty.resize(numMeshes);
        empty[i] = 1;
        ++dropped;
    }
    if (dropped) {
        DefaultLogger::get()->warn(std::to_string(dropped) + " meshes without vertices or faces are dropped");
        DropMeshes(scene, empty);
    }
    // The count is read again because the drop above can leave no mesh. An array allocated for
    // zero meshes is freed here too.
    if (!scene->mNumMeshes) {
        delete[] scene->mMeshes;
        scene->mMeshes = nullptr;
        if (!(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE)) {
            DefaultLogger::get()->warn("No meshes loaded, setting VX_SCENE_FLAGS_INCOMPLETE");
            scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        }
    }
}

} // namespace

BaseImporter::BaseImporter() : mProgressHandler(nullptr) {}

BaseImporter::~BaseImporter() = default;

void BaseImporter::SetupProperties(const Importer* /*importer*/) {}

// Runs one import and returns a scene the caller owns, or null with the reason in mErrorText. The
// handler and the properties are set before InternReadFile, which may depend on both.
vxScene* BaseImporter::ReadFile(const Importer* importer, const std::string& file, IOSystem* io) {
    mProgressHandler = importer->GetProgressHandler();
    SetupProperties(importer);

    // A reader run outside an Importer's import gets an allowance of its own.
    MemoryAccount ownAccount(importer);
    // Declared ahead of the filter and the scene, so it is destroyed after them and still covers
    // their release.
    const MemoryAccount::Scope accountScope(ownAccount);
    FileSystemFilter filter(file, io);
    std::unique_ptr<vxScene> scene(new vxScene());
    try {
        InternReadFile(file, scene.get(), &filter);
        SplitOversizedFaces(scene.get());
        // Comes after the split so that it judges the meshes as the split leaves them.
        DropEmptyMeshes(scene.get());
        // A refusal noted inside a callback, as the zip callbacks do, was swallowed there and
        // never arrived as an exception. This last call inside the try is where it can still end
        // an import that seemed to succeed.
        MemoryAccount::PassRefusedAllocation();
    } catch (const std::bad_alloc&) {
        // An import this one is nested in ends for it too.
        MemoryAccount::NoteRefusedAllocation();
        mErrorText = kOutOfMemoryText;
        DefaultLogger::get()->error(mErrorText.c_str());
        // The unique_ptr frees the partly filled scene on this path.
        return nullptr;
    } catch (const std::exception& e) {
        // A failure that followed from a refused allocation (a file that could not be opened
        // for it) is told as what it is.
        mErrorText = MemoryAccount::AllocationRefused() ? kOutOfMemoryText : e.what();
        DefaultLogger::get()->error(mErrorText.c_str());
        return nullptr;
    }
    return scene.release();
}

// Adds the space-separated entries of the description to the set without clearing it, so lists of
// several readers can be collected in one set. Entries keep their case.
void BaseImporter::GetExtensionList(std::set<std::string>& extensions) {
    const vxImporterDesc* desc = GetInfo();
    if (!desc || !desc->mFileExtensions) return;
    const char* p = desc->mFileExtensions;
    while (*p) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        // Spaces at the end of the list leave p at start, and no empty extension is stored.
        if (p != start) extensions.insert(std::string(start, p));
    }
}

std::string BaseImporter::GetExtension(const std::string& file) {
    const std::string::size_type pos = file.rfind('.');
    if (pos == std::string::npos) return std::string();
    // The result has no dot and is in lower case: "Model.OBJ" gives "obj", and "model." gives an
    // empty string, the same as a name without a dot.
    return Ascii::ToLower(file.substr(pos + 1));
}

bool BaseImporter::SimpleExtensionCheck(const std::string& file, const char* ext0, const char* ext1, const char* ext2) {
    const std::string::size_type pos = file.rfind('.');
    if (pos == std::string::npos) return false;
    const char* ext = file.c_str() + pos + 1;
    if (ext0 && Ascii::EqualsNoCase(ext, ext0)) return true;
    if (ext1 && Ascii::EqualsNoCase(ext, ext1)) return true;
    if (ext2 && Ascii::EqualsNoCase(ext, ext2)) return true;
    return false;
}

// Decides from the name first and opens the file only if that settles nothing: a listed extension
// accepts at once, an unlisted one rejects unless checkSignature is set, and a file without
// extension goes on to the token search.
bool BaseImporter::CanReadByExtensionOrToken(const std::string& file, IOSystem* io, bool checkSignature,
                                             std::initializer_list<const char*> extensions,
                                             std::initializer_list<const char*> tokens, unsigned int searchBytes,
                                             bool lineStartOnly) {
    const std::string extension = GetExtension(file);
    for (const char* e : extensions) {
        // An exact comparison with a lower-cased extension, so the list must be in lower case to
        // match.
        if (extension == e) return true;
    }
    if (!extension.empty() && !checkSignature) return false;
    // Without a file system the content cannot be looked at, and the file counts as a possible
    // match.
    if (!io) return true;
    return SearchFileHeaderForToken(io, file, const_cast<const char**>(tokens.begin()),
                                    static_cast<unsigned int>(tokens.size()), searchBytes, lineStartOnly);
}

bool BaseImporter::SearchFileHeaderForToken(IOSystem* io, const std::string& file, const char** tokens,
                                            unsigned int numTokens, unsigned int maxBytes, bool lineStartOnly) {
    if (!io || !tokens) return false;
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) return false;

    // One byte more than is read, for the terminator strstr needs even when no NUL was dropped.
    std::unique_ptr<char[]> buffer(new char[size_t(maxBytes) + 1]);
    const size_t read = stream->Read(buffer.get(), 1, maxBytes);
    if (!read) return false;

    // Lower-case and drop NUL bytes so the ASCII of UTF-16/32 text is contiguous.
    char* out = buffer.get();
    for (size_t i = 0; i < read; ++i) {
        const char c = buffer[i];
        // Compacts in place; out never passes the byte being read. UTF-16 "v\0n\0" becomes "vn".
        if (c) *out++ = Ascii::ToLower(c);
    }
    *out = '\0';
    const char* text = buffer.get();

    std::string token;
    for (unsigned int i = 0; i < numTokens; ++i) {
        if (!tokens[i]) continue;
        token = Ascii::ToLower(tokens[i]);
        // strstr finds an empty token at the start of every text, which would accept any file.
        if (token.empty()) continue;
        const char* r = std::strstr(text, token.c_str());
        if (!r) continue;
        // The test for the start of the text comes first, as r[-1] would lie before the buffer
        // there.
        if (r == text || !lineStartOnly || r[-1] == '\r' || r[-1] == '\n') {
            DefaultLogger::get()->debug((std::string("Found positive match for header keyword: ") + tokens[i]).c_str());
            return true;
        }
    }
    return false;
}

// magic holds num candidates of size bytes each, back to back. Those of 2 or 4 bytes match in
// either byte order, so file bytes 12 34 match a candidate 34 12; other sizes must match byte for
// byte.
bool BaseImporter::CheckMagicToken(IOSystem* io, const std::string& file, const void* magic, unsigned int num,
                                   unsigned int offset, unsigned int size) {
    // 16 is the capacity of the local buffer below.
    if (!io || !magic || !size || size > 16) return false;
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) return false;

    stream->Seek(offset, vxOrigin_SET);
    uint8_t data[16];
    if (stream->Read(data, 1, size) != size) return false;

    const uint8_t* candidates = static_cast<const uint8_t*>(magic);
    for (unsigned int i = 0; i < num; ++i, candidates += size) {
        if (size == 2) {
            uint16_t a, b;
            // Copied rather than cast, since the candidates need not be aligned for an integer.
            std::memcpy(&a, data, 2);
            std::memcpy(&b, candidates, 2);
            if (a == b || a == ByteSwap::Swapped(b)) return true;
        } else if (size == 4) {
            uint32_t a, b;
            std::memcpy(&a, data, 4);
            std::memcpy(&b, candidates, 4);
            if (a == b || a == ByteSwap::Swapped(b)) return true;
        } else if (!std::memcmp(data, candidates, size)) {
            return true;
        }
    }
    return false;
}

namespace {

// Only logs: the caller keeps whatever was converted before the bad sequence.
void ReportResult(ConversionResult res) {
    if (res == sourceExhausted) {
        DefaultLogger::get()->error("Source ends with incomplete character sequence, transformation to UTF-8 fails");
    } else if (res == sourceIllegal) {
        DefaultLogger::get()->error("Source contains illegal character sequence, transformation to UTF-8 fails");
    }
}

// Converts units of UTF-16 or UTF-32 to UTF-8, growing the output until it fits.
template <typename Unit, typename Convert>
void ConvertUnits(std::vector<char>& data, size_t markBytes, size_t initialOut, Convert convert) {
    // Bytes that do not fill a unit are left out: 9 bytes after the mark make 4 UTF-16 units.
    const size_t units = (data.size() - markBytes) / sizeof(Unit);
    std::vector<Unit> in(units);
    if (units) std::memcpy(in.data(), data.data() + markBytes, units * sizeof(Unit));

    std::vector<char> out(initialOut ? initialOut : 1);
    ConversionResult res;
    UTF8* written;
    for (;;) {
        // The converter advances both pointers, so each attempt starts again from the first unit
        // with the larger output.
        const Unit* src = in.data();
        written = reinterpret_cast<UTF8*>(out.data());
        res = convert(&src, in.data() + units, &written, reinterpret_cast<UTF8*>(out.data()) + out.size(),
                      lenientConversion);
        if (res != targetExhausted) break;
        // The added 4 keeps tiny buffers growing: 1 byte becomes 5, where half of 1 would add
        // nothing.
        out.resize(out.size() + out.size() / 2 + 4);
    }
    ReportResult(res);
    out.resize(static_cast<size_t>(written - reinterpret_cast<UTF8*>(out.data())));
    data.swap(out);
}

} // namespace

void BaseImporter::ConvertToUTF8(std::vector<char>& data) {
    const size_t size = data.size();
    if (size < 8) throw DeadlyImportError("File is too small");

    const uint8_t* b = reinterpret_cast<const uint8_t*>(data.data());
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        DefaultLogger::get()->debug("Found UTF-8 BOM ...");
        data.erase(data.begin(), data.begin() + 3);
        return;
    }

    // Must be tested before UTF-16, whose mark FF FE is also the start of this one.
    if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) {
        DefaultLogger::get()->debug("Found UTF-32 BOM ...");
        ConvertUnits<UTF32>(data, 4, size / 2, ConvertUTF32toUTF8);
        return;
    }

    if (b[0] == 0xFE && b[1] == 0xFF) {
        // Swapping turns the mark into FF FE as well, so the branch below handles both byte
        // orders. An odd last byte stays where it is.
        for (size_t i = 0; i + 1 < size; i += 2) std::swap(data[i], data[i + 1]);
    }
    b = reinterpret_cast<const uint8_t*>(data.data());
    if (b[0] == 0xFF && b[1] == 0xFE) {
        DefaultLogger::get()->debug("Found UTF-16 BOM ...");
        // The size is a first guess. 100 units of three UTF-8 bytes each, 202 bytes with the mark,
        // start at 151 and grow to 230, then 349, to hold 300.
        ConvertUnits<UTF16>(data, 2, size * 3 / 4, ConvertUTF16toUTF8);
    }
}

// Works in place, as a character never gets longer: j stays at or behind i.
void BaseImporter::ConvertUTF8toISO8859_1(std::string& data) {
    const size_t size = data.size();
    size_t i = 0, j = 0;
    while (i < size) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            data[j++] = data[i++];
        } else if (i + 1 < size) {
            if (c == 0xC2) {
                data[j++] = data[i + 1];
                i += 2;
            } else if (c == 0xC3) {
                // C3 A9 becomes A9 + 40 = E9. After C2 the second byte is already the Latin-1
                // code.
                data[j++] = static_cast<char>(static_cast<unsigned char>(data[i + 1]) + 0x40);
                i += 2;
            } else {
                const std::string msg = std::string("UTF8 code ") + data[i] + data[i + 1] +
                                        " can not be converted into ISA-8859-1.";
                DefaultLogger::get()->error(msg.c_str());
                // A pair without a counterpart is logged and both bytes are kept as they are.
                data[j++] = data[i++];
                data[j++] = data[i++];
            }
        } else {
            DefaultLogger::get()->error("UTF8 code but only one character remaining");
            data[j++] = data[i++];
        }
    }
    data.resize(j);
}

// Expects the stream at its start, since it must deliver FileSize() bytes. On return data is
// NUL-terminated and its size includes that NUL.
void BaseImporter::TextFileToBuffer(IOStream* stream, std::vector<char>& data) {
    const size_t size = stream->FileSize();
    if (!size) throw DeadlyImportError("File is empty");

    // The spare byte lets the terminator be appended without a reallocation when the text needs no
    // conversion.
    data.reserve(size + 1);
    data.resize(size);
    if (stream->Read(data.data(), 1, size) != size) throw DeadlyImportError("File read error");

    ConvertToUTF8(data);
    data.push_back('\0');
}

} // namespace Vorlix
