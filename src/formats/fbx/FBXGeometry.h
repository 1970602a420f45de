// FBX geometry objects: polygon meshes flattened to one value per polygon vertex.
#pragma once

#include "formats/fbx/FBXDocument.h"

#include <vorlix/color4.h>
#include <vorlix/mesh.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <memory>
#include <string>
#include <vector>

namespace Vorlix {
namespace FBX {

class Skin;

class Geometry : public Object {
public:
    Geometry(uint64_t id, const Element& element, std::string name, const Document& doc);
    ~Geometry() override;

    /** The last skin deformer linked into the geometry, or null. */
    const Skin* GetSkin() const { return mSkin; }

private:
    const Skin* mSkin = nullptr;
};

typedef std::vector<int> MatIndexArray;

class MeshGeometry : public Geometry {
public:
    MeshGeometry(uint64_t id, const Element& element, std::string name, const Document& doc);
    ~MeshGeometry() override;

    const MeshArray<vxVector3D>& GetVertices() const { return mVertices; }
    const MeshArray<vxVector3D>& GetNormals() const { return mNormals; }
    const std::vector<vxVector3D>& GetTangents() const { return mTangents; }
    const std::vector<vxVector3D>& GetBinormals() const { return mBinormals; }
    const std::vector<unsigned int>& GetFaceVertexCounts() const { return mFaces; }
    /** One material index per polygon, or a single one for all of them; empty without a material layer. */
    const MatIndexArray& GetMaterialIndices() const { return mMaterials; }

    /** Channel `index`; empty beyond the last channel. */
    const std::vector<vxVector2D>& GetTextureCoords(unsigned int index) const;
    std::string GetUVChannelName(unsigned int index) const;
    const std::vector<vxColor4D>& GetVertexColors(unsigned int index) const;

    size_t GetControlPointCount() const { return mNumPoints; }
    /** The polygon vertices made from a control point; null with count 0 beyond the last. */
    const unsigned int* GetControlPointVertices(unsigned int in_index, unsigned int& count) const {
        if (in_index >= mNumPoints) {
            count = 0;
            return nullptr;
        }
        if (mCornerPoints) {
            MakeControlPointTables();
        }
        count = mMappingOffsets[in_index + 1] - mMappingOffsets[in_index];
        return mMappings.get() + mMappingOffsets[in_index];
    }
    /** The polygon vertices of all control points, those of one after the other
     *  (GetControlPointVertices points into it); `size` is their number. */
    const unsigned int* GetControlPointVertexTable(size_t& size) const {
        if (mCornerPoints) {
            MakeControlPointTables();
        }
        size = mNumPoints ? mMappingOffsets[mNumPoints] : 0;
        return mMappings.get();
    }
    /** Where each control point's polygon vertices start in that table,
     *  GetControlPointCount() + 1 offsets; null without control points. */
    const unsigned int* GetControlPointOffsets() const {
        if (mCornerPoints) {
            MakeControlPointTables();
        }
        return mNumPoints ? mMappingOffsets.get() : nullptr;
    }
    /** The polygon that holds a polygon vertex. */
    unsigned int GetFaceOfVertex(unsigned int in_index) const;

    // Once its last mesh is made, the geometry's data can go, a channel as
    // soon as it is copied; what went then reads as empty.
    void ReleaseVertices() { Release(mVertices); }
    void ReleaseNormals() { Release(mNormals); }
    /** The arrays themselves, for a mesh to own. */
    vxVector3D* TakeVertices() { return mVertices.Release(); }
    vxVector3D* TakeNormals() { return mNormals.Release(); }
    void ReleaseTangents() {
        Release(mTangents);
        Release(mBinormals);
    }
    void ReleaseTextureCoords(unsigned int index) {
        if (index < VX_MAX_NUMBER_OF_TEXTURECOORDS) {
            Release(mUVs[index]);
        }
    }
    void ReleaseVertexColors(unsigned int index) {
        if (index < VX_MAX_NUMBER_OF_COLOR_SETS) {
            Release(mColors[index]);
        }
    }
    void ReleaseControlPointTables() {
        mNumPoints = 0;
        mCornerPoints.reset();
        mMappingOffsets.reset();
        mMappings.reset();
    }
    /** Everything but the names. */
    void ReleaseAll();

private:
    template <typename T>
    static void Release(std::vector<T>& v) {
        std::vector<T>().swap(v);
    }
    template <typename T>
    static void Release(MeshArray<T>& v) {
        v.Reset(0);
    }
    bool ReadPolygons(const Scope& sc, const Element& element);
    void MakeControlPointTables() const;
    void ReadLayer(const Scope& layer);
    void ReadLayerElement(const Scope& layerElement);
    void ReadVertexData(const std::string& type, int index, const Scope& source);
    void ReadVertexDataMaterials(MatIndexArray& materials_out, const Scope& source, const std::string& MappingInformationType,
                                 const std::string& ReferenceInformationType);

    MatIndexArray mMaterials;
    MeshArray<vxVector3D> mVertices;
    std::vector<unsigned int> mFaces;
    mutable std::vector<unsigned int> mFacesVertexStartIndices;
    std::vector<vxVector3D> mTangents;
    std::vector<vxVector3D> mBinormals;
    MeshArray<vxVector3D> mNormals;
    std::string mUVNames[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    std::vector<vxVector2D> mUVs[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    std::vector<vxColor4D> mColors[VX_MAX_NUMBER_OF_COLOR_SETS];
    // Control point i has the polygon vertices mMappings[mMappingOffsets[i]]
    // to mMappings[mMappingOffsets[i + 1] - 1]; until they are asked for,
    // the control point of each polygon vertex stands in their place.
    size_t mNumPoints = 0;
    size_t mCorners = 0;
    mutable std::unique_ptr<unsigned int[]> mCornerPoints;
    mutable std::unique_ptr<unsigned int[]> mMappingOffsets;
    mutable std::unique_ptr<unsigned int[]> mMappings;
};

} // namespace FBX
} // namespace Vorlix
