// COB binary flavour: little-endian chunks of a 20-byte header and their data,
// read into the chunk model.
#include "formats/cob/COBImporter.h"

#include "common/CountCheck.h"

#include <algorithm>
#include <string>

namespace Vorlix {

namespace {

// Fails unless `count` entries of `entryBytes` each can still be read.
void CheckCount(LittleEndianStreamReader& reader, int32_t count, size_t entryBytes, const char* what) {
    // For example, with 30 bytes left before the read limit, 2 entries of 12 bytes fit and 3 do
    // not. The sign is tested before the cast, since a negative count would turn into a huge
    // unsigned one.
    if (count >= 0 && CountFits(uint64_t(count), entryBytes, reader.GetRemainingSizeToLimit())) return;
    const std::string reason =
        std::string("COB: ") + what + " count " + std::to_string(count) + " does not fit into the file";
    if (count < 0) throw DeadlyImportError(reason);
    CheckCountFits(reader, uint64_t(count), entryBytes, reason.c_str());
}

// Moves by `bytes` from the current position; beyond the data it fails.
void Skip(LittleEndianStreamReader& reader, uint64_t bytes) {
    // The distance is compared as 64 bits before it is narrowed to size_t. Since it is measured to
    // the read limit, a skip inside a chunk of known size cannot leave that chunk.
    if (bytes > reader.GetRemainingSizeToLimit()) {
        throw DeadlyImportError(kEndOfReadLimitText);
    }
    reader.IncPtr(static_cast<size_t>(bytes));
}

} // namespace

void COBImporter::ReadBinaryFile(COB::Scene& out, LittleEndianStreamReader* stream) {
    LittleEndianStreamReader& reader = *stream;
    // The loop returns only at an `END ` chunk; any other way out is an exception. The whole
    // header is read before the name is looked at, so `END ` needs its full 20 bytes too.
    for (;;) {
        std::string name(4, ' ');
        for (char& c : name) c = static_cast<char>(reader.GetI1());

        COB::ChunkInfo nfo;
        const int16_t major = reader.GetI2();
        const int16_t minor = reader.GetI2();
        // Major 0 and minor 8 give 8. The text flavour weights the major number by 100 instead, so
        // limits for the two flavours agree only while the major number is 0.
        nfo.version = static_cast<uint32_t>(int32_t(major) * 10 + int32_t(minor));
        nfo.id = static_cast<uint32_t>(reader.GetI4());
        nfo.parent_id = static_cast<uint32_t>(reader.GetI4());
        nfo.size = static_cast<uint32_t>(reader.GetI4());

        // A reader reads at most its chunk's data, often only the front of
        // it; the next chunk follows the data whatever the reader consumed.
        const auto read = [&](void (COBImporter::*chunkReader)(COB::Scene&, LittleEndianStreamReader&,
                                                               const COB::ChunkInfo&),
                              uint32_t maxVersion) {
            // The version is tested first, so the chunk readers see only versions up to their
            // limit and need no test of their own for newer ones.
            if (nfo.version > maxVersion) {
                UnsupportedChunk_Binary(reader, nfo, name.c_str());
                return;
            }
            // Without a size there is no boundary to set or to jump to: the next header is
            // expected exactly where the reader stops.
            if (nfo.size == COB::ChunkInfo::NO_SIZE) {
                (this->*chunkReader)(out, reader, nfo);
                return;
            }
            const unsigned int start = reader.GetCurrentPos();
            const unsigned int limit = reader.GetReadLimit();
            // Tested before the limit is moved, so start + nfo.size stays within the old limit.
            // With data starting at 52 and a size of 100, the reader is confined to positions
            // below 152, and the next header is read at 152.
            if (nfo.size > reader.GetRemainingSizeToLimit()) {
                throw DeadlyImportError(kEndOfReadLimitText);
            }
            reader.SetReadLimit(start + nfo.size);
            (this->*chunkReader)(out, reader, nfo);
            // The outer limit has to be put back, or the next chunk's header would lie beyond the
            // limit of this one.
            reader.SetReadLimit(limit);
            reader.SetCurrentPos(start + nfo.size);
        };

        if (name == "PolH") {
            read(&COBImporter::ReadPolH_Binary, 8);
        } else if (name == "BitM") {
            read(&COBImporter::ReadBitM_Binary, 1);
        } else if (name == "Grou") {
            read(&COBImporter::ReadGrou_Binary, 2);
        } else if (name == "Lght") {
            read(&COBImporter::ReadLght_Binary, 2);
        } else if (name == "Came") {
            read(&COBImporter::ReadCame_Binary, 2);
        } else if (name == "Mat1") {
            read(&COBImporter::ReadMat1_Binary, 8);
        } else if (name == "Unit") {
            read(&COBImporter::ReadUnit_Binary, 1);
        } else if (name == "OLay") {
            // Layers are passed over silently when they can be.
            if (nfo.size == COB::ChunkInfo::NO_SIZE) {
                // The report throws when the size is unknown, so the Skip below is reached only
                // with a real size and the data is not skipped twice.
                UnsupportedChunk_Binary(reader, nfo, "OLay");
            }
            Skip(reader, nfo.size);
        } else if (name == "END ") {
            return;
        } else {
            UnsupportedChunk_Binary(reader, nfo, name.c_str());
        }
    }
}

void COBImporter::UnsupportedChunk_Binary(LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo,
                                          const char* name) {
    // The report goes first because it throws for an unknown size, which must not be used as a
    // distance.
    ReportUnsupportedChunk(nfo, name);
    Skip(reader, nfo.size);
}

void COBImporter::ReadString_Binary(std::string& out, LittleEndianStreamReader& reader) {
    // The text is preceded by its length in bytes as a signed 16-bit value, so it has at most
    // 32767 characters. A negative length has to be refused before the cast to size_t would make
    // it huge.
    const int16_t length = reader.GetI2();
    if (length < 0) {
        ThrowException("Negative string length");
    }
    out.resize(static_cast<size_t>(length));
    reader.CopyAndAdvance(&out[0], out.size());
}

void COBImporter::ReadBasicNodeInfo_Binary(COB::Node& msh, LittleEndianStreamReader& reader,
                                           const COB::ChunkInfo& /*nfo*/) {
    const int16_t dupCount = reader.GetI2();
    ReadString_Binary(msh.name, reader);
    // The count is always appended: `Cube` with 0 becomes `Cube_0`. It is printed as unsigned, so
    // -1 would give `Cube_4294967295`.
    msh.name += "_" + std::to_string(static_cast<uint32_t>(int32_t(dupCount)));

    // Axes and centre, not used.
    Skip(reader, 48);
    // Only three rows are stored in the file, unlike the four of the text flavour; the fourth row
    // keeps the values the node was constructed with.
    for (unsigned int y = 0; y < 3; ++y) {
        for (unsigned int x = 0; x < 4; ++x) {
            msh.transform[y][x] = reader.GetF4();
        }
    }
}

void COBImporter::ReadPolH_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo) {
    out.nodes.push_back(std::make_shared<COB::Mesh>());
    COB::Mesh& msh = static_cast<COB::Mesh&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;

    ReadBasicNodeInfo_Binary(msh, reader, nfo);

    const int32_t numPositions = reader.GetI4();
    // Twelve bytes are the three 32-bit floats of a position. The check precedes resize, so the
    // array is sized only for entries the remaining data can hold.
    CheckCount(reader, numPositions, 12, "Position");
    msh.vertex_positions.resize(static_cast<size_t>(numPositions));
    for (vxVector3D& v : msh.vertex_positions) {
        v = reader.GetVector3();
    }

    const int32_t numTexCoords = reader.GetI4();
    CheckCount(reader, numTexCoords, 8, "Texture coordinate");
    msh.texture_coords.resize(static_cast<size_t>(numTexCoords));
    for (vxVector2D& v : msh.texture_coords) {
        v.x = reader.GetF4();
        v.y = reader.GetF4();
    }

    // A face entry takes at least its flags and corner count.
    const int32_t numEntries = reader.GetI4();
    CheckCount(reader, numEntries, 3, "Face");
    // The entry count includes holes, which add no face of their own, so this may reserve more
    // than is used.
    msh.faces.reserve(static_cast<size_t>(numEntries));
    for (int32_t i = 0; i < numEntries; ++i) {
        const bool hole = (reader.GetI1() & 0x08) != 0;
        const int16_t numCorners = reader.GetI2();
        if (hole) {
            // A hole extends the face before it, so without one the call to back() below would act
            // on an empty vector.
            if (msh.faces.empty()) {
                ThrowException("A hole is the first entity in the `PolH` chunk with id ", nfo.id);
            }
        } else {
            msh.faces.emplace_back();
            // The material number is present only for a face, not for a hole. It is widened with
            // its sign, exactly as matnum is in ReadMat1_Binary, so equal 16-bit values stay
            // equal.
            msh.faces.back().material = static_cast<uint32_t>(int32_t(reader.GetI2()));
        }
        // A negative corner count fails here too. Eight bytes are the two 32-bit indices of a
        // corner.
        CheckCount(reader, numCorners, 8, "Corner");

        // A hole's corners join the last face, in reverse order.
        std::vector<COB::VertexIndex>& indices = msh.faces.back().indices;
        // Marks where this entry's corners begin, so that only they are reversed: a face 0 1 2 3
        // followed by a hole 4 5 6 gives first = 4 and the list 0 1 2 3 6 5 4.
        const size_t first = indices.size();
        for (int16_t k = 0; k < numCorners; ++k) {
            COB::VertexIndex v;
            v.pos_idx = static_cast<uint32_t>(reader.GetI4());
            v.uv_idx = static_cast<uint32_t>(reader.GetI4());
            indices.push_back(v);
        }
        if (hole) {
            std::reverse(indices.begin() + static_cast<std::ptrdiff_t>(first), indices.end());
        }
    }

    if (nfo.version >= 5) {
        msh.draw_flags = static_cast<uint32_t>(reader.GetI4());
    }
    // The value is dropped but must be consumed: when the chunk has no known size, the next header
    // is read directly behind it.
    if (nfo.version == 6 || nfo.version == 7) {
        reader.GetI4();
    }
}

