// The Sense8 NFF grammar and its ".mat" material libraries.
#include "formats/nff/NFFImporter.h"

#include "formats/nff/NFFParsing.h"

#include "common/ProcessHelper.h"
#include "common/RemoveComments.h"
#include "common/ScopedStream.h"
#include "common/StringFormatter.h"
#include "core/FileSystemFilter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace Vorlix {

// The specialisation has to stand before the first use of the log in this file, which would
// otherwise instantiate the general template. Exceptions do not pass through this log, so the
// messages thrown below spell out the same "NFF2: " themselves.
template <> const std::string LogFunctions<NFFSense8Log>::log_prefix = "NFF2: ";

using namespace NFF;

namespace {

typedef NFFImporter::ImportState State;
typedef NFFImporter::ShadingInfo ShadingInfo;

// Libraries read during one import, by FileKey: an object naming a library
// again, under any spelling of its path, does not read the file again.
typedef std::unordered_map<std::string, std::vector<ShadingInfo>> LibraryCache;

// A face's surface and material entry pick its mesh within the object.
struct SurfaceKey {
    // Both parts are needed: two library entries with equal values still give separate meshes,
    // because each mesh records the number of one entry. A polygon without "matid" has entry 0.
    ShadingInfo surface;
    uint32_t material;
    bool operator==(const SurfaceKey& o) const { return material == o.material && surface == o.surface; }
};

struct SurfaceKeyHash {
    size_t operator()(const SurfaceKey& k) const {
        // The multiplication by a large odd constant spreads small entry numbers over the whole
        // word before they are mixed in. Entry 0 leaves the surface hash as it is.
        return NFFImporter::ShadingInfoHash()(k.surface) ^ (static_cast<size_t>(k.material) * 0x9e3779b97f4a7c15ull);
    }
};

// An object's material library: the tables its "mtable" lines named, in
// order, seen as one list. The tables stay in the cache, so naming a large
// table in many objects copies nothing.
class Library {
public:
    void Append(const std::vector<ShadingInfo>& table) {
        // An empty table, such as one left by a library that did not load, is left out. Each end
        // in mEnds is therefore larger than the one before, and empty() means that there is no
        // entry to pick.
        if (table.empty()) return;
        mTables.push_back(&table);
        mEnds.push_back(size() + table.size());
    }
    size_t size() const { return mEnds.empty() ? 0 : mEnds.back(); }
    bool empty() const { return mEnds.empty(); }
    // The first end beyond the index tells the table. With tables of 3 and 2 entries mEnds is {3,
    // 5}: index 3 finds the end 5, so table 1, whose first index is 3, and gives its entry 0. The
    // index must be below size(); ReadFace checks that before it asks.
    const ShadingInfo& operator[](size_t index) const {
        const size_t table = static_cast<size_t>(std::upper_bound(mEnds.begin(), mEnds.end(), index) - mEnds.begin());
        const size_t first = table ? mEnds[table - 1] : 0;
        return (*mTables[table])[index - first];
    }

private:
    std::vector<const std::vector<ShadingInfo>*> mTables;
    std::vector<size_t> mEnds;  // one past the last index of each table
};

// What one object collects before its polygons are read.
struct Object {
    std::string name;
    Library library;
    // The four lists run in parallel, one element per vertex, so a polygon's index works in each
    // of them.
    std::vector<vxVector3D> positions, normals, texCoords;
    std::vector<vxColor4D> colors;
    // Set as soon as one vertex has the attribute. From then on the corners copy it for each
    // vertex, placeholders included. hasColors can also be set later, by a polygon.
    bool hasNormals = false, hasTexCoords = false, hasColors = false;
    unsigned int subMeshes = 0;
    // The map belongs to one object, so equal surfaces in two objects still end up in two meshes.
    // It holds positions in the mesh list, not pointers, because that list grows while polygons
    // are read.
    std::unordered_map<SurfaceKey, size_t, SurfaceKeyHash> meshIndex;
};

// Lines are read until one holds more than blanks; `sz` is then placed after
// the blanks. At the end of the text `sz` stays where it was.
void NextTokenLine(NFFLineReader& reader, const char*& sz) {
    for (;;) {
        if (reader.Exhausted()) {
            NFFSense8Log::LogWarn("Unexpected EOF, can't read next token");
            return;
        }
        sz = reader.Next();
        if (SkipSpaces(&sz)) return;
    }
}

// The path of a library named in the file.
std::string LibraryPath(std::string name, const std::string& file) {
    // The ending is added when ".mat" occurs nowhere in the name: "stone" becomes "stone.mat".
    if (name.find(".mat") == std::string::npos) name += ".mat";
    // A bare name is looked for beside the scene file: with "models/house.nff", "stone.mat"
    // becomes "models/stone.mat", while "lib/stone.mat" stays as written. The search starts at the
    // second character, so a separator in front does not count as a folder.
    if (name.find_first_of("\\/", 1) == std::string::npos) {
        std::string::size_type sep = file.rfind('\\');
        if (sep == std::string::npos) sep = file.rfind('/');
        if (sep != std::string::npos) name = file.substr(0, sep + 1) + name;
    }
    return name;
}

void AddLibrary(Object& object, const std::string& path, IOSystem* io, LibraryCache& cache) {
    std::string key = FileKey(io, path);
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::vector<ShadingInfo> table;
        // A library that fails to load leaves the table empty and is cached all the same, so its
        // error is logged once per import and not once for each object that names it.
        NFFImporter::LoadNFF2MaterialTable(table, path, io);
        it = cache.emplace(std::move(key), std::move(table)).first;
    }
    // The library keeps the address of the cached table. Adding further tables to an unordered_map
    // may rehash it but does not move its elements, so the address stays good as long as the cache
    // lives.
    object.library.Append(it->second);
}

