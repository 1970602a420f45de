// The object modifiers a .blend reader applies to converted meshes: mirror
// and subdivision surface.
#pragma once

#include "formats/blend/BlenderIntermediate.h"

#include <memory>
#include <vector>

struct vxNode;

namespace Vorlix {

class BlenderModifier {
public:
    virtual ~BlenderModifier() = default;

    /** Whether this modifier handles records with this header. */
    virtual bool IsActive(const Blender::ModifierData& modifier);

    /** Applies the record to the meshes of the node. */
    virtual void DoIt(vxNode& out, Blender::ConversionData& conv, const Blender::ElemBase& orig_modifier,
                      const Blender::Scene& in, const Blender::Object& orig_object);
};

class BlenderModifier_Mirror : public BlenderModifier {
public:
    bool IsActive(const Blender::ModifierData& modifier) override;
    void DoIt(vxNode& out, Blender::ConversionData& conv, const Blender::ElemBase& orig_modifier,
              const Blender::Scene& in, const Blender::Object& orig_object) override;
};

class BlenderModifier_Subdivision : public BlenderModifier {
public:
    bool IsActive(const Blender::ModifierData& modifier) override;
    void DoIt(vxNode& out, Blender::ConversionData& conv, const Blender::ElemBase& orig_modifier,
              const Blender::Scene& in, const Blender::Object& orig_object) override;
};

/** The modifier objects, made on first need and kept with the reader. */
class BlenderModifierShowcase {
public:
    void ApplyModifiers(vxNode& out, Blender::ConversionData& conv, const Blender::Scene& in,
                        const Blender::Object& orig_object);

private:
    std::vector<std::unique_ptr<BlenderModifier>> cached_modifiers;
};

} // namespace Vorlix
