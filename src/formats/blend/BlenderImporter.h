// Reader of .blend files, plain or gzip-compressed.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/LogAux.h"
#include "formats/blend/BlenderDNA.h"

#include <memory>
#include <string>

namespace Vorlix {

namespace Blender {
struct Scene;
struct Object;
struct Mesh;
struct Camera;
struct Lamp;
struct Material;
struct MTex;
struct Image;
struct ConversionData;
template <template <typename, typename> class TCLASS, typename T>
class TempArray;
} // namespace Blender

class BlenderModifierShowcase;
class GeometryBudget;

class BlenderImporter : public BaseImporter, public LogFunctions<BlenderImporter> {
public:
    BlenderImporter();
    ~BlenderImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;
    void SetupProperties(const Importer* importer) override;

    /** Opens a .blend stream (inflating gzip), reads the header and lists its blocks. */
    static void OpenBlendFile(std::shared_ptr<IOStream> stream, Blender::FileDatabase& db);

    /** Reads every block behind the 12-byte header into the database, from db.reader. */
    static void ParseBlendFile(Blender::FileDatabase& db);

    /** Refuses files whose dictionary shows a scene of collections (2.80 and later). */
    static void RefuseLaterFiles(const Blender::FileDatabase& db);

    /** Logs what was read as null although the file stored an address: one warning per kind. */
    static void ReportSkippedPointers(const Blender::FileDatabase& db);

    /** Converts the scene record with the highest address, after refusing later files. */
    static void ExtractScene(Blender::Scene& out, const Blender::FileDatabase& db);

    /** Builds the whole scene from the converted Blender scene. */
    void ConvertBlendFile(vxScene* out, const Blender::Scene& in, const Blender::FileDatabase& db);

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    vxNode* ConvertNode(const Blender::Scene& in, const Blender::Object* obj, Blender::ConversionData& conv,
                        const vxMatrix4x4& parentTransform, unsigned int depth);
    vxCamera* ConvertCamera(const Blender::Scene& in, const Blender::Object* obj, const Blender::Camera* cam,
                            Blender::ConversionData& conv);
    vxLight* ConvertLight(const Blender::Scene& in, const Blender::Object* obj, const Blender::Lamp* lamp,
                          Blender::ConversionData& conv);
    void ConvertMesh(const Blender::Scene& in, const Blender::Object* obj, const Blender::Mesh* mesh,
                     Blender::ConversionData& conv, Blender::TempArray<std::vector, vxMesh>& temp);
    void BuildMaterials(Blender::ConversionData& conv);
    void ResolveTexture(vxMaterial* out, const Blender::Material* mat, const Blender::MTex* tex,
                        Blender::ConversionData& conv);
    void ResolveImage(vxMaterial* out, const Blender::Material* mat, const Blender::MTex* tex,
                      const Blender::Image* img, Blender::ConversionData& conv);
    void AddSentinelTexture(vxMaterial* out, const Blender::Material* mat, const Blender::MTex* tex,
                            Blender::ConversionData& conv);

    static void CheckActualType(const Blender::ElemBase* dt, const char* check);
    /** The object as the type its structure name promises; throws when it is not. */
    template <typename T>
    static const T* ActualType(const Blender::ElemBase* dt, const char* check);
    static void NotSupportedObjectType(const Blender::Object* obj, const char* type);

    std::unique_ptr<BlenderModifierShowcase> modifier_cache;
    uint64_t mCornersPerByte = 0;
    GeometryBudget* mBudget = nullptr;
};

template <>
const std::string LogFunctions<BlenderImporter>::log_prefix;

} // namespace Vorlix