void COBImporter::ReadBitM_Binary(COB::Scene& /*out*/, LittleEndianStreamReader& reader, const COB::ChunkInfo& /*nfo*/) {
    // A thumbnail header and its image; nothing is kept.
    const uint32_t headerSize = reader.GetU4();
    Skip(reader, headerSize);
    Skip(reader, 4);
    const int32_t imageSize = reader.GetI4();
    if (imageSize < 0) {
        ThrowException("Negative thumbnail size in `BitM` chunk");
    }
    Skip(reader, static_cast<uint32_t>(imageSize));
}

void COBImporter::ReadMat1_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo) {
    out.materials.emplace_back();
    COB::Material& mat = out.materials.back();
    static_cast<COB::ChunkInfo&>(mat) = nfo;

    mat.matnum = static_cast<uint32_t>(int32_t(reader.GetI2()));
    switch (reader.GetI1()) {
    case 'f':
        mat.shader = COB::Material::FLAT;
        break;
    case 'p':
        mat.shader = COB::Material::PHONG;
        break;
    case 'm':
        mat.shader = COB::Material::METAL;
        break;
    // An unknown letter is logged and treated as flat, so the rest of the material is still read.
    default:
        LogError("Unrecognized shader type in `Mat1` chunk with id ", nfo.id);
        mat.shader = COB::Material::FLAT;
    }
    // The faceting letter is checked but not stored; an unknown one only logs an error.
    switch (reader.GetI1()) {
    case 'f':
    case 'a':
    case 's':
        break;
    default:
        LogError("Unrecognized faceting mode in `Mat1` chunk with id ", nfo.id);
    }
    reader.GetI1(); // faceting angle

    mat.rgb.r = reader.GetF4();
    mat.rgb.g = reader.GetF4();
    mat.rgb.b = reader.GetF4();
    reader.GetF4(); // alpha
    mat.ka = reader.GetF4();
    mat.ks = reader.GetF4();
    mat.exp = reader.GetF4();
    mat.ior = reader.GetF4();

    // Optional texture records, each after a two-character marker; the data
    // of a chunk may end before a marker.
    char marker[2] = {0, 0};
    // True while marker holds two characters that were read but belong to no record yet.
    bool unused = false;
    const auto nextMarker = [&]() {
        // With fewer than two bytes left nothing is read and the flag becomes false, so the old
        // marker content no longer matches and nothing is given back at the end.
        unused = reader.GetRemainingSizeToLimit() >= 2;
        if (unused) reader.CopyAndAdvance(marker, 2);
    };
    const auto is = [&](char kind) { return unused && marker[0] == kind && marker[1] == ':'; };
    const auto readTexture = [&](bool withTransform) {
        auto texture = std::make_shared<COB::Texture>();
        // One byte in front of the path is read and dropped. The environment texture has no offset
        // and scale values behind its path; the other two have four floats.
        reader.GetI1();
        ReadString_Binary(texture->path, reader);
        if (withTransform) {
            texture->transform.mTranslation.x = reader.GetF4();
            texture->transform.mTranslation.y = reader.GetF4();
            texture->transform.mScaling.x = reader.GetF4();
            texture->transform.mScaling.y = reader.GetF4();
        }
        return texture;
    };
    // The records are recognised only in the order e, t, b, and each may be absent. If the first
    // marker is `t:`, the test for e fails without consuming it and the test for t takes it.
    nextMarker();
    if (is('e')) {
        mat.tex_env = readTexture(false);
        nextMarker();
    }
    if (is('t')) {
        mat.tex_color = readTexture(true);
        nextMarker();
    }
    if (is('b')) {
        mat.tex_bump = readTexture(true);
        // A bump record has one more float, which is not kept. No marker is read after it, so
        // there is nothing to give back.
        reader.GetF4();
        unused = false;
    }
    if (unused) {
        // The two characters read belong to whatever follows, perhaps the name of the next chunk,
        // so the position goes back by two. The cast wraps around, and adding the result acts as
        // subtracting 2.
        reader.IncPtr(static_cast<size_t>(-2));
    }
}