// 0xRRGGBB.
vxColor4D ByteColor(unsigned int bits) {
    return vxColor4D(((bits >> 16) & 0xff) / 255.f, ((bits >> 8) & 0xff) / 255.f, (bits & 0xff) / 255.f, 1.f);
}

// "0x" on a polygon line: three digits or less give four bits per channel.
vxColor4D FaceColor(unsigned int bits, size_t digits) {
    // Dividing by 16 means that a full digit stays just below one: "f80" gives 0.9375, 0.5 and 0.
    if (digits > 3) return ByteColor(bits);
    return vxColor4D(((bits >> 8) & 0xf) * 0.0625f, ((bits >> 4) & 0xf) * 0.0625f, (bits & 0xf) * 0.0625f, 1.f);
}

void ReadVertex(Object& object, const char* sz) {
    vxVector3D position(0.f, 0.f, 0.f);
    ReadOptionalVector(sz, position);
    object.positions.push_back(position);

    // A vertex without an attribute gets a placeholder, so that the lists stay
    // aligned with the vertex numbers; a repeated attribute replaces the first.
    vxVector3D normal(get_qnan(), 0.f, 0.f), texCoord(get_qnan(), 0.f, 0.f);
    // The NaN in red marks a vertex without a colour of its own. ReadFace tests just that channel
    // and puts the polygon's colour in its place.
    vxColor4D color(get_qnan(), 0.f, 0.f, 1.f);
    while (SkipSpaces(&sz)) {
        if (TokenMatch(sz, "0x", 2)) {
            color = ByteColor(strtoul16(sz, &sz));
            object.hasColors = true;
        } else if (TokenMatch(sz, "norm", 4)) {
            normal = vxVector3D(0.f, 0.f, 0.f);
            ReadOptionalVector(sz, normal);
            object.hasNormals = true;
        } else if (TokenMatch(sz, "uv", 2)) {
            texCoord = vxVector3D(0.f, 0.f, 0.f);
            ReadOptionalFloat(sz, texCoord.x);
            ReadOptionalFloat(sz, texCoord.y);
            object.hasTexCoords = true;
        } else {
            SkipWord(sz);
        }
    }
    object.normals.push_back(normal);
    object.texCoords.push_back(texCoord);
    object.colors.push_back(color);
}

