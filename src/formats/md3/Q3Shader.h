// Quake III skin files (a texture per surface) and shader scripts (materials
// as blocks of rendering stages), and the material properties of a shader.
#pragma once

#include <string>
#include <vector>

struct vxMaterial;

namespace Vorlix {

class IOSystem;

namespace Q3Shader {

enum CullMode { CullMode_None = 0, CullMode_Front = 1, CullMode_Back = 2 };

enum BlendFunc {
    BlendFunc_None = 0,
    BlendFunc_One = 1,
    BlendFunc_Zero = 2,
    BlendFunc_DstColor = 3,
    BlendFunc_OneMinusDstColor = 4,
    BlendFunc_SrcAlpha = 5,
    BlendFunc_OneMinusSrcAlpha = 6
};

enum AlphaTest { AlphaTest_None = 0, AlphaTest_GT0 = 1, AlphaTest_LT128 = 2, AlphaTest_GE128 = 3 };

/** One stage of a shader: its texture and how it is blended. */
struct ShaderMapBlock {
    std::string name;
    BlendFunc blend_src = BlendFunc_None;
    BlendFunc blend_dest = BlendFunc_None;
    AlphaTest alpha_test = AlphaTest_None;
};

struct ShaderDataBlock {
    std::string name;
    CullMode cull = CullMode_Front;
    std::vector<ShaderMapBlock> maps;
};

struct ShaderData {
    std::vector<ShaderDataBlock> blocks;
};

struct SkinData {
    struct TextureEntry {
        std::string surfaceName;
        std::string textureName;
        bool resolved = false;
    };
    std::vector<TextureEntry> textures;
};

/** Appends the blocks of a shader script; false when the file does not open. */
bool LoadShader(ShaderData& fill, const std::string& file, IOSystem* io);

/** Appends the surface/texture pairs of a skin file; false when it does not open. */
bool LoadSkin(SkinData& fill, const std::string& file, IOSystem* io);

/** Adds the properties of a shader block to an existing material: at most kPropertiesPerStage
 *  for each of its stages (a texture, its flags, a blend mode) and two more. */
void ConvertShaderToMaterial(vxMaterial* out, const ShaderDataBlock& block);
constexpr unsigned int kPropertiesPerStage = 3;

} // namespace Q3Shader
} // namespace Vorlix
