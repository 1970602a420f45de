/** Base class of every reader, with helpers to recognise files and load text. */
#pragma once
#ifndef VX_BASEIMPORTER_H_INC
#define VX_BASEIMPORTER_H_INC

#include "DeadlyImportError.h"
#include "IOStream.h"
#include "IOSystem.h"
#include "importerdesc.h"
#include "scene.h"

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace Vorlix {

class Importer;
class ProgressHandler;

class VX_API BaseImporter {
public:
    BaseImporter();
    virtual ~BaseImporter();
    BaseImporter(const BaseImporter&) = delete;
    BaseImporter& operator=(const BaseImporter&) = delete;

    /** Whether the reader takes the file: by extension, or with checkSignature by content. */
    virtual bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const = 0;
    /** Reads configuration before every import; by default nothing. */
    virtual void SetupProperties(const Importer* importer);
    virtual const vxImporterDesc* GetInfo() const = 0;

    /** Imports one file; the caller owns the result. Null on failure, with the reason in GetErrorString(). */
    vxScene* ReadFile(const Importer* importer, const std::string& file, IOSystem* io);
    /** Message of this reader's last failed import. */
    const std::string& GetErrorString() const { return mErrorText; }
    /** Adds the extensions of the reader's description to the set. */
    void GetExtensionList(std::set<std::string>& extensions);

    /** Lower-cased text after the last '.'; empty when there is none. */
    static std::string GetExtension(const std::string& file);
    /** Case-insensitive test of the text after the last '.' against up to three extensions. */
    static bool SimpleExtensionCheck(const std::string& file, const char* ext0, const char* ext1 = nullptr,
                                     const char* ext2 = nullptr);
    /** Searches the first maxBytes bytes of the file for one of the tokens, ignoring case and NUL bytes. */
    static bool SearchFileHeaderForToken(IOSystem* io, const std::string& file, const char** tokens,
                                         unsigned int numTokens, unsigned int maxBytes = 200,
                                         bool lineStartOnly = false);
    /** The usual CanRead: true for a file with one of the (lower-case) extensions; otherwise, when
     *  checkSignature is set or the file has no extension, whether the first searchBytes bytes hold
     *  one of the tokens (true when there is no io to look with). */
    static bool CanReadByExtensionOrToken(const std::string& file, IOSystem* io, bool checkSignature,
                                          std::initializer_list<const char*> extensions,
                                          std::initializer_list<const char*> tokens, unsigned int searchBytes = 200,
                                          bool lineStartOnly = false);
    /** Compares the size bytes at offset with num candidate magic values (sizes 2 and 4 also byte-swapped). */
    static bool CheckMagicToken(IOSystem* io, const std::string& file, const void* magic, unsigned int num,
                                unsigned int offset = 0, unsigned int size = 4);
    /** Turns text with a UTF-8, UTF-16 or UTF-32 byte-order mark into UTF-8 in place. */
    static void ConvertToUTF8(std::vector<char>& data);
    /** Turns UTF-8 text into ISO-8859-1 in place. */
    static void ConvertUTF8toISO8859_1(std::string& data);
    /** Reads the whole stream, converts it to UTF-8 and appends a NUL byte. */
    static void TextFileToBuffer(IOStream* stream, std::vector<char>& data);

protected:
    /** Fills the empty scene from the file; opens every file through io; throws on fatal problems. */
    virtual void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) = 0;

    std::string mErrorText;
    ProgressHandler* mProgressHandler;
};

} // namespace Vorlix

#endif