void ReadFace(State& state, Object& object, std::vector<unsigned int>& indices, const char* sz) {
    // The count is compared with the line before the list is resized, so a count of 4000000000 on
    // a short line ends the import and does not ask for gigabytes.
    const unsigned int numIndices = ReadCount(sz);
    // Every index needs a character of the line.
    if (numIndices > std::strlen(sz)) {
        throw DeadlyImportError(Formatter::format("NFF2: A polygon with ") << numIndices
                                << " corners is longer than its line");
    }
    indices.resize(numIndices);
    for (unsigned int& index : indices) {
        index = ReadCount(sz);
        if (index >= object.positions.size()) {
            NFFSense8Log::LogError("Vertex index overflow");
            // Vertex 0 exists here, because ReadObject throws on an object without vertices before
            // it reads a polygon. The corner is kept, so the polygon has as many corners as it
            // announced.
            index = 0;
        }
    }

    SurfaceKey key;
    // White, entry 0 and a white face colour hold for a polygon that names nothing else. The
    // tokens after the indices change them in the order in which they stand on the line.
    key.surface.mColor = vxColor3D(1.f, 1.f, 1.f);
    key.material = 0;
    vxColor4D faceColor(1.f, 1.f, 1.f, 1.f);
    ShadingInfo& surface = key.surface;
    while (SkipSpaces(&sz)) {
        if (TokenMatch(sz, "0x", 2)) {
            const char* digits = sz;
            const unsigned int bits = strtoul16(sz, &sz);
            // The length is counted in characters and not taken from the value, so leading zeros
            // matter: "000f80" is read with eight bits per channel, "f80" with four.
            faceColor = FaceColor(bits, static_cast<size_t>(sz - digits));
            object.hasColors = true;
        } else if (*sz == '_') {
            // A texture comes as underscore, flag, underscore, path: "_v_wood.bmp" switches
            // shading off and names "wood.bmp". The transparency flags are only reported, and
            // their path is still used.
            const char flag = sz[1];
            if (flag == 'T' || flag == 'U' || flag == 't' || flag == 'u') {
                NFFSense8Log::LogWarn("Unsupported texture attribute: trans");
            } else if (flag == 'V' || flag == 'v') {
                surface.mShaded = false;
            }
            // The flag is tested first, so that sz[2] is not looked at when a blank or the line
            // end directly follows the underscore.
            if (!IsSpaceOrNewLine(flag) && sz[2] == '_') {
                sz += 3;
                std::string texture = ReadWord(sz);
                if (!texture.empty()) surface.mTexturePath.swap(texture);
            } else {
                NFFSense8Log::LogWarn("Expected underscore after texture attributes");
                SkipWord(sz);
            }
        } else if (TokenMatch(sz, "both", 4)) {
            surface.mTwoSided = true;
        } else if (!object.library.empty() && TokenMatch(sz, "matid", 5)) {
            unsigned int entry = ReadCount(sz);
            if (entry >= object.library.size()) {
                NFFSense8Log::LogError("Material index overflow.");
                // Entry 0 is there to fall back on, because this branch is taken only with a
                // library that is not empty.
                entry = 0;
            }
            key.material = entry;
            const ShadingInfo& material = object.library[entry];
            // Just the colours, opacity and shininess are copied. The texture, the shading flag
            // and "both" come from the polygon line and survive, whether they stand before or
            // after "matid".
            surface.mDiffuse = material.mDiffuse;
            surface.mSpecular = material.mSpecular;
            surface.mAmbient = material.mAmbient;
            surface.mEmissive = material.mEmissive;
            surface.mOpacity = material.mOpacity;
            surface.mShininess = material.mShininess;
        } else {
            SkipWord(sz);
        }
    }

    // The mesh of this surface within the object.
    size_t meshPos;
    const auto it = object.meshIndex.find(key);
    if (it != object.meshIndex.end()) {
        meshPos = it->second;
    } else {
        // A refusal drops this polygon. Nothing is entered in meshIndex, so the next polygon with
        // the same surface asks again.
        if (!state.TakeMesh(surface, !object.name.empty())) return;
        state.meshes.emplace_back(NFFImporter::PatchType_Plain, false);
        NFFImporter::MeshInfo& created = state.meshes.back();
        created.mMaterialIndex = key.material;
        // The meshes of an object "box" are named "box0", "box1" and so on, in the order in which
        // their surfaces first appear. An object without a name leaves its meshes unnamed and uses
        // up no number.
        if (!object.name.empty()) {
            // Cut the object name, not the number, when both do not fit.
            const std::string number = std::to_string(object.subMeshes++);
            // The 1 leaves a byte for the terminating zero.
            const size_t room = sizeof created.mName - 1 - number.size();
            created.SetName(object.name.substr(0, room) + number);
        }
        created.mShader = surface;
        meshPos = state.meshes.size() - 1;
        // A key that does not equal itself, as a NaN among compared floats would make it, could
        // never be found again. It is not stored, and each such polygon gets a mesh of its own.
        if (key == key) object.meshIndex.emplace(key, meshPos);
    }
    // A polygon without corners may have opened a mesh above, but it adds no zero to the face
    // sizes.
    if (indices.empty()) return;

    // The reference is taken only now, since adding a mesh above may have moved the whole list.
    NFFImporter::MeshInfo& mesh = state.meshes[meshPos];
    mesh.mFaceSizes.push_back(static_cast<uint32_t>(indices.size()));
    if (object.hasColors && mesh.mColors.size() < mesh.mVertices.size()) {
        // Colours turned on after this mesh got corners: those had no colour
        // and white faces.
        mesh.mColors.resize(mesh.mVertices.size(), vxColor4D(1.f, 1.f, 1.f, 1.f));
    }
    for (const unsigned int index : indices) {
        if (object.hasColors) {
            const vxColor4D& color = object.colors[index];
            // The vertex's own colour wins; the polygon's colour, white unless given, fills the
            // gaps.
            mesh.mColors.push_back(std::isnan(color.r) ? faceColor : color);
        }
        mesh.mVertices.push_back(object.positions[index]);
        // Normals and texture coordinates need no filling up as colours do: their flags are set by
        // vertices, and those are all read before the first polygon.
        if (object.hasNormals) mesh.mNormals.push_back(object.normals[index]);
        if (object.hasTexCoords) mesh.mTexCoords.push_back(object.texCoords[index]);
    }
}

