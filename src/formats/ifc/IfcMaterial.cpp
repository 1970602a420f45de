// IFC surface styles as materials; index 0 is the default material.
#include "formats/ifc/IfcImportInternal.h"

#include <vorlix/material.h>

#include <exception>
#include <memory>

namespace Vorlix {
namespace IFC {

namespace {

// The entity a style value names, built; null when it is no reference or cannot be built.
const STEP::Object* BuiltEntity(const STEP::EXPRESS::DataType& value, const ConversionData& conv) {
    const auto* ref = dynamic_cast<const STEP::EXPRESS::ENTITY*>(&value);
    if (!ref) return nullptr;
    // The lookup stands outside the try, so an error it raises passes on to the Guarded call in
    // ProcessMaterials and ends that styled item.
    const STEP::LazyObject& lazy = conv.db.MustGetObject(static_cast<uint64_t>(*ref));
    // The entity is built on this access. Only a TypeError becomes null, so one bad style entry is
    // passed over while its neighbours still count.
    try {
        return &*lazy;
    } catch (const STEP::TypeError&) {
        return nullptr;
    }
}

void FillMaterial(vxMaterial* mat, const IfcSurfaceStyle& style, ConversionData& conv) {
    vxString name;
    name.Set(style.Name ? style.Name.Get() : std::string("IfcSurfaceStyle_Unnamed"));
    mat->AddProperty(&name, VX_MATKEY_NAME);

    for (const auto& value : style.Styles) {
        // A null entry gives a null entity, and the cast below turns that into null again, so one
        // test covers empty, unbuildable and unrelated styles.
        const STEP::Object* entity = value ? BuiltEntity(*value, conv) : nullptr;
        const auto* shading = dynamic_cast<const IfcSurfaceStyleShading*>(entity);
        if (!shading) continue;

        // Kept beyond this property because IFC lets the rendering colours be factors of the
        // surface colour; ConvertColor gets it for them below.
        vxColor4D base;
        ConvertColor(base, *shading->SurfaceColour);
        mat->AddProperty(&base, 1, VX_MATKEY_COLOR_DIFFUSE);

        const auto* rendering = dynamic_cast<const IfcSurfaceStyleRendering*>(shading);
        if (!rendering) continue;
        if (rendering->Transparency) {
            // Transparency and opacity are complements: a transparency of 0.25 is stored as an
            // opacity of 0.75.
            const float opacity = 1.0f - static_cast<float>(rendering->Transparency.Get());
            mat->AddProperty(&opacity, 1, VX_MATKEY_OPACITY);
        }
        // The entries refer to the members of the rendering entity and copy nothing, so the table
        // must not outlive it.
        struct {
            const STEP::Maybe<std::shared_ptr<const STEP::EXPRESS::DataType>>& value;
            const char* key;
        } colours[] = {
            {rendering->DiffuseColour, "$clr.diffuse"},
            {rendering->SpecularColour, "$clr.specular"},
            {rendering->TransmissionColour, "$clr.transparent"},
            {rendering->ReflectionColour, "$clr.reflective"},
        };
        for (const auto& c : colours) {
            if (!c.value) continue;
            vxColor4D col;
            ConvertColor(col, *c.value.Get(), conv, &base);
            mat->AddProperty(&col, 1, c.key, 0, 0);
        }

        // Without both a highlight and a specular colour the reflectance method is not looked at,
        // and the material is Gouraud.
        const int shadingMode = rendering->SpecularHighlight && rendering->SpecularColour
                                    ? ConvertShadingMode(rendering->ReflectanceMethod)
                                    : static_cast<int>(vxShadingMode_Gouraud);
        mat->AddProperty(&shadingMode, 1, VX_MATKEY_SHADING_MODEL);

        if (rendering->SpecularHighlight) {
            // The highlight can hold different value types. Only a plain real is taken as the
            // shininess; for others the property is left out.
            const auto* real =
                dynamic_cast<const STEP::EXPRESS::PrimitiveDataType<double>*>(rendering->SpecularHighlight.Get().get());
            if (real) {
                const float shininess = static_cast<float>(static_cast<double>(*real));
                mat->AddProperty(&shininess, 1, VX_MATKEY_SHININESS);
            } else {
                Log::LogWarn("unexpected type error, SpecularHighlight should be a REAL");
            }
        }
    }
}

} // namespace

// The comparison is exact and case sensitive. A method outside the four names, such as METAL, ends
// as Phong with a warning.
int ConvertShadingMode(const std::string& method) {
    if (method == "BLINN") return vxShadingMode_Blinn;
    if (method == "FLAT" || method == "NOTDEFINED") return vxShadingMode_NoShading;
    if (method == "PHONG") return vxShadingMode_Phong;
    Log::LogWarn("shading mode ", method, " not recognized by Vorlix, using Phong instead");
    return vxShadingMode_Phong;
}

// Returns an index into conv.materials. The first styled item that yields a material wins, and 0
// means the default.
unsigned int ProcessMaterials(const IfcRepresentationItem& item, ConversionData& conv) {
    // The default has to be in place before a style is added, since index 0 doubles as the sign
    // for no style found.
    if (conv.materials.empty()) {
        std::unique_ptr<vxMaterial> mat(new vxMaterial());
        const vxString name("<IFCDefault>");
        mat->AddProperty(&name, VX_MATKEY_NAME);
        const vxColor4D diffuse(0.6f, 0.6f, 0.6f, 1.0f);
        mat->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
        // The pointer is released only after push_back has succeeded, so a failing push_back still
        // frees the material.
        conv.materials.push_back(mat.get());
        mat.release();
    }

    // A styled item points at its geometry and not the other way round, so the styles are found
    // through the entities that refer to this item.
    const auto range = conv.db.InverseRefs().equal_range(item.GetID());
    for (auto it = range.first; it != range.second; ++it) {
        const STEP::LazyObject* lazy = conv.db.FindObject(it->second);
        if (!lazy) continue;
        // A styled item that does not convert leaves the item the default material.
        unsigned int index = 0;
        Guarded(conv, lazy, [&] {
            // Other kinds of entity refer to the item too; this return leaves only the lambda, and
            // the loop goes on to the next one.
            const IfcStyledItem* styled = lazy->ToPtr<IfcStyledItem>();
            if (!styled) return;
            for (const auto& assignmentRef : styled->Styles) {
                const IfcPresentationStyleAssignment& assignment = Resolved(assignmentRef);
                for (const auto& value : assignment.Styles) {
                    const STEP::Object* entity = value ? BuiltEntity(*value, conv) : nullptr;
                    const auto* style = dynamic_cast<const IfcSurfaceStyle*>(entity);
                    if (!style) continue;
                    if (style->Side != "BOTH") {
                        Log::LogWarn("ignoring surface side marker on IFC::IfcSurfaceStyle: ", style->Side);
                    }
                    std::unique_ptr<vxMaterial> mat(new vxMaterial());
                    // If this throws, the material is freed, index stays 0 and the search
                    // continues with the next referring entity.
                    FillMaterial(mat.get(), *style, conv);
                    conv.materials.push_back(mat.get());
                    mat.release();
                    // With only the default present the new material gets index 1, so an index
                    // found here is never 0.
                    index = static_cast<unsigned int>(conv.materials.size() - 1);
                    return;
                }
            }
        });
        if (index) return index;
    }
    return 0;
}

} // namespace IFC
} // namespace Vorlix
