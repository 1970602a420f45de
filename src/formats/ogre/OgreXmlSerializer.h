// Reader of Ogre XML mesh and skeleton documents into the Ogre model.
#pragma once

#include "formats/ogre/OgreStructs.h"

#include "common/XmlReader.h"

#include <vorlix/IOSystem.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace Vorlix {
namespace Ogre {

class OgreXmlSerializer {
public:
    /** Reads a mesh document; the caller owns the result, the reader stays the caller's. */
    static MeshXml* ImportMesh(XmlReader* reader);

    /** Loads the skeleton of an XML mesh: a ".skeleton" link is tried as a binary file first,
     *  then with ".xml" appended. False when no skeleton was read. */
    static bool ImportSkeleton(IOSystem* io, MeshXml* mesh);
    /** Loads an XML skeleton for a binary mesh. */
    static bool ImportSkeleton(IOSystem* io, Mesh* mesh);

private:
    explicit OgreXmlSerializer(XmlReader* reader) : reader(reader) {}

    static std::shared_ptr<XmlReader> OpenReader(IOSystem* io, const std::string& filename);
    template <typename MeshT>
    static bool ReadSkeletonFile(IOSystem* io, MeshT* mesh);

    // Mesh.
    void ReadMesh(MeshXml* mesh);
    void ReadSubMesh(MeshXml* mesh);
    void ReadGeometry(VertexDataXml* dest);
    void ReadGeometryVertexBuffer(VertexDataXml* dest);
    void ReadBoneAssignments(VertexDataXml* dest);

    // Skeleton.
    void ReadSkeleton(Skeleton* skeleton);
    void ReadBones(Skeleton* skeleton);
    void ReadBoneHierarchy(Skeleton* skeleton);
    void ReadAnimations(Skeleton* skeleton);
    void ReadAnimationTracks(Animation* dest);
    void ReadAnimationKeyFrames(Animation* anim, VertexAnimationTrack* dest);

    // Stepping through the document.
    const std::string& NextNode();
    std::string CurrentNodeName(bool forceRead = false);
    void SkipCurrentNode();

    // Attributes of the current element.
    bool HasAttribute(const char* name) const;
    template <typename T>
    T ReadAttribute(const char* name) const;
    template <typename Get>
    auto ReadNumber(const char* name, Get get) const -> decltype(get());
    [[noreturn]] void ThrowAttibuteError(const char* name, const std::string& error = std::string()) const;
    vxVector3D ReadVector() const;

    XmlReader* reader;
    std::string currentNodeName;
};

} // namespace Ogre
} // namespace Vorlix
