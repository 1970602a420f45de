// Quake III skin and shader text files.
#include "formats/md3/Q3Shader.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/material.h>

#include "common/AsciiCase.h"
#include "common/LogAux.h"
#include "common/ParsingUtils.h"
#include "common/RemoveComments.h"
#include "common/ScopedStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Vorlix {

namespace {

/** Messages of the skin and shader readers. */
struct Q3ShaderLog : LogFunctions<Q3ShaderLog> {};

} // namespace

template <> const std::string LogFunctions<Q3ShaderLog>::log_prefix = "Q3Shader: ";

namespace Q3Shader {

namespace {

// The whole file as NUL-terminated text; false when it does not open.
bool ReadText(IOSystem* io, const std::string& file, std::vector<char>& text) {
    ScopedStream stream = OpenScoped(io, file, "rt");
    if (!stream) return false;
    const size_t size = stream->FileSize();
    text.assign(size + 1, '\0');
    const size_t read = size ? stream->Read(text.data(), 1, size) : 0;
    text[std::min(read, size)] = '\0';
    return true;
}

// The token at the position; empty when a separator or the end is there.
std::string TokenHere(const char*& p) {
    const char* start = p;
    p = WordEnd(p);
    return std::string(start, p);
}

// The next token after blanks and line ends; empty at the end of the text.
std::string NextToken(const char*& p) {
    SkipSpacesAndLineEnd(&p);
    return TokenHere(p);
}

// The next token on the current line; empty when the line ends first.
std::string NextTokenOnLine(const char*& p) {
    SkipSpaces(&p);
    return TokenHere(p);
}

void SkipRestOfLine(const char*& p) {
    SkipLine(p, &p);
}

BlendFunc StringToBlendFunc(const std::string& s) {
    if (s == "GL_ONE") return BlendFunc_One;
    if (s == "GL_ZERO") return BlendFunc_Zero;
    if (s == "GL_SRC_ALPHA") return BlendFunc_SrcAlpha;
    if (s == "GL_ONE_MINUS_SRC_ALPHA") return BlendFunc_OneMinusSrcAlpha;
    if (s == "GL_ONE_MINUS_DST_COLOR") return BlendFunc_OneMinusDstColor;
    Q3ShaderLog::LogError("Unknown blend function: ", s);
    return BlendFunc_None;
}

void ReadCullMode(const char*& p, ShaderDataBlock& block) {
    SkipSpaces(&p);
    if (Ascii::StartsWithNoCase(p, "back")) {
        block.cull = CullMode_Back;
    } else if (Ascii::StartsWithNoCase(p, "front")) {
        block.cull = CullMode_Front;
    } else if (Ascii::StartsWithNoCase(p, "none") || Ascii::StartsWithNoCase(p, "disable")) {
        block.cull = CullMode_None;
    } else {
        Q3ShaderLog::LogError("Unrecognized cull mode");
    }
}

void ReadBlendFunc(const char*& p, ShaderMapBlock& map) {
    const std::string first = NextTokenOnLine(p);
    if (first == "add") {
        map.blend_src = BlendFunc_One;
        map.blend_dest = BlendFunc_One;
    } else if (first == "filter") {
        map.blend_src = BlendFunc_DstColor;
        map.blend_dest = BlendFunc_Zero;
    } else if (first == "blend") {
        map.blend_src = BlendFunc_SrcAlpha;
        map.blend_dest = BlendFunc_OneMinusSrcAlpha;
    } else {
        const std::string second = NextTokenOnLine(p);
        map.blend_src = StringToBlendFunc(first);
        map.blend_dest = StringToBlendFunc(second);
    }
}

void ReadAlphaFunc(const char*& p, ShaderMapBlock& map) {
    const std::string value = NextTokenOnLine(p);
    if (value == "GT0") {
        map.alpha_test = AlphaTest_GT0;
    } else if (value == "LT128") {
        map.alpha_test = AlphaTest_LT128;
    } else if (value == "GE128") {
        map.alpha_test = AlphaTest_GE128;
    }
}

// Reads a stage from just after its opening brace to the line of its closing
// brace (which is skipped). False when the text ends first.
bool ReadStage(const char*& p, ShaderMapBlock& map) {
    for (;;) {
        SkipSpacesAndLineEnd(&p);
        if (!*p) return false;
        if (*p == '}') {
            SkipRestOfLine(p);
            return true;
        }
        if (TokenMatchI(p, "map", 3) || TokenMatchI(p, "clampmap", 8)) {
            map.name = NextToken(p);
        } else if (TokenMatchI(p, "blendfunc", 9)) {
            ReadBlendFunc(p, map);
        } else if (TokenMatchI(p, "alphafunc", 9)) {
            ReadAlphaFunc(p, map);
        }
        SkipRestOfLine(p);
    }
}

// Reads a block body from just after its opening brace to the line of its
// closing brace (which is skipped). False when the text ends first.
bool ReadBlockBody(const char*& p, ShaderDataBlock& block) {
    for (;;) {
        SkipSpacesAndLineEnd(&p);
        if (!*p) return false;
        if (*p == '{') {
            ++p;
            block.maps.emplace_back();
            if (!ReadStage(p, block.maps.back())) return false;
            continue;
        }
        if (*p == '}') {
            SkipRestOfLine(p);
            return true;
        }
        if (TokenMatchI(p, "cull", 4)) ReadCullMode(p, block);
        SkipRestOfLine(p);
    }
}

// Tag lines of a skin file name a tag, not a surface: any token that begins
// like "tag_" (so also "t", "ta" and "tag").
bool IsTagName(const std::string& token) {
    const size_t n = std::min<size_t>(token.size(), 4);
    return token.compare(0, n, "tag_", n) == 0;
}

void AddTexture(vxMaterial* out, const std::string& path, unsigned int type, unsigned int index, bool alphaTest) {
    const vxString value(path);
    out->AddProperty(&value, VX_MATKEY_TEXTURE(type, index));
    const int flags = alphaTest ? vxTextureFlags_UseAlpha : vxTextureFlags_IgnoreAlpha;
    out->AddProperty(&flags, 1, VX_MATKEY_TEXFLAGS(type, index));
}

} // namespace

bool LoadShader(ShaderData& fill, const std::string& file, IOSystem* io) {
    std::vector<char> text;
    if (!ReadText(io, file, text)) return false;
    Q3ShaderLog::LogInfo("Loading Quake3 shader file ", file);
    CommentRemover::RemoveLineComments("//", text.data(), ' ');

    const char* p = text.data();
    // Index of the block whose body comes next; none after a body ended.
    size_t current = 0;
    bool haveCurrent = false;
    for (;;) {
        SkipSpacesAndLineEnd(&p);
        if (!*p) return true;
        if (*p == '{') {
            if (!haveCurrent) {
                Q3ShaderLog::LogError("Unexpected shader section token '{'");
                return true;
            }
            ++p;
            if (!ReadBlockBody(p, fill.blocks[current])) return true;
            haveCurrent = false;
            continue;
        }
        fill.blocks.emplace_back();
        fill.blocks.back().name = TokenHere(p);
        current = fill.blocks.size() - 1;
        haveCurrent = true;
        SkipRestOfLine(p);
    }
}

bool LoadSkin(SkinData& fill, const std::string& file, IOSystem* io) {
    std::vector<char> text;
    if (!ReadText(io, file, text)) return false;
    Q3ShaderLog::LogInfo("Loading Quake3 skin file ", file);
    std::replace(text.begin(), text.end(), ',', ' ');

    const char* p = text.data();
    for (;;) {
        SkipSpacesAndLineEnd(&p);
        if (!*p) return true;
        std::string token = TokenHere(p);
        if (IsTagName(token)) continue;
        SkinData::TextureEntry entry;
        entry.surfaceName = std::move(token);
        entry.textureName = NextToken(p);
        fill.textures.push_back(std::move(entry));
    }
}

void ConvertShaderToMaterial(vxMaterial* out, const ShaderDataBlock& block) {
    if (block.cull == CullMode_None) {
        const int twoSided = 1;
        out->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
    }

    unsigned int numDiffuse = 0, numEmissive = 0, numLightmap = 0;
    bool firstStage = true;
    for (const ShaderMapBlock& map : block.maps) {
        const bool alphaTest = map.alpha_test != AlphaTest_None;
        if (map.blend_src == BlendFunc_One && map.blend_dest == BlendFunc_One) {
            if (firstStage) {
                const int blend = vxBlendMode_Additive;
                out->AddProperty(&blend, 1, VX_MATKEY_BLEND_FUNC);
                AddTexture(out, map.name, vxTextureType_Diffuse, numDiffuse++, alphaTest);
            } else {
                AddTexture(out, map.name, vxTextureType_Emissive, numEmissive++, alphaTest);
            }
        } else if (map.blend_src == BlendFunc_DstColor && map.blend_dest == BlendFunc_Zero) {
            AddTexture(out, map.name, vxTextureType_Lightmap, numLightmap++, alphaTest);
        } else {
            const int blend = vxBlendMode_Default;
            out->AddProperty(&blend, 1, VX_MATKEY_BLEND_FUNC);
            AddTexture(out, map.name, vxTextureType_Diffuse, numDiffuse++, alphaTest);
        }
        firstStage = false;
    }

    if (numEmissive) {
        const vxColor3D white(1.f, 1.f, 1.f);
        out->AddProperty(&white, 1, VX_MATKEY_COLOR_EMISSIVE);
    }
}

} // namespace Q3Shader
} // namespace Vorlix
