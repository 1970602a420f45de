// Reader of DXF drawings in text form: 3D polylines, polyface meshes, 3D faces,
// lines and block insertions. DXFImporter.cpp holds the frame, the line reader
// and the section loop, DXFEntities.cpp the BLOCKS and ENTITIES parsers and
// DXFSceneBuilder.cpp the conversion into meshes, nodes and a material.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/matrix4x4.h>

#include "common/LogAux.h"

#include "formats/dxf/DXFHelper.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vorlix {

class DXFImporter : public BaseImporter, public LogFunctions<DXFImporter> {
public:
    DXFImporter();
    ~DXFImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

    void SetupProperties(const Importer* importer) override;

    /** What an inserted polyline books before it is placed: its face corners as generated
     *  geometry (GeometryBudget), and its places in the list of placed lines and in its layer's
     *  list, each up to twice, in the memory account. */
    static constexpr uint64_t kBytesPerInsertedLine = 48;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    typedef std::map<std::string, const DXF::Block*> BlockMap;

    /** A polyline as it goes into a mesh: a block's own, or one inserted from
     *  another block, moved by the insertion's transformation. */
    struct PlacedLine {
        const DXF::PolyLine* line;
        /** Index into the transformations; -1 to take the positions as they are. */
        int trafo;
    };
    struct Placement {
        std::vector<PlacedLine> lines;
        std::vector<vxMatrix4x4> trafos;
    };

    // Sections (DXFImporter.cpp, DXFEntities.cpp).
    void ParseHeader(DXF::LineReader& reader, DXF::FileData& output);
    void SkipSection(DXF::LineReader& reader);
    void ParseBlocks(DXF::LineReader& reader, DXF::FileData& output);
    void ParseBlock(DXF::LineReader& reader, DXF::FileData& output);
    void ParseEntities(DXF::LineReader& reader, DXF::FileData& output);
    void ParsePolyLine(DXF::LineReader& reader, DXF::FileData& output);
    void ParsePolyLineVertex(DXF::LineReader& reader, DXF::PolyLine& line);
    void Parse3DFace(DXF::LineReader& reader, DXF::FileData& output);
    void ParseInsertion(DXF::LineReader& reader, DXF::FileData& output);
    /** Advances over a code-0 pair that starts nothing we read; an entity kind
     *  is warned about the first time it is met. */
    void SkipEntity(DXF::LineReader& reader, DXF::FileData& output);

    // Scene building (DXFSceneBuilder.cpp).
    void ConvertMeshes(vxScene* scene, DXF::FileData& output);
    /** False when insertions were left out (past the memory allowance or the bound on visits). */
    bool ExpandBlockReferences(const DXF::Block& block, const BlockMap& blocksByName, Placement& placement);
    void GenerateHierarchy(vxScene* scene, DXF::FileData& output);
    void GenerateMaterials(vxScene* scene, DXF::FileData& output);

    /** Bytes of the file read, for the bound on insertions followed, and the caller's rate of
     *  generated corners. */
    uint64_t mFileSize = 0;
    uint64_t mCornersPerByte = 0;
};

template <>
const std::string LogFunctions<DXFImporter>::log_prefix;

} // namespace Vorlix
