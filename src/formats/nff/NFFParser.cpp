// The classic NFF grammar and the generation of its shapes.
#include "formats/nff/NFFImporter.h"

#include "formats/nff/NFFParsing.h"

#include "common/StandardShapes.h"
#include "common/StringFormatter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include <string>
#include <utility>

namespace Vorlix {

using namespace NFF;

namespace {

typedef NFFImporter::ImportState State;

// Indexed by ShapeKind, so the order must follow that enum. A counter is appended, which gives
// names such as sphere_0 and sphere_1.
const char* const kShapeNames[State::NumShapeKinds] = {
    "sphere_", "dodecahedron_", "octahedron_", "tetrahedron_", "hexahedron_", "cone_", "cylinder_",
};

std::vector<NFFImporter::MeshInfo>& ListOf(State& state, NFFImporter::PatchType type) {
    switch (type) {
        case NFFImporter::PatchType_WithNormals: return state.meshesWithNormals;
        case NFFImporter::PatchType_WithTexCoords: return state.meshesWithUVCoords;
        default: return state.meshes;
    }
}

// The mesh of `type` that collects polygons of the current surface; the state's discarded
// one, emptied, when a new mesh does not fit.
NFFImporter::MeshInfo& MeshFor(State& state, NFFImporter::PatchType type) {
    std::vector<NFFImporter::MeshInfo>& list = ListOf(state, type);
    auto& index = state.meshIndex[type];
    const auto it = index.find(state.shader);
    // The index holds positions instead of pointers because growing a list moves its meshes. For
    // the same reason the returned reference holds only until the next mesh joins that list.
    if (it != index.end()) return list[it->second];

    // Booked as unnamed: polygon meshes hang directly on the root and need no node of their own.
    if (!state.TakeMesh(state.shader, false)) {
        NFFImporter::MeshInfo& discarded = state.discarded;
        // Emptied on each use, so polygons that are left out do not pile up in memory. The caller
        // still fills this mesh as usual, which consumes the corner lines and keeps the reader in
        // step with the file.
        discarded.mVertices.clear();
        discarded.mNormals.clear();
        discarded.mTexCoords.clear();
        discarded.mFaceSizes.clear();
        return discarded;
    }
    list.emplace_back(type, false);
    list.back().mShader = state.shader;
    // A surface with a NaN equals nothing, not even itself: never found again.
    if (state.shader == state.shader) index.emplace(state.shader, list.size() - 1);
    return list.back();
}

// A polygon or patch line; `sz` points at its corner count.
void ReadPolygon(NFFLineReader& reader, State& state, NFFImporter::PatchType type, const char* sz) {
    const unsigned int n = ReadCount(sz);
    // Each corner takes a line of its own.
    if (n > reader.Remaining()) {
        throw DeadlyImportError(Formatter::format("NFF: A polygon with ") << n
                                << " corners is larger than the rest of the file");
    }
    NFFImporter::MeshInfo& mesh = MeshFor(state, type);
    // Without a readable count n is 0 and no face is recorded. A mesh that gets no other polygon
    // stays empty and BuildScene passes over it.
    if (!n) return;

    // The streams this patch type uses grow together, so one index addresses a corner in each of
    // them. Corners that are never read keep the zeros filled in here.
    const size_t base = mesh.mVertices.size();
    mesh.mVertices.resize(base + n, vxVector3D(0.f, 0.f, 0.f));
    if (type != NFFImporter::PatchType_Plain) mesh.mNormals.resize(base + n, vxVector3D(0.f, 0.f, 0.f));
    if (type == NFFImporter::PatchType_WithTexCoords) mesh.mTexCoords.resize(base + n, vxVector3D(0.f, 0.f, 0.f));

    for (unsigned int m = 0; m < n; ++m) {
        if (reader.Exhausted()) {
            NFFImporter::LogError("Unexpected EOF was encountered. Patch definition incomplete");
            // The face keeps all n corners even when lines run out, so the face sizes still add up
            // to the vertex count that BuildMesh checks. With 4 corners and 2 lines left, the last
            // two slots are filled and the first two stay at the origin.
            continue;
        }
        const char* line = reader.Next();
        // Corners are stored in reverse file order.
        const size_t at = base + n - 1 - m;

        vxVector3D v(0.f, 0.f, 0.f);
        ReadOptionalVector(line, v);
        mesh.mVertices[at] = v;
        if (type == NFFImporter::PatchType_Plain) continue;

        // Reading goes on where the position ended, on the same line; a missing normal stays zero.
        vxVector3D normal(0.f, 0.f, 0.f);
        ReadOptionalVector(line, normal);
        mesh.mNormals[at] = normal;
        if (type != NFFImporter::PatchType_WithTexCoords) continue;

        // u and v may stand on the following lines.
        float uv[2] = {0.f, 0.f};
        for (float& value : uv) {
            SkipSpaces(&line);
            // Next() overwrites the buffer that the old pointer refers to, which is fine because
            // that line is used up. If the text has ended too, the value keeps its 0.
            if (IsLineEnd(*line) && !reader.Exhausted()) line = reader.Next();
            ReadOptionalFloat(line, value);
        }
        // Flips v: 0.25 in the file is stored as 0.75, and a missing v becomes 1.
        mesh.mTexCoords[at] = vxVector3D(uv[0], 1.f - uv[1], 0.f);
    }
    mesh.mFaceSizes.push_back(n);
}

// "f": colour, diffuse and specular factors, two unused values, the
// refraction index, then an ambient term or a texture name.
void ReadSurface(State& state, const char* sz) {
    // Edits the current surface in place, so values missing at the end of the line keep what
    // earlier lines set. Meshes hold copies and are not affected.
    NFFImporter::ShadingInfo& s = state.shader;
    ReadOptionalColor(sz, s.mColor);
    ReadOptionalFloat(sz, s.mDiffuse.r);
    ReadOptionalFloat(sz, s.mSpecular.r);
    float unused = 0.f;
    ReadOptionalFloat(sz, unused);
    ReadOptionalFloat(sz, unused);
    ReadOptionalFloat(sz, s.mRefractionIndex);
    // One factor serves all three channels: a diffuse factor of 0.8 becomes (0.8, 0.8, 0.8).
    s.mDiffuse.g = s.mDiffuse.b = s.mDiffuse.r;
    s.mSpecular.g = s.mSpecular.b = s.mSpecular.r;

    SkipSpaces(&sz);
    // The first character alone decides: a digit or a sign means the ambient value, anything else
    // before the line end is a texture name.
    if ((*sz >= '0' && *sz <= '9') || *sz == '-' || *sz == '+') {
        // One value for the ambient colour, like the single factors above.
        float ambient = s.mAmbient.r;
        ReadOptionalFloat(sz, ambient);
        s.mAmbient = vxColor3D(ambient, ambient, ambient);
    } else if (!IsLineEnd(*sz)) {
        s.mTexturePath = ReadWord(sz);
    }
}

// The surface of a shape: the current one, with the shape's texture mapping.
NFFImporter::ShadingInfo ShapeSurface(const State& state, State::ShapeKind kind) {
    NFFImporter::ShadingInfo surface = state.shader;
    // Only the copy gets the mapping, so polygons read later keep UV mapping. Cylinders arrive
    // here as Cone, because ReadCone passes that kind for both.
    surface.mMapping = kind == State::Hexahedron ? vxTextureMapping_Box
                       : kind == State::Cone     ? vxTextureMapping_Cylinder
                                                 : vxTextureMapping_Sphere;
    return surface;
}

// The tessellation of a shape when no level may exceed cap. A cone keeps level 1, its
// coarsest one with a surface.
unsigned int LevelOf(const State::PendingShape& shape, unsigned int cap) {
    // With cap 2, a shape that asked for level 4 gets 2 and one that asked for 1 keeps 1. With cap
    // 0, a cone that asked for 3 gets 1.
    if (shape.tessellation <= cap) return shape.tessellation;
    return shape.kind == State::Cone && cap == 0 ? 1 : cap;
}

// Corners a pending shape will get at a tessellation level.
size_t CornersOf(const State::PendingShape& shape, unsigned int level) {
    switch (shape.kind) {
        // A sphere starts as 20 triangles, hence 60 corners, and each level splits every triangle
        // in four: level 2 gives 960 corners, level 4 gives 15360.
        case State::Sphere: return size_t(60) << (2 * level);
        // The solids from here to the hexahedron ignore the level. This one has 12 pentagons of 3
        // triangles each, so 36 triangles and 108 corners.
        case State::Dodecahedron: return 108;
        case State::Octahedron: return 24;
        case State::Tetrahedron: return 12;
        case State::Hexahedron: return 36;
        default: {
            // Four times as many segments per level: 4 at level 1, 16 at level 2. Level 0 would
            // give a single segment, which encloses nothing, so it costs no corners.
            const size_t segments = size_t(1) << (2 * level);
            if (segments < 3) return 0;
            const bool bothCaps = shape.radius1 != 0.f || shape.radius2 != 0.f;
            return segments * 3 * (bothCaps ? 4 : 3);
        }
    }
}

// The mesh of a shape, booked with its coarsest geometry; null past the allowance.
NFFImporter::MeshInfo* AddShape(State& state, State::PendingShape shape, const std::string& name) {
    NFFImporter::ShadingInfo surface = ShapeSurface(state, shape.kind);
    // Booked before anything is added, so a refused shape leaves the lists untouched. Only the
    // coarsest corners are reserved here, for example 60 for a sphere; GenerateShapes settles the
    // final level once all shapes are known.
    if (!state.TakeShape(surface, CornersOf(shape, LevelOf(shape, 0)))) return nullptr;
    state.meshesLocked.emplace_back(NFFImporter::PatchType_Plain, true);
    NFFImporter::MeshInfo& mesh = state.meshesLocked.back();
    mesh.mShader = std::move(surface);
    mesh.SetName(name);
    // Replaces the placeholder index the callers pass. It is an index because meshesLocked may
    // move its elements as it grows; the returned pointer must therefore be used before the next
    // shape is added.
    shape.mesh = state.meshesLocked.size() - 1;
    state.pendingShapes.push_back(shape);
    return &mesh;
}

void ReadShape(State& state, State::ShapeKind kind, const char* sz) {
    vxVector3D center(0.f, 0.f, 0.f);
    ReadOptionalVector(sz, center);
    float radius = 1.f;
    ReadOptionalFloat(sz, radius);
    // One radius applies to all axes, and a second or third value overrides y or z alone: radius 2
    // followed by 3 gives (2, 3, 2).
    vxVector3D radii(radius, radius, radius);
    ReadOptionalFloat(sz, radii.y);
    ReadOptionalFloat(sz, radii.z);

    const std::string name = kShapeNames[kind] + std::to_string(state.counters[kind]);
    NFFImporter::MeshInfo* mesh = AddShape(state, {0, kind, state.tessellation, 0.f, 0.f, 0.f}, name);
    if (!mesh) return;
    // Counted only once the shape is accepted, so a refused one uses up no number.
    ++state.counters[kind];
    // Centre and radii are not applied to the corners. They become the transformation of the
    // shape's node in ShapeTransform.
    mesh->mCenter = center;
    mesh->mRadius = radii;
}

// "c" with its two following lines; false when the file ends before them.
bool ReadCone(NFFLineReader& reader, State& state) {
    // Without radii the cone is a cylinder of radius 1.
    vxVector3D base(0.f, 0.f, 0.f), apex(0.f, 0.f, 0.f);
    float radius1 = 1.f, radius2 = 1.f;
    for (int i = 0; i < 2; ++i) {
        if (reader.Exhausted()) {
            NFFImporter::LogError("Unexpected end of file (cone definition not complete)");
            return false;
        }
        const char* line = reader.Next();
        if (i == 0) {
            ReadOptionalVector(line, base);
            ReadOptionalFloat(line, radius1);
            // A second line without a radius thus leaves both ends equal, which makes a cylinder.
            radius2 = radius1;
        } else {
            ReadOptionalVector(line, apex);
            ReadOptionalFloat(line, radius2);
        }
    }

    const vxVector3D axis = apex - base;
    const float height = axis.Length();
    // Also keeps the division by height below away from zero. The shape is dropped but both its
    // lines are consumed, so reading continues with true.
    if (height < 0.01f) {
        NFFImporter::LogError("Cone height is close to zero");
        return true;
    }
    // This kind selects only the name and the counter. The pending shape is a Cone in both cases,
    // so cylinders share the cone's corner count and generation.
    const State::ShapeKind kind = radius1 == radius2 ? State::Cylinder : State::Cone;
    const std::string name = kShapeNames[kind] + std::to_string(state.counters[kind]);
    NFFImporter::MeshInfo* mesh =
        AddShape(state, {0, State::Cone, state.tessellation, height, radius1, radius2}, name);
    if (!mesh) return true;
    ++state.counters[kind];
    // The node sits at the middle of the axis: base (0,0,0) and apex (0,0,4) give centre (0,0,2),
    // direction (0,0,1) and height 4. Height and radii go into the corners themselves, so mRadius
    // stays at 1.
    mesh->mCenter = base + axis * 0.5f;
    mesh->mDirection = axis / height;
    return true;
}

} // namespace

void NFFImporter::ReadClassic(NFFLineReader& reader, ImportState& state) {
    while (!reader.Exhausted()) {
        const char* sz = reader.Next();

        // The order of the tests matters for words in p: the unsupported patches come first, then
        // "pp", and the bare "p" takes whatever is left. Lines that match no branch are ignored.
        if (TokenMatch(sz, "pb", 2)) {
            NFFImporter::LogError("Encountered unsupported ID: bezier patch");
        } else if (TokenMatch(sz, "pn", 2) || TokenMatch(sz, "pnn", 3)) {
            NFFImporter::LogError("Encountered unsupported ID: NURBS");
        } else if (sz[0] == 'p' && sz[1] == 'p') {
            ReadPolygon(reader, state, PatchType_WithNormals, sz + 2);
        } else if (sz[0] == 'p') {
            // Compared by character, so the count may follow with or without a blank: "p 4" and
            // "p4" both give 4.
            ReadPolygon(reader, state, PatchType_Plain, sz + 1);
        } else if (TokenMatch(sz, "tpp", 3)) {
            ReadPolygon(reader, state, PatchType_WithTexCoords, sz);
        } else if (TokenMatch(sz, "f", 1)) {
            ReadSurface(state, sz);
        } else if (TokenMatch(sz, "shader", 6)) {
            SkipSpaces(&sz);
            state.shader.mTexturePath = ReadWord(sz);
        } else if (TokenMatch(sz, "l", 1)) {
            // A fresh light for each line, so omitted values are intensity 1 and white instead of
            // those of the previous light.
            Light light;
            ReadOptionalVector(sz, light.mPosition);
            ReadOptionalFloat(sz, light.mIntensity);
            ReadOptionalColor(sz, light.mColor);
            state.lights.push_back(light);
        } else if (TokenMatch(sz, "s", 1)) {
            ReadShape(state, ImportState::Sphere, sz);
        } else if (TokenMatch(sz, "dod", 3)) {
            ReadShape(state, ImportState::Dodecahedron, sz);
        } else if (TokenMatch(sz, "oct", 3)) {
            ReadShape(state, ImportState::Octahedron, sz);
        } else if (TokenMatch(sz, "tet", 3)) {
            ReadShape(state, ImportState::Tetrahedron, sz);
        } else if (TokenMatch(sz, "hex", 3)) {
            ReadShape(state, ImportState::Hexahedron, sz);
        } else if (TokenMatch(sz, "c", 1)) {
            if (!ReadCone(reader, state)) return;
        } else if (TokenMatch(sz, "tess", 4)) {
            unsigned int level = ReadCount(sz);
            if (level > kMaxTessellation) {
                NFFImporter::LogWarn("Tessellation level ", level, " is too high, using ", kMaxTessellation);
                level = kMaxTessellation;
            }
            // Affects only the shapes that follow, since each pending shape stores the level
            // current when it was read.
            state.tessellation = level;
        } else if (TokenMatch(sz, "from", 4)) {
            ReadOptionalVector(sz, state.camPos);
            // Any one of the five camera keywords is enough to create a camera; whatever the file
            // leaves out keeps the defaults of ImportState.
            state.hasCamera = true;
        } else if (TokenMatch(sz, "at", 2)) {
            ReadOptionalVector(sz, state.camLookAt);
            state.hasCamera = true;
        } else if (TokenMatch(sz, "up", 2)) {
            ReadOptionalVector(sz, state.camUp);
            state.hasCamera = true;
        } else if (TokenMatch(sz, "angle", 5)) {
            ReadOptionalFloat(sz, state.angle);
            state.hasCamera = true;
        } else if (TokenMatch(sz, "resolution", 10)) {
            ReadOptionalFloat(sz, state.resolutionX);
            ReadOptionalFloat(sz, state.resolutionY);
            state.hasCamera = true;
        } else if (sz[0] == '#') {
            ++sz;
            if (SkipSpaces(&sz)) NFFImporter::LogInfo(sz);
        }
    }
}

void NFFImporter::GenerateShapes(ImportState& state) {
    GeometryBudget& budget = state.geometry;
    // The finest tessellation that fits, the same cap for every shape. At most a million
    // corners a line: the sums cannot wrap.
    unsigned int wanted = 0;
    for (const ImportState::PendingShape& shape : state.pendingShapes) {
        // Other solids have a fixed corner count, so their level must not raise the range to
        // search.
        const bool tessellated = shape.kind == ImportState::Sphere || shape.kind == ImportState::Cone;
        if (tessellated && shape.tessellation > wanted) wanted = shape.tessellation;
    }
    // Total corners of all shapes under a cap. A level 4 sphere and a hexahedron under cap 2 cost
    // 960 + 36 = 996.
    const auto costAt = [&state](unsigned int cap) {
        GeometryCost cost;
        for (const ImportState::PendingShape& shape : state.pendingShapes) {
            cost.corners += CornersOf(shape, LevelOf(shape, cap));
        }
        return cost;
    };
    const unsigned int cap = budget.ChooseLevel(wanted, 0, costAt);
    budget.Take(costAt(cap).corners, "NFF: ");
    if (budget.Lowered()) LogWarn(budget.LoweredMessage("Spheres and cones are tessellated"));

    for (const ImportState::PendingShape& shape : state.pendingShapes) {
        MeshInfo& mesh = state.meshesLocked[shape.mesh];
        std::vector<vxVector3D>& out = mesh.mVertices;
        // The same level as in costAt, so the corners built are the ones the budget was charged
        // for.
        const unsigned int level = LevelOf(shape, cap);
        switch (shape.kind) {
            case ImportState::Sphere: StandardShapes::MakeSphere(level, out); break;
            case ImportState::Dodecahedron: StandardShapes::MakeDodecahedron(out, false); break;
            case ImportState::Octahedron: StandardShapes::MakeOctahedron(out); break;
            case ImportState::Tetrahedron: StandardShapes::MakeTetrahedron(out); break;
            case ImportState::Hexahedron: StandardShapes::MakeHexahedron(out, false); break;
            default:
                // The segment count must match the one in CornersOf, 4 to the power of the level.
                StandardShapes::MakeCone(shape.height, shape.radius1, shape.radius2, 1u << (2 * level), out,
                                         false);
                break;
        }
        // Every shape is generated as plain triangles: 60 corners become 20 faces of size 3. A
        // shape without corners gets no faces and is left out of the scene.
        mesh.mFaceSizes.assign(out.size() / 3, 3);
    }
    state.pendingShapes.clear();
}

} // namespace Vorlix