// One object: its material libraries, vertices and polygons. `sz` is the rest
// of the line that named it.
void ReadObject(NFFLineReader& reader, State& state, Object& object, const char*& sz, const std::string& file,
                IOSystem* io, LibraryCache& cache) {
    // Whatever follows the name on its line is dropped here, unless the text ends with that line.
    NextTokenLine(reader, sz);
    while (TokenMatch(sz, "mtable", 6)) {
        SkipSpaces(&sz);
        const std::string name = ReadWord(sz);
        if (name.empty()) {
            NFFSense8Log::LogWarn("Found empty mtable token");
        } else {
            AddLibrary(object, LibraryPath(name, file), io, cache);
        }
        NextTokenLine(reader, sz);
    }

    // Each vertex and each polygon takes a line of its own.
    const unsigned int numVertices = ReadCount(sz);
    // The check comes before the four reserve calls, so that a false count cannot ask for far more
    // memory than the file could fill.
    if (numVertices > reader.Remaining()) {
        throw DeadlyImportError(Formatter::format("NFF2: ") << numVertices
                                << " vertices do not fit in the rest of the file");
    }
    object.positions.reserve(numVertices);
    object.normals.reserve(numVertices);
    object.texCoords.reserve(numVertices);
    object.colors.reserve(numVertices);
    for (unsigned int i = 0; i < numVertices; ++i) {
        NextTokenLine(reader, sz);
        ReadVertex(object, sz);
        // With sz at the end of its line, a text that stops early makes the next pass read an
        // empty line and not the same vertex once more. The polygon loop below does the same.
        sz += std::strlen(sz);
    }

    NextTokenLine(reader, sz);
    if (object.positions.empty()) throw DeadlyImportError("NFF2: There are zero vertices");
    const unsigned int numFaces = ReadCount(sz);
    if (!numFaces) throw DeadlyImportError("NFF2: There are zero faces");
    if (numFaces > reader.Remaining()) {
        throw DeadlyImportError(Formatter::format("NFF2: ") << numFaces
                                << " polygons do not fit in the rest of the file");
    }

    // One list serves all polygons, so its storage is reused and not allocated for each line.
    std::vector<unsigned int> indices;
    for (unsigned int i = 0; i < numFaces; ++i) {
        NextTokenLine(reader, sz);
        ReadFace(state, object, indices, sz);
        sz += std::strlen(sz);
    }
}

} // namespace

