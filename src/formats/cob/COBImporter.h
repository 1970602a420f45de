// Reader of TrueSpace COB and SCN files, little-endian text and binary
// flavours. COBImporter.cpp holds the frame, COBAscii.cpp and COBBinary.cpp
// read the chunks into the model of COBScene.h, COBSceneBuilder.cpp turns
// that model into the scene.
#pragma once

#include <vorlix/BaseImporter.h>

#include "common/LineSplitter.h"
#include "common/LogAux.h"
#include "common/ObjectBudget.h"
#include "common/ObjectNames.h"
#include "common/StreamReader.h"
#include "common/StringFormatter.h"

#include "formats/cob/COBScene.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct vxNode;

namespace Vorlix {

class COBImporter : public BaseImporter, public LogFunctions<COBImporter> {
public:
    COBImporter();
    ~COBImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    /** What the node conversion needs beyond the chunk model. */
    struct BuildContext {
        /** (mesh id, material number) -> index of the last such material. */
        std::map<std::pair<uint32_t, uint32_t>, size_t> materials;
        unsigned int meshCapacity = 0;
        unsigned int lightCapacity = 0;
        unsigned int cameraCapacity = 0;
        /** The lights and cameras made, with their nodes. */
        std::vector<NamedObject> objects;
        /** Pays for the meshes and materials made per material number. */
        ObjectBudget budget{0};
    };

    /** Logs a chunk that is not read, or fails when its size is unknown. */
    static void ReportUnsupportedChunk(const COB::ChunkInfo& nfo, const char* name);

    // Text flavour (COBAscii.cpp).
    void ReadAsciiFile(COB::Scene& out, LittleEndianStreamReader* stream);
    void ReadChunkInfo_Ascii(COB::ChunkInfo& out, const LineSplitter& splitter);
    void ReadBasicNodeInfo_Ascii(COB::Node& msh, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    static const char* ReadFloatTriple_Ascii(const char* in, float* out);
    void UnsupportedChunk_Ascii(LineSplitter& splitter, const COB::ChunkInfo& nfo, const char* name);
    void ReadPolH_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadBitM_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadMat1_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadGrou_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadLght_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadCame_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadBone_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadChan_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);
    void ReadUnit_Ascii(COB::Scene& out, LineSplitter& splitter, const COB::ChunkInfo& nfo);

    // Binary flavour (COBBinary.cpp).
    void ReadBinaryFile(COB::Scene& out, LittleEndianStreamReader* stream);
    void ReadString_Binary(std::string& out, LittleEndianStreamReader& reader);
    void ReadBasicNodeInfo_Binary(COB::Node& msh, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);
    void UnsupportedChunk_Binary(LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo, const char* name);
    void ReadPolH_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);
    void ReadBitM_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);
    void ReadMat1_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);
    void ReadGrou_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);
    void ReadLght_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);
    void ReadCame_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);
    void ReadUnit_Binary(COB::Scene& out, LittleEndianStreamReader& reader, const COB::ChunkInfo& nfo);

    // Scene building (COBSceneBuilder.cpp).
    void BuildScene(COB::Scene& model, uint64_t fileSize, vxScene* scene);
    /** Converts the node and its subtree without recursion; the caller owns the result. */
    vxNode* BuildNodes(const COB::Node& root, const COB::Scene& scin, vxScene* fill, BuildContext& context);
    void ConvertNode(const COB::Node& node, const COB::Scene& scin, vxScene* fill, BuildContext& context,
                     vxNode* out);
    static bool HasCorners(const std::vector<const COB::Face*>& faces);
    /** Books a mesh and its material; past the budget warns once and returns false. */
    static bool TakeMeshAndMaterial(BuildContext& context);
    /** Appends a mesh of the faces and its material (null: a default one) to the scene. */
    static void ConvertFaces(const COB::Mesh& mesh, const std::vector<const COB::Face*>& faces,
                             const COB::Material* material, vxScene* fill);
};

template <> const std::string LogFunctions<COBImporter>::log_prefix;

} // namespace Vorlix
