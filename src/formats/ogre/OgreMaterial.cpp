// Ogre material scripts: colours and texture units of the materials the submeshes name.
#include "formats/ogre/OgreImporter.h"

#include "formats/ogre/OgreParsingUtils.h"
#include "formats/ogre/OgreStructs.h"

#include "common/InputLimits.h"
#include "common/SceneCombiner.h"
#include "common/ScopedStream.h"
#include "common/fast_atof.h"
#include "core/FileSystemFilter.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace Vorlix {

namespace {

const std::string partComment = "//";
const std::string partBlockStart = "{";
const std::string partBlockEnd = "}";

// The rest of the current line, without its line end.
std::string RestOfLine(std::stringstream& ss) {
    // Removing the '\r' keeps files with CRLF line ends working: otherwise a header such as "pass
    // {" would end in '\r' and its brace would be missed.
    std::string line;
    std::getline(ss, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Used for log messages; tellg gives -1 once the stream has failed, for example after a read past
// the end.
std::streamoff Position(std::stringstream& ss) {
    return static_cast<std::streamoff>(ss.tellg());
}

// Whether the header text ends in the block's "{" (written on the header's own
// line, perhaps before a comment); the brace, the comment and the blanks around
// the name are taken off.
bool OpensOnItsLine(std::string& header) {
    // For " Base { // note" the comment goes first, trimming leaves "Base {", and taking off the
    // brace and trimming again gives "Base" with a true result. The min turns npos into the
    // string's size, since erase would throw on npos. A header without a brace comes back trimmed
    // as well.
    header.erase(std::min(header.size(), header.find(partComment)));
    const auto trim = [&header] {
        const size_t last = header.find_last_not_of(" \t");
        header.erase(last == std::string::npos ? 0 : last + 1);
        header.erase(0, std::min(header.size(), header.find_first_not_of(" \t")));
    };
    trim();
    if (header.empty() || header.back() != partBlockStart[0]) return false;
    header.pop_back();
    trim();
    return true;
}

// The block opens on its header line or with the next token; logs the error
// naming the block when it does not.
bool BlockStart(std::stringstream& ss, const char* block, std::string& header) {
    // A brace found on the header line has already been consumed with it, so no further token may
    // be read then. Otherwise the next token is taken from the stream, whether or not it turns out
    // to be the brace.
    if (OpensOnItsLine(header)) return true;
    std::string token;
    if (ss >> token && token == partBlockStart) return true;
    OgreImporter::LogError("Invalid material: ", block, " block start missing near index ", Position(ss));
    return false;
}

// Case is ignored and the first match in this order wins, so "WallNormalMap" gives normals. A name
// with none of these words, or an empty one, counts as diffuse.
vxTextureType TypeFromUnitName(const std::string& unitName) {
    const std::string name = Ogre::ToLower(unitName);
    if (name.find("normalmap") != std::string::npos) return vxTextureType_Normals;
    if (name.find("specularmap") != std::string::npos) return vxTextureType_Specular;
    if (name.find("lightmap") != std::string::npos) return vxTextureType_Lightmap;
    if (name.find("displacementmap") != std::string::npos) return vxTextureType_Displacement;
    return vxTextureType_Diffuse;
}

vxTextureType TypeFromFileName(const std::string& reference) {
    // The postfix runs from the last underscore up to the last dot. "wall_n.png" has them at 4 and
    // 6, so the postfix is "_n" and the type is normals. Without either character, or with the dot
    // before the underscore as in "rock.v2_s", the type is diffuse.
    const size_t dot = reference.rfind('.');
    const size_t underscore = reference.rfind('_');
    if (dot == std::string::npos || underscore == std::string::npos || dot < underscore) return vxTextureType_Diffuse;
    const std::string postfix = Ogre::ToLower(reference.substr(underscore, dot - underscore));
    OgreImporter::LogDebug("Detecting texture type from filename postfix '", postfix, "'");
    if (postfix == "_n" || postfix == "_nrm" || postfix == "_nrml" || postfix == "_normal" || postfix == "_normals" ||
        postfix == "_normalmap") {
        return vxTextureType_Normals;
    }
    if (postfix == "_s" || postfix == "_spec" || postfix == "_specular" || postfix == "_specularmap") {
        return vxTextureType_Specular;
    }
    if (postfix == "_l" || postfix == "_light" || postfix == "_lightmap" || postfix == "_occ" ||
        postfix == "_occlusion") {
        return vxTextureType_Lightmap;
    }
    if (postfix == "_disp" || postfix == "_displacement") return vxTextureType_Displacement;
    return vxTextureType_Diffuse;
}

// Writes to index 0 of the type. The textures of "set" lines come through here and do not touch
// textureTypeCounts, which numbers the texture units.
void AddTexture(vxMaterial* material, const std::string& file, vxTextureType type) {
    const vxString path(file);
    material->AddProperty(&path, VX_MATKEY_TEXTURE(type, 0));
}

std::string Unquoted(const std::string& token) {
    // Drops the first and last characters, so a token of 10 characters that starts with a quote
    // gives the 8 between them. A lone quote gives an empty string instead of a negative length.
    if (!token.empty() && token[0] == '"') return token.size() >= 2 ? token.substr(1, token.size() - 2) : "";
    return token;
}

} // namespace

// What one import's material lookups share: each script's text, each material read.
struct OgreImporter::MaterialSearch {
    std::map<std::string, std::shared_ptr<const std::string>> scripts; // by FileKey; null: could not be opened
    std::map<std::string, std::unique_ptr<vxMaterial>> materials;      // null: not found
    // Bytes of script text gone through so far. It grows by the script's full size for each
    // material looked up, not once per script, because each lookup parses the text from its start.
    size_t scanned = 0;
};

void OgreImporter::ReadMaterials(const std::string& file, IOSystem* io, vxScene* scene, Ogre::Mesh* mesh) {
    ReadMaterialsOf(file, io, scene, mesh);
}

void OgreImporter::ReadMaterials(const std::string& file, IOSystem* io, vxScene* scene, Ogre::MeshXml* mesh) {
    ReadMaterialsOf(file, io, scene, mesh);
}

template <typename MeshT>
void OgreImporter::ReadMaterialsOf(const std::string& file, IOSystem* io, vxScene* scene, MeshT* mesh) {
    // These raw pointers belong to this function until AssignMaterials hands them to the scene,
    // hence the deletes in the catch block.
    std::vector<vxMaterial*> materials;
    MaterialSearch search;
    // Submeshes naming one material share its scene material.
    std::map<std::string, int32_t> indexOf;
    try {
        // A submesh's index equals its position.
        for (auto* submesh : mesh->subMeshes) {
            // A submesh without a material name, or whose material is not found, keeps the
            // materialIndex it came with.
            if (submesh->materialRef.empty()) continue;
            const auto known = indexOf.find(submesh->materialRef);
            if (known != indexOf.end()) {
                submesh->materialIndex = known->second;
                continue;
            }
            if (vxMaterial* material = ReadMaterial(file, io, submesh->materialRef, search)) {
                // The index is the position the material is about to take, so it must be read
                // before the push_back. Submeshes naming A, B and A get 0, 1 and 0, and the scene
                // receives two materials.
                submesh->materialIndex = static_cast<int32_t>(materials.size());
                indexOf.emplace(submesh->materialRef, submesh->materialIndex);
                materials.push_back(material);
            }
        }
    } catch (...) {
        for (vxMaterial* m : materials) delete m;
        throw;
    }
    AssignMaterials(scene, materials);
    // Materials the bound on the scripts' search left unread.
    if (search.scanned > Limits::kMaxMaterialScriptScan) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
}

// The scene takes over the material pointers; the vector itself is not cleared, so the caller must
// not delete them afterwards. With no materials the scene's array is left as it was.
void OgreImporter::AssignMaterials(vxScene* scene, std::vector<vxMaterial*>& materials) {
    scene->mNumMaterials = static_cast<unsigned int>(materials.size());
    if (materials.empty()) return;
    scene->mMaterials = new vxMaterial*[materials.size()];
    std::copy(materials.begin(), materials.end(), scene->mMaterials);
}

// Each call starts with an empty search, so nothing is shared between calls, neither scripts nor
// the scan count. The caller owns the returned material.
vxMaterial* OgreImporter::ReadMaterial(const std::string& file, IOSystem* io, const std::string& name) {
    MaterialSearch search;
    return ReadMaterial(file, io, name, search);
}

vxMaterial* OgreImporter::ReadMaterial(const std::string& file, IOSystem* io, const std::string& name,
                                       MaterialSearch& search) {
    if (name.empty()) return nullptr;

    // A material named twice is the same material: read it once, copy it after.
    const auto known = search.materials.find(name);
    if (known != search.materials.end()) {
        // A null entry records an earlier lookup that failed. ReadMaterialsOf remembers just the
        // materials it got, so this is what spares a missing one from being searched for again for
        // each submesh that names it.
        if (!known->second) return nullptr;
        vxMaterial* copy = nullptr;
        SceneCombiner::Copy(&copy, known->second.get());
        return copy;
    }
    // Entered as not found before anything is read, so each early return below leaves the failure
    // on record. A successful read replaces it at the end.
    search.materials[name] = nullptr;

    // The order is the priority: the script named after the material, then the one named after the
    // mesh, then the configured library. The first one that opens is used, and the later ones are
    // not tried even if it is empty or lacks the material.
    std::vector<std::string> candidates;
    if (Ogre::IsContainedPath(name)) {
        candidates.push_back(name + ".material");
    } else {
        LogWarn("Material '", name, "' names a file outside the folder of the mesh; its own script is not read");
    }
    // Cuts from the last ".mesh" whatever its case, so both "robot.mesh" and "robot.mesh.xml" lead
    // to "robot.material". A file name without it gets the extension appended.
    const size_t meshPos = Ogre::ToLower(file).rfind(".mesh");
    candidates.push_back((meshPos == std::string::npos ? file : file.substr(0, meshPos)) + ".material");
    if (!materialLibraryFile.empty()) candidates.push_back(materialLibraryFile);

    std::shared_ptr<const std::string> script;
    for (const std::string& candidate : candidates) {
        // A script named under several spellings of its path is read once.
        std::string key = FileKey(io, candidate);
        auto cached = search.scripts.find(key);
        if (cached == search.scripts.end()) {
            std::shared_ptr<const std::string> text;
            if (ScopedStream stream = OpenScoped(io, candidate)) {
                // An empty file is stored as an empty string and stays distinct from null, which
                // means the file could not be opened. The first ends the search with a warning,
                // the second moves on to the next candidate.
                if (stream->FileSize() == 0) {
                    text = std::make_shared<const std::string>();
                } else {
                    std::vector<char> data;
                    TextFileToBuffer(stream.get(), data);
                    text = std::make_shared<const std::string>(data.data());
                }
            }
            // Failed opens are stored too, so a missing script is tried once per search and not
            // once per material.
            cached = search.scripts.emplace(std::move(key), text).first;
        }
        if (!cached->second) {
            LogDebug("Source file for material '", name, "' ", candidate, " does not exist");
            continue;
        }
        script = cached->second;
        break;
    }
    if (!script) {
        LogError("Failed to find source file for material '", name, "'");
        return nullptr;
    }
    if (script->empty()) {
        LogWarn("Source file for material '", name, "' is empty (size is 0 bytes)");
        return nullptr;
    }
    const size_t before = search.scanned;
    // Bounds the total work: many materials in one large script would otherwise cost the number of
    // materials times the script's size.
    search.scanned += script->size();
    if (search.scanned > Limits::kMaxMaterialScriptScan) {
        // True just for the lookup that crosses the limit, so the warning appears once. The count
        // never goes down, so each later lookup that gets this far is refused as well.
        if (before <= Limits::kMaxMaterialScriptScan) {
            LogWarn("Material scripts searched for more than ", Limits::kMaxMaterialScriptScan,
                    " bytes; material '", name, "' and those after it are not read");
        }
        return nullptr;
    }

    std::stringstream ss(*script);
    LogDebug("Reading material '", name, "'");
    std::unique_ptr<vxMaterial> material(new vxMaterial());
    // The counters are a member shared with ReadTextureUnit; without this reset, texture indices
    // would carry on from the previous material instead of starting at 0.
    textureTypeCounts.clear();
    const vxString materialName(name);
    // The name is set before parsing, so a script that opens but does not define the material
    // still yields a material with just its name.
    material->AddProperty(&materialName, VX_MATKEY_NAME);

    std::string token;
    ss >> token;
    // The stream's state drives the loop: when the last token has been read, the next extraction
    // fails and ends it. The scan does not stop at a match but goes on to the end of the script.
    while (ss) {
        if (token == partComment) {
            RestOfLine(ss);
            ss >> token;
            continue;
        }
        if (token == "material") {
            std::string materialRef;
            if (!(ss >> materialRef)) break;
            // "material X{" is the name and the block's start.
            const bool braceOnName = materialRef.size() > 1 && materialRef.back() == partBlockStart[0];
            if (braceOnName) materialRef.pop_back();
            if (materialRef == name) {
                // The rest of the line is taken even when the brace was on the name. What stands
                // between name and brace is dropped: in "material A : B {" the name is A and " : B
                // {" is accepted as the opening.
                std::string header = RestOfLine(ss);
                if (!braceOnName && !OpensOnItsLine(header) && (!(ss >> token) || token != partBlockStart)) {
                    LogError("Invalid material: block start missing near index ", Position(ss));
                    break;
                }
                LogDebug("material '", name, "'");
                // ReadTechnique consumes its block up to and including the closing brace, so the
                // "}" seen here is the material's own.
                while (ss >> token && token != partBlockEnd) {
                    if (token == "technique") {
                        ReadTechnique(RestOfLine(ss), ss, material.get());
                    } else if (token == "set") {
                        std::string variable;
                        if (!(ss >> variable)) break;
                        std::string value;
                        // No value is read for these three. Whatever follows them passes through
                        // the loop as tokens that match no keyword.
                        if (variable == "$specular" || variable == "$diffuse" || variable == "$ambient") {
                            continue;
                        }
                        // The value is consumed before the variable is looked at, so an unlisted
                        // variable takes its value with it.
                        if (!(ss >> value)) break;
                        if (variable == "$colormap") {
                            AddTexture(material.get(), value, vxTextureType_Diffuse);
                        } else if (variable == "$normalmap") {
                            AddTexture(material.get(), value, vxTextureType_Normals);
                        } else if (variable == "$shininess_strength") {
                            const float v = fast_atof(value.c_str());
                            material->AddProperty(&v, 1, VX_MATKEY_SHININESS_STRENGTH);
                        } else if (variable == "$shininess_exponent") {
                            const float v = fast_atof(value.c_str());
                            material->AddProperty(&v, 1, VX_MATKEY_SHININESS);
                        } else if (variable == "$diffuse_map") {
                            AddTexture(material.get(), Unquoted(value), vxTextureType_Diffuse);
                        } else if (variable == "$specular_map") {
                            AddTexture(material.get(), Unquoted(value), vxTextureType_Shininess);
                        } else if (variable == "$normal_map") {
                            AddTexture(material.get(), Unquoted(value), vxTextureType_Normals);
                        } else if (variable == "$light_map") {
                            AddTexture(material.get(), Unquoted(value), vxTextureType_Lightmap);
                        }
                    }
                }
            }
        }
        ss >> token;
    }
    // The caller gets an object of its own to hand to the scene, while the map keeps the one just
    // read for later lookups of the same name.
    vxMaterial* copy = nullptr;
    SceneCombiner::Copy(&copy, material.get());
    search.materials[name] = std::move(material);
    return copy;
}

// The name is passed by value because BlockStart strips the brace and any comment from it. All
// techniques and passes write into the same vxMaterial; they are not kept apart.
bool OgreImporter::ReadTechnique(std::string name, std::stringstream& ss, vxMaterial* material) {
    if (!BlockStart(ss, "Technique", name)) return false;
    std::string token;
    LogDebug(" technique '", name, "'");
    while (ss >> token && token != partBlockEnd) {
        if (token == partComment) {
            RestOfLine(ss);
        } else if (token == "pass") {
            ReadPass(RestOfLine(ss), ss, material);
        }
    }
    return true;
}

bool OgreImporter::ReadPass(std::string name, std::stringstream& ss, vxMaterial* material) {
    if (!BlockStart(ss, "Pass", name)) return false;
    std::string token;
    LogDebug("  pass '", name, "'");
    while (ss >> token && token != partBlockEnd) {
        if (token == partComment) {
            RestOfLine(ss);
        } else if (token == "ambient" || token == "diffuse" || token == "specular" || token == "emissive") {
            vxColor3D color;
            // Takes three numbers; in "diffuse 1 0.5 0 1" the last one is then skipped as an
            // unknown token. If a number cannot be read, the stream stays in its failed state,
            // which also ends the loops of the calling methods, and the material keeps what it has
            // so far.
            if (!(ss >> color.r >> color.g >> color.b)) break;
            // The key is picked at run time from the token, and the last branch can just be
            // "emissive" because the enclosing condition admits no other word.
            const char* key = token == "ambient"    ? "$clr.ambient"
                              : token == "diffuse"  ? "$clr.diffuse"
                              : token == "specular" ? "$clr.specular"
                                                    : "$clr.emissive";
            material->AddProperty(&color, 1, key, 0, 0);
            LogDebug("   ", token, " ", color.r, " ", color.g, " ", color.b);
        } else if (token == "texture_unit") {
            ReadTextureUnit(RestOfLine(ss), ss, material);
        }
    }
    return true;
}

bool OgreImporter::ReadTextureUnit(std::string name, std::stringstream& ss, vxMaterial* material) {
    if (!BlockStart(ss, "Texture unit", name)) return false;
    std::string token;
    LogDebug("   texture_unit '", name, "'");
    std::string reference;
    vxTextureType type = vxTextureType_Diffuse;
    int uvCoord = 0;
    // Lines may come in any order, since the properties are written after the block has closed.
    // Other settings are passed over token by token. If "texture" occurs more than once, the last
    // one counts.
    while (ss >> token && token != partBlockEnd) {
        if (token == "texture") {
            if (!(ss >> reference)) break;
            // The setting selects the source of the type: the postfix of the texture's file name,
            // or words in the unit's own name from the header line.
            type = textureTypeFromFileName ? TypeFromFileName(reference) : TypeFromUnitName(name);
        } else if (token == "tex_coord_set") {
            if (!(ss >> uvCoord)) break;
        }
    }
    if (reference.empty()) {
        LogWarn("Texture reference is empty, ignoring texture_unit.");
        return false;
    }
    // Numbers the textures of each type separately, across all passes of the material: two diffuse
    // units and one normal map get diffuse 0, diffuse 1 and normals 0. A unit without a texture
    // has returned before this and uses up no index.
    const unsigned int index = textureTypeCounts[type]++;
    LogDebug("    texture '", reference, "' type ", static_cast<int>(type), " index ", index, " UV ", uvCoord);
    const vxString path(reference);
    material->AddProperty(&path, VX_MATKEY_TEXTURE(type, index));
    // Stored under the same type and index as the path, which ties the UV set to its texture. It
    // is 0 when the unit has no "tex_coord_set".
    material->AddProperty(&uvCoord, 1, VX_MATKEY_UVWSRC(type, index));
    return true;
}

} // namespace Vorlix