void COBImporter::ReadGrou_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo) {
    out.nodes.push_back(std::make_shared<COB::Group>());
    COB::Group& msh = static_cast<COB::Group&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;
    ReadBasicNodeInfo_Binary(msh, reader, nfo);
}

void COBImporter::ReadLght_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo) {
    // Only the node header is read; the light keeps its defaults.
    out.nodes.push_back(std::make_shared<COB::Light>());
    COB::Light& msh = static_cast<COB::Light&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;
    ReadBasicNodeInfo_Binary(msh, reader, nfo);
}

void COBImporter::ReadCame_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo) {
    out.nodes.push_back(std::make_shared<COB::Camera>());
    COB::Camera& msh = static_cast<COB::Camera&>(*out.nodes.back());
    static_cast<COB::ChunkInfo&>(msh) = nfo;
    ReadBasicNodeInfo_Binary(msh, reader, nfo);

    // The 16-bit value is read only for version 2, since && stops at the first false operand;
    // older cameras end with the node header.
    if (nfo.version == 2 && reader.GetI2() == 512) {
        Skip(reader, 42);
    }
}

void COBImporter::ReadUnit_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo) {
    // The value is checked, but the unit has no effect on the scene.
    if (!out.FindNodeById(nfo.parent_id)) {
        LogWarn("`Unit` chunk ", nfo.id, " is a child of ", nfo.parent_id, " which does not exist");
        return;
    }
    const int16_t t = reader.GetI2();
    // The unsigned cast lets one comparison reject both ends: -1 becomes 65535, which is above 7.
    if (static_cast<uint16_t>(t) > 7) {
        LogWarn(static_cast<uint32_t>(int32_t(t)), " is not a valid value for `Units` attribute in `Unit chunk` ", nfo.id);
    }
}

} // namespace Vorlix