void NFFImporter::ReadSense8(NFFLineReader& reader, const std::string& file, IOSystem* io, ImportState& state) {
    // The cache is declared outside the loop and so outlives each object, whose library points
    // into it.
    LibraryCache cache;
    while (!reader.Exhausted()) {
        const char* sz = reader.Next();
        SkipSpaces(&sz);
        if (TokenMatch(sz, "version", 7)) {
            NFFSense8Log::LogInfo("file format: ", sz);
        } else if (TokenMatch(sz, "viewpos", 7)) {
            ReadOptionalVector(sz, state.camPos);
            // Either of the two view lines is enough to ask for a camera.
            state.hasCamera = true;
        } else if (TokenMatch(sz, "viewdir", 7)) {
            // The direction is kept as read until the loop is over, so "viewpos" and "viewdir" may
            // come in either order. With position (0, 0, 5) and direction (0, 0, -1) the camera
            // finally looks at (0, 0, 4).
            ReadOptionalVector(sz, state.camLookAt);
            state.hasCamera = true;
        } else if (!IsLineEnd(*sz)) {
            // Any other line that is not blank starts an object, its first word being the name.
            // ReadObject takes the object's lines from the same reader, so this loop goes on
            // behind them.
            Object object;
            object.name = ReadWord(sz);
            ReadObject(reader, state, object, sz, file, io, cache);
        }
    }
    // The file gives a viewing direction; the camera wants the point looked at.
    state.camLookAt += state.camPos;
}

// Entries are added to the end of the table. A library that cannot be opened or read, or lacks the
// "mat" at its start, is logged and adds nothing, so the import goes on without it.
void NFFImporter::LoadNFF2MaterialTable(std::vector<ShadingInfo>& library, const std::string& path, IOSystem* io) {
    std::vector<char> buffer;
    {
        ScopedStream stream = OpenScoped(io, path);
        if (!stream) {
            NFFSense8Log::LogError("Unable to open material library ", path, ".");
            return;
        }
        try {
            TextFileToBuffer(stream.get(), buffer);
        } catch (const DeadlyImportError& e) {
            // A library that cannot be read is skipped like one that does not open.
            NFFSense8Log::LogError("Unable to read material library ", path, ": ", e.what());
            return;
        }
    }
    // Comments are blanked out in place, before the first word is tested and the text is split
    // into lines.
    CommentRemover::RemoveLineComments("//", buffer.data(), ' ');

    char* text = buffer.data();
    if (!TokenMatch(text, "mat", 3)) {
        NFFSense8Log::LogError("Not a valid material library ", path, ".");
        return;
    }

    NFFLineReader reader(text, buffer.data() + buffer.size() - 1);
    // The active entry is kept as an index, since adding an entry may move the table; the largest
    // size_t stands for no entry yet.
    const size_t none = static_cast<size_t>(-1);
    size_t current = none;
    while (!reader.Exhausted()) {
        const char* sz = reader.Next();
        SkipSpaces(&sz);
        if (TokenMatch(sz, "version", 7)) {
            NFFSense8Log::LogInfo("material library file format: ", sz);
            continue;
        }
        if (TokenMatch(sz, "matdef", 6)) {
            // Entries read up to the limit stay in the table, so the objects can still use them.
            if (library.size() >= kMaxLibraryEntries) {
                NFFSense8Log::LogError("Material library ", path, " has more than ", kMaxLibraryEntries,
                                      " entries, ignoring the rest.");
                return;
            }
            library.emplace_back();
            current = library.size() - 1;
            continue;
        }
        if (TokenMatch(sz, "valid", 5) || IsLineEnd(*sz)) continue;
        if (current == none) {
            NFFSense8Log::LogError("material library: Found element ", sz, "but there is no active material");
            continue;
        }

        ShadingInfo& entry = library[current];
        // Each line starts again from black, so no channel carries over from the line before.
        vxColor3D color(0.f, 0.f, 0.f);
        if (TokenMatch(sz, "ambient", 7)) {
            ReadOptionalColor(sz, color);
            entry.mAmbient = color;
        } else if (TokenMatch(sz, "diffuse", 7) || TokenMatch(sz, "ambientdiffuse", 14)) {
            ReadOptionalColor(sz, color);
            // The ambient colour follows the diffuse one here, and an "ambient" line further down
            // replaces it again.
            entry.mDiffuse = entry.mAmbient = color;
        } else if (TokenMatch(sz, "specular", 8)) {
            ReadOptionalColor(sz, color);
            entry.mSpecular = color;
        } else if (TokenMatch(sz, "emission", 8)) {
            ReadOptionalColor(sz, color);
            entry.mEmissive = color;
        } else if (TokenMatch(sz, "shininess", 9)) {
            // Read straight into the entry, so there is no black or zero start value as there is
            // for the colours.
            ReadOptionalFloat(sz, entry.mShininess);
        } else if (TokenMatch(sz, "opacity", 7)) {
            ReadOptionalFloat(sz, entry.mOpacity);
        }
    }
}

} // namespace Vorlix
