// Reader of binary Ogre mesh and skeleton files into the Ogre model.
#pragma once

#include "formats/ogre/OgreStructs.h"

#include "common/StreamReader.h"

#include <vorlix/IOSystem.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace Vorlix {
namespace Ogre {

class OgreBinarySerializer {
public:
    /** Reads a whole mesh file; the caller owns the result. */
    static Mesh* ImportMesh(LittleEndianStreamReader* reader);

    /** Loads the skeleton a binary mesh links to; true when a binary skeleton was read.
     *  A link ending in ".skeleton.xml" goes to the XML reader (and gives false). */
    static bool ImportSkeleton(IOSystem* io, Mesh* mesh);
    /** The same for an XML mesh whose link ends in ".skeleton". */
    static bool ImportSkeleton(IOSystem* io, MeshXml* mesh);

private:
    explicit OgreBinarySerializer(LittleEndianStreamReader* reader) : reader(reader) {}

    static std::shared_ptr<LittleEndianStreamReader> OpenReader(IOSystem* io, const std::string& filename);

    // Primitive reads.
    bool ReadBool() { return reader->GetU1() != 0; }
    uint16_t ReadU16() { return reader->GetU2(); }
    uint32_t ReadU32() { return reader->GetU4(); }
    float ReadF32() { return reader->GetF4(); }
    void ReadVector(vxVector3D& v);
    void ReadQuaternion(vxQuaternion& q);
    std::string ReadLine();
    std::unique_ptr<uint8_t[]> ReadBytes(size_t n);
    void SkipBytes(size_t n);
    uint16_t ReadHeader(bool readLength = true);
    void RollbackHeader();
    // Throws when the last header's length is shorter than a header or runs past the data.
    void CheckChunkLength(size_t bodyStart) const;
    bool AtEnd() const { return reader->GetRemainingSize() == 0; }
    // Reads the sub-chunks that follow while their ids are accepted, each with handle(id),
    // and gives the first other header back.
    template <typename Handle>
    void ReadSubChunks(std::initializer_list<uint16_t> accepted, Handle handle);

    // Mesh.
    void ReadMesh(Mesh* mesh);
    void ReadSubMesh(Mesh* mesh);
    void ReadSubMeshNames(Mesh* mesh);
    void ReadGeometry(VertexData* dest);
    void ReadGeometryVertexDeclaration(VertexData* dest);
    void ReadGeometryVertexElement(VertexData* dest);
    void ReadGeometryVertexBuffer(VertexData* dest);
    void ReadBoneAssignment(VertexData* dest);
    void ReadMeshLodInfo(Mesh* mesh);
    void ReadMeshExtremes();
    void ReadEdgeList();
    // Poses and vertex animations.
    void ReadPoses(Mesh* mesh);
    void ReadPoseVertices(Pose* pose);
    void ReadAnimations(Mesh* mesh);
    void ReadAnimation(Animation* anim);
    void ReadAnimationKeyFrames(Animation* anim, VertexAnimationTrack* track);
    static void CheckPosesAndAssignments(Mesh* mesh);

    // Skeleton.
    void ReadSkeleton(Skeleton* skeleton);
    void ReadBone(Skeleton* skeleton);
    void ReadBoneParent(Skeleton* skeleton);
    void ReadSkeletonAnimation(Skeleton* skeleton);
    void ReadSkeletonAnimationTrack(Skeleton* skeleton, Animation* dest);
    void ReadSkeletonAnimationKeyFrame(VertexAnimationTrack* dest);
    void ReadSkeletonAnimationLink();

    template <typename MeshT>
    static bool ImportBinarySkeleton(IOSystem* io, MeshT* mesh);

    uint32_t currentLength = 0;
    LittleEndianStreamReader* reader;
    // Files of serializer 1.41 store no normal flag with poses and morph key frames.
    bool noPoseNormals = false;
};

} // namespace Ogre
} // namespace Vorlix
