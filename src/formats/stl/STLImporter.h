// Reader of stereolithography (STL) files, binary and text.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/color4.h>

#include "common/LogAux.h"

#include <cstddef>
#include <string>

namespace Vorlix {

class STLImporter : public BaseImporter, public LogFunctions<STLImporter> {
public:
    STLImporter();
    ~STLImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Binary form, streamed from the raw bytes after the 84-byte header
    // (STLBinary.cpp). True when the header named a colour and no facet
    // carried one of its own.
    bool LoadBinaryFile(IOStream* stream, const unsigned char* header);
    // Text form over mBuffer (STLAscii.cpp).
    void LoadASCIIFile();

    const char* mBuffer;      // text of an ASCII file, NUL-terminated
    size_t mBufferSize;       // characters in mBuffer before the NUL
    size_t mFileSize;         // bytes of the file as the stream reports them
    vxScene* mScene;          // scene being filled, not owned
    vxColor4D mDefaultColor;  // object colour; set from a binary "COLOR=" header
};

template <> const std::string LogFunctions<STLImporter>::log_prefix;

} // namespace Vorlix
