// Tangents and bitangents from the texture coordinates of one channel, made
// perpendicular to the normals and smoothed over coincident vertices.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

#include <vector>

namespace Vorlix {

class CalcTangentsProcess : public BaseProcess {
public:
    CalcTangentsProcess();
    ~CalcTangentsProcess() override = default;

    /** Active for vxProcess_CalcTangents. */
    bool IsActive(unsigned int flags) const override;
    /** Reads the smoothing angle (degrees, clamped to [0, 45]) and the
     *  texture channel. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Gives a mesh with normals and texture coordinates but no tangents its
     *  tangents and bitangents; true when it did. The index selects the
     *  mesh's entry in the spatial-sort cache. */
    bool ProcessMesh(vxMesh* mesh, unsigned int meshIndex);

    /** The unsmoothed frames: every corner of a face gets the tangent and
     *  bitangent of the face's first triangle in texture set `uvSet`, made
     *  perpendicular to its normal; the vertices of points and lines get the
     *  undefined vector and are marked done. The mesh needs positions,
     *  normals and that set; the arrays hold a vertex each. */
    static void CornerFrames(const vxMesh* mesh, unsigned int uvSet, vxVector3D* tangents, vxVector3D* bitangents,
                             std::vector<bool>& done);

    /** The maximum smoothing angle in radians. */
    float GetMaxSmoothingAngle() const { return mConfigMaxAngle; }
    /** The texture-coordinate set the tangents follow. */
    unsigned int GetSourceUVChannel() const { return mConfigSourceUV; }

private:
    float mConfigMaxAngle;
    unsigned int mConfigSourceUV;
};

} // namespace Vorlix
