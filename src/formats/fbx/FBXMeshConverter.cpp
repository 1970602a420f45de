// FBX mesh and material conversion: one scene mesh per material of a geometry.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace Vorlix {
namespace FBX {

namespace {

// Turns the geometry of a model into scene meshes and its materials into scene materials, both
// appended to lists of the converter and referred to by index. ConvertMesh first looks for meshes
// already made under the same key; failing that, it builds one mesh, or one for each distinct
// material index. A mesh gets its vertex count, material and bone weights first, then its vertex
// streams, then its faces. The order matters because FillStreams may strip a consumable geometry
// as it goes. Materials are converted on first use and cached, and a shared default is used where
// there is no valid index.
unsigned int PrimitiveTypeOf(unsigned int corners) {
    switch (corners) {
    case 1: return vxPrimitiveType_POINT;
    case 2: return vxPrimitiveType_LINE;
    case 3: return vxPrimitiveType_TRIANGLE;
    default: return vxPrimitiveType_POLYGON;
    }
}

// Faces of the given corner counts, their corners numbered on from `cursor`;
// the primitive types they hold.
unsigned int FillFaces(vxFace* faces, const unsigned int* counts, size_t n, unsigned int& cursor) {
    unsigned int types = 0;
    // Numbering goes on from the caller's cursor, so that runs filled by successive calls join up:
    // a triangle and a quad from 0 get the indices 0 to 2 and 3 to 6 and leave the cursor at 7.
    unsigned int next = cursor;
    for (size_t f = 0; f < n; ++f) {
        const unsigned int corners = counts[f];
        faces[f].mNumIndices = corners;
        unsigned int* indices = new unsigned int[corners];
        faces[f].mIndices = indices;
        // Triangles and quads, most faces, without the set-up of a loop.
        if (corners == 3 || corners == 4) {
            indices[0] = next;
            indices[1] = next + 1;
            indices[2] = next + 2;
            if (corners == 4) {
                indices[3] = next + 3;
            }
        } else {
            // Points, lines and polygons of five or more corners.
            for (unsigned int j = 0; j < corners; ++j) {
                indices[j] = next + j;
            }
        }
        next += corners;
        // The types are flags: a mesh of triangles and quads reports both TRIANGLE and POLYGON, as
        // four corners fall to the default case of PrimitiveTypeOf.
        types |= PrimitiveTypeOf(corners);
    }
    cursor = next;
    return types;
}

// Bitangents: the binormals, else normal x tangent; none without either.
bool BitangentsOf(const MeshGeometry& mesh, std::vector<vxVector3D>& out) {
    const std::vector<vxVector3D>& tangents = mesh.GetTangents();
    // Without tangents the answer is false even if there are binormals, since FillStreams writes
    // tangents and bitangents as a pair or not at all.
    if (tangents.empty()) {
        return false;
    }
    if (!mesh.GetBinormals().empty()) {
        out = mesh.GetBinormals();
        return true;
    }
    const MeshArray<vxVector3D>& normals = mesh.GetNormals();
    if (normals.empty()) {
        return false;
    }
    out.resize(tangents.size());
    for (size_t i = 0; i < tangents.size(); ++i) {
        out[i] = normals[i] ^ tangents[i];
    }
    return true;
}

// Channels count without gaps from 0, and the first empty one ends the count: with channels 0, 1
// and 3 filled the result is 2, and channel 3 is not converted.
unsigned int CountChannels(const MeshGeometry& mesh, bool colors) {
    unsigned int n = 0;
    while (n < VX_MAX_NUMBER_OF_TEXTURECOORDS &&
           !(colors ? mesh.GetVertexColors(n).empty() : mesh.GetTextureCoords(n).empty())) {
        ++n;
    }
    return n;
}

} // namespace

// Orders keys by geometry address, then by the list of material pointers, then by the bytes of the
// matrix. Comparing bytes means that 0.0 and -0.0 count as different, which costs a second
// conversion but no wrong sharing. It takes views, so a lookup can be made from pointers alone.
bool Converter::MeshKeyLess::Less(const MeshKeyView& a, const MeshKeyView& b) {
    if (a.geometry != b.geometry) {
        return a.geometry < b.geometry;
    }
    const LinkList<Material>& am = *a.materials;
    const LinkList<Material>& bm = *b.materials;
    // Lists that are equal have to go on to the matrix. lexicographical_compare alone returns
    // false both for equal and for greater lists, so equality is tested first.
    if (!std::equal(am.begin(), am.end(), bm.begin(), bm.end())) {
        return std::lexicographical_compare(am.begin(), am.end(), bm.begin(), bm.end());
    }
    // By bits: a NaN read from a file still orders.
    return std::memcmp(a.geometric, b.geometric, sizeof(vxMatrix4x4)) < 0;
}

// Appends the indices of the model's meshes to `out`, which is not cleared. `consumable` is null
// or the geometry behind `mesh` itself: its channels are moved out or dropped during the
// conversion, so it can be passed only when no later conversion needs them.
void Converter::ConvertMesh(const MeshGeometry& mesh, const Model& model, const vxMatrix4x4& geometricTransform,
                            MeshGeometry* consumable, std::vector<unsigned int>& out) {
    // Models that share a geometry share its meshes as long as they give it
    // the same materials (and, for a skin, the same geometric transformation,
    // which the bone offsets include).
    const bool skinned = mDoc.Settings().readWeights && mesh.GetSkin();
    // Without a skin the key holds the same default matrix whatever the model's transformation, so
    // two models that differ only there still share their meshes.
    const vxMatrix4x4 geometric = skinned ? geometricTransform : vxMatrix4x4();
    // The view points at the model's material list and at a local matrix, so it serves for this
    // lookup only. The key to be stored is built after a miss.
    const auto it = mConvertedGeometries.find(MeshKeyView{&mesh, &model.GetMaterials(), &geometric});
    if (it != mConvertedGeometries.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
        return;
    }
    const MeshKey key{&mesh, model.GetMaterials(), geometric};
    // Nothing is cached for an empty geometry and `out` stays as it was, so each further model
    // that uses it comes here and warns again.
    if (mesh.GetVertices().empty() || mesh.GetFaceVertexCounts().empty()) {
        FBXLog::LogWarn("ignoring empty geometry: " + mesh.Name());
        return;
    }
    // A conversion that fails leaves none of its meshes behind: the model's
    // failure is caught above, and a mesh without its streams must not stay.
    const size_t firstMesh = mMeshes.size();
    try {
        const std::vector<unsigned int> made = ConvertMeshOnce(key, mesh, model, consumable);
        out.insert(out.end(), made.begin(), made.end());
    } catch (...) {
        // Meshes from firstMesh on belong to this conversion. The cache entry has to go with them:
        // SetupEmptyMesh filled it as the meshes were made, and the next model with this key would
        // otherwise be given indices of deleted meshes.
        TruncateAndDelete(mMeshes, firstMesh);
        mConvertedGeometries.erase(key);
        throw;
    }
}

// Splits only when the material indices really differ: 4, 4, 4 gives one mesh, while 4, 4, 7 gives
// two. Returns the indices into mMeshes in the order of the parts. The caller has already ruled
// out geometries without vertices or faces.
std::vector<unsigned int> Converter::ConvertMeshOnce(const MeshKey& key, const MeshGeometry& mesh, const Model& model,
                                                     MeshGeometry* consumable) {
    const bool skinned = mDoc.Settings().readWeights && mesh.GetSkin();
    std::vector<unsigned int> indices;
    const MatIndexArray& mindices = mesh.GetMaterialIndices();
    if (mDoc.Settings().readMaterials && !mindices.empty()) {
        const int base = mindices[0];
        if (std::any_of(mindices.begin(), mindices.end(), [base](int m) { return m != base; })) {
            MaterialParts parts;
            SplitByMaterial(mesh, parts);
            std::unique_ptr<SkinWeights> weights;
            if (skinned) {
                // The table of places has an entry for every polygon corner and is needed only to
                // sort the weights by part. In this block it is freed before the streams are
                // allocated.
                CornerPlaces places;
                PlaceCorners(mesh, parts, places);
                weights.reset(new SkinWeights);
                CollectWeights(mesh, parts.material.size(), &places, *weights);
            }
            std::vector<vxMesh*> meshes;
            for (size_t k = 0; k < parts.material.size(); ++k) {
                meshes.push_back(SetupMeshPart(key, mesh, model, parts, k, weights.get()));
                // SetupMeshPart appends exactly one mesh, so the last index is the one it just
                // made.
                indices.push_back(static_cast<unsigned int>(mMeshes.size() - 1));
            }
            FillStreams(mesh, meshes, &parts, consumable);
            // The faces are built from the face vertex counts, which therefore have to outlast the
            // release of the channels in FillStreams.
            for (size_t k = 0; k < meshes.size(); ++k) {
                AddPartFaces(*meshes[k], mesh, parts, k);
            }
            return indices;
        }
    }
    indices.push_back(ConvertMeshSingleMaterial(key, mesh, model, consumable));
    return indices;
}

// Appends a mesh and enters its index under the key at once, before it has any content. Calls with
// the same key add up, one index for each part, which is how a later model finds all the meshes of
// a split geometry. If a later step throws, ConvertMesh undoes both entries.
vxMesh* Converter::SetupEmptyMesh(const MeshKey& key) {
    vxMesh* out = AppendNew(mMeshes);
    mConvertedGeometries[key].push_back(static_cast<unsigned int>(mMeshes.size() - 1));

    std::string name = key.geometry->Name();
    // The prefix has ten characters: "Geometry::Cube" becomes "Cube". A name shorter than the
    // prefix simply does not match, and an empty result leaves the mesh unnamed.
    if (name.compare(0, 10, "Geometry::") == 0) {
        name = name.substr(10);
    }
    if (!name.empty()) {
        out->mName.Set(name);
    }
    return out;
}

// Expects that the faces share one material index or that materials are not to be read; the first
// index then speaks for the whole mesh.
unsigned int Converter::ConvertMeshSingleMaterial(const MeshKey& key, const MeshGeometry& mesh, const Model& model,
                                                  MeshGeometry* consumable) {
    vxMesh* out = SetupEmptyMesh(key);
    const unsigned int index = static_cast<unsigned int>(mMeshes.size() - 1);
    // The geometry stores its vertices once for each polygon corner, in file order. That is why
    // the faces can be numbered straight up from 0 and no index table is needed.
    out->mNumVertices = static_cast<unsigned int>(mesh.GetVertices().size());

    const MatIndexArray& mindices = mesh.GetMaterialIndices();
    if (mDoc.Settings().readMaterials && !mindices.empty()) {
        // Has to come before FillStreams: converting a material may search the geometry's UV
        // channels by name, and a consumable geometry loses them there.
        ConvertMaterialForMesh(out, model, mesh, mindices[0]);
    } else {
        // Also reached when readMaterials is off, whatever indices the geometry has.
        FBXLog::LogError("no material assigned to mesh, setting default material");
        out->mMaterialIndex = GetDefaultMaterial();
    }
    if (mDoc.Settings().readWeights && mesh.GetSkin()) {
        SkinWeights weights;
        // One part and no table of places: the weights of the whole geometry go to entry 0.
        CollectWeights(mesh, 1, nullptr, weights);
        ConvertWeights(out, weights[0], key.geometric);
    }
    // The faces last, when a consumable geometry has given up its channels.
    FillStreams(mesh, {out}, nullptr, consumable);
    const std::vector<unsigned int>& faces = mesh.GetFaceVertexCounts();
    out->mNumFaces = static_cast<unsigned int>(faces.size());
    out->mFaces = new vxFace[faces.size()];
    unsigned int cursor = 0;
    out->mPrimitiveTypes |= FillFaces(out->mFaces, faces.data(), faces.size(), cursor);
    return index;
}

// The meshes' vertex streams, one channel after the other: with parts, mesh
// k takes the polygon vertices of part k's runs in order; without, the one
// mesh takes the first mNumVertices in order. A consumable geometry gives each channel up once it is copied, so
// that no channel is held twice in whole.
void Converter::FillStreams(const MeshGeometry& mesh, const std::vector<vxMesh*>& meshes, const MaterialParts* parts,
                            MeshGeometry* consumable) {
    // The skin has its weights by now.
    if (consumable) {
        consumable->ReleaseControlPointTables();
    }
    std::vector<vxVector3D> bitangents;
    // Worked out before any channel is given up, because the normals it may need are released
    // further down, before the bitangents are written.
    const bool hasBitangents = BitangentsOf(mesh, bitangents);
    // Both counts are taken up front as well: CountChannels stops at the first empty channel, so
    // it has to see the geometry while it is still whole.
    const unsigned int uvs = CountChannels(mesh, false);
    const unsigned int colors = CountChannels(mesh, true);
    // `stream` names the mesh's array to fill; `convert` makes its element.
    auto fill = [&](auto stream, const auto& in, auto convert) {
        using Out = typename std::remove_reference<decltype(*stream(*meshes.front()))>::type;
        // Relies on mNumVertices being set for each mesh; it is the size of the arrays of every
        // channel.
        for (vxMesh* m : meshes) {
            stream(*m) = NewArrayToFill<Out>(m->mNumVertices);
        }
        const auto* from = in.data();
        if (!parts) {
            // Reads the first mNumVertices elements, so the channel has to hold at least that
            // many.
            std::transform(from, from + meshes.front()->mNumVertices, stream(*meshes.front()), convert);
            return;
        }
        for (size_t k = 0; k < meshes.size(); ++k) {
            Out* to = stream(*meshes[k]);
            // The runs of part k stand at first[k] up to, but not including, first[k + 1]. `to`
            // carries on from run to run, which closes the gaps: runs of 6 corners at 0 and 3
            // corners at 9 fill the elements 0 to 5 and 6 to 8.
            for (unsigned int r = parts->first[k]; r < parts->first[k + 1]; ++r) {
                const MaterialParts::Run& run = parts->runs[r];
                to = std::transform(from + run.corner, from + run.corner + run.corners, to, convert);
            }
        }
    };
    const auto same = [](const auto& v) { return v; };

    // The one mesh of a consumable geometry takes its positions and normals as they are.
    const bool take = consumable && !parts;
    if (take) {
        // The array changes hands without a copy. Its length agrees with mNumVertices, which
        // ConvertMeshSingleMaterial took from these same vertices before they were given up.
        meshes.front()->mVertices = consumable->TakeVertices();
    } else {
        fill([](vxMesh& m) -> vxVector3D*& { return m.mVertices; }, mesh.GetVertices(), same);
        if (consumable) {
            consumable->ReleaseVertices();
        }
    }
    if (take && !mesh.GetNormals().empty()) {
        meshes.front()->mNormals = consumable->TakeNormals();
    } else if (!mesh.GetNormals().empty()) {
        fill([](vxMesh& m) -> vxVector3D*& { return m.mNormals; }, mesh.GetNormals(), same);
        if (consumable) {
            consumable->ReleaseNormals();
        }
    }
    if (hasBitangents) {
        fill([](vxMesh& m) -> vxVector3D*& { return m.mTangents; }, mesh.GetTangents(), same);
        if (consumable) {
            consumable->ReleaseTangents();
        }
        fill([](vxMesh& m) -> vxVector3D*& { return m.mBitangents; }, bitangents, same);
        // Swapping with an empty vector gives the memory back now, before the UV and colour arrays
        // are allocated; clear() would keep the capacity.
        std::vector<vxVector3D>().swap(bitangents);
    }
    for (unsigned int k = 0; k < uvs; ++k) {
        for (vxMesh* m : meshes) {
            // Two components are in use; the third coordinate of the stored vectors is filled with
            // 0.
            m->mNumUVComponents[k] = 2;
        }
        fill([k](vxMesh& m) -> vxVector3D*& { return m.mTextureCoords[k]; }, mesh.GetTextureCoords(k),
             [](const vxVector2D& v) { return vxVector3D(v.x, v.y, 0.0f); });
        if (consumable) {
            consumable->ReleaseTextureCoords(k);
        }
    }
    for (unsigned int k = 0; k < colors; ++k) {
        fill([k](vxMesh& m) -> vxColor4D*& { return m.mColors[k]; }, mesh.GetVertexColors(k), same);
        if (consumable) {
            consumable->ReleaseVertexColors(k);
        }
    }
}

// Parts in the order their materials first appear, each with its faces in
// file order, as runs of polygons that follow one another in the file.
void Converter::SplitByMaterial(const MeshGeometry& mesh, MaterialParts& parts) {
    const MatIndexArray& mindices = mesh.GetMaterialIndices();
    const std::vector<unsigned int>& faces = mesh.GetFaceVertexCounts();
    std::unordered_map<int, unsigned int> partOf;
    // Faces without a material entry go to the first part.
    std::unique_ptr<unsigned int[]> facePart(new unsigned int[faces.size()]);
    // Only faces past the end of the material indices are preset here; the loop below writes the
    // others. With more indices than faces, min makes the range empty instead of letting it start
    // behind the array.
    std::fill(facePart.get() + std::min(mindices.size(), faces.size()), facePart.get() + faces.size(), 0u);
    // Neighbouring polygons mostly share their material.
    int lastMaterial = 0;
    unsigned int lastPart = 0;
    bool haveLast = false;
    for (size_t i = 0; i < mindices.size(); ++i) {
        // haveLast is needed because lastMaterial starts as 0, which is also a valid index:
        // without it a first entry of 0 would be taken for a repeat and never get a part.
        if (!haveLast || mindices[i] != lastMaterial) {
            // emplace leaves an existing entry alone, so a part keeps the number it got when its
            // material first appeared. Four faces with the materials 5, 5, 2, 5 give the parts {5,
            // 2} and the face parts 0, 0, 1, 0.
            const auto entry = partOf.emplace(mindices[i], static_cast<unsigned int>(parts.material.size()));
            if (entry.second) {
                parts.material.push_back(mindices[i]);
            }
            lastMaterial = mindices[i];
            lastPart = entry.first->second;
            haveLast = true;
        }
        if (i < faces.size()) {
            facePart[i] = lastPart;
        }
    }
    // A run starts at every face whose part differs from that of the face before.
    parts.first.assign(parts.material.size() + 1, 0);
    size_t runs = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (f == 0 || facePart[f] != facePart[f - 1]) {
            // Runs are counted one place up, so that the sums below turn counts into starts. Face
            // parts 0, 0, 1, 0 make two runs for part 0 and one for part 1: first is {0, 2, 1}
            // here and {0, 2, 3} after summing.
            ++parts.first[facePart[f] + 1];
            ++runs;
        }
    }
    for (size_t k = 0; k < parts.material.size(); ++k) {
        parts.first[k + 1] += parts.first[k];
    }
    parts.runs.resize(runs);
    // The next free run of each part. It is a copy, because parts.first has to keep the starts for
    // later readers.
    std::vector<unsigned int> fill(parts.first.begin(), parts.first.end() - 1);
    MaterialParts::Run* run = nullptr;
    unsigned int corner = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        // The same test as in the counting loop above. The two must stay alike, or the runs
        // written no longer fit the places counted for them.
        if (f == 0 || facePart[f] != facePart[f - 1]) {
            run = &parts.runs[fill[facePart[f]]++];
            *run = MaterialParts::Run{static_cast<unsigned int>(f), 0, corner, 0};
        }
        ++run->faces;
        // `corners` is the length of this run, while `corner` below goes on over all faces and
        // gives the next run its start in the file's vertex arrays.
        run->corners += faces[f];
        corner += faces[f];
    }
}

// Tells for each polygon corner of the file which part it goes to and where in that part's mesh it
// lands. It has to number corners exactly as FillStreams copies them, or the weights would fall on
// other vertices than the positions do.
void Converter::PlaceCorners(const MeshGeometry& mesh, const MaterialParts& parts, CornerPlaces& places) {
    size_t corners = 0;
    for (unsigned int n : mesh.GetFaceVertexCounts()) {
        corners += n;
    }
    places.place.reset(new CornerPlace[corners]);
    places.size = corners;
    for (size_t k = 0; k < parts.material.size(); ++k) {
        // Starts again for each part and runs on over its runs. With four triangles in the parts
        // 0, 0, 1, 0, corner 6 gets part 1, place 0, and corner 9 gets part 0, place 6.
        unsigned int cursor = 0;
        for (unsigned int r = parts.first[k]; r < parts.first[k + 1]; ++r) {
            const MaterialParts::Run& run = parts.runs[r];
            CornerPlace* place = places.place.get() + run.corner;
            for (unsigned int j = 0; j < run.corners; ++j) {
                place[j] = CornerPlace{static_cast<unsigned int>(k), cursor++};
            }
        }
    }
}

// Gives the mesh of one part everything except streams and faces. The vertex count is the sum of
// the corners of its runs and must be complete before FillStreams sizes its arrays by it.
// `weights` is null when there is no skin to convert.
vxMesh* Converter::SetupMeshPart(const MeshKey& key, const MeshGeometry& mesh, const Model& model,
                                 const MaterialParts& parts, size_t part, SkinWeights* weights) {
    vxMesh* out = SetupEmptyMesh(key);
    for (unsigned int r = parts.first[part]; r < parts.first[part + 1]; ++r) {
        out->mNumVertices += parts.runs[r].corners;
    }
    ConvertMaterialForMesh(out, model, mesh, parts.material[part]);
    if (weights) {
        ConvertWeights(out, (*weights)[part], key.geometric);
    }
    return out;
}

// Builds the faces of one part in file order. Its corners are numbered from 0 without gaps,
// matching the order in which FillStreams packed them, so the cursor has to pass from run to run.
void Converter::AddPartFaces(vxMesh& out, const MeshGeometry& mesh, const MaterialParts& parts, size_t part) {
    const std::vector<unsigned int>& faces = mesh.GetFaceVertexCounts();
    unsigned int count = 0;
    for (unsigned int r = parts.first[part]; r < parts.first[part + 1]; ++r) {
        count += parts.runs[r].faces;
    }
    out.mNumFaces = count;
    out.mFaces = new vxFace[count];
    unsigned int cursor = 0;
    vxFace* face = out.mFaces;
    for (unsigned int r = parts.first[part]; r < parts.first[part + 1]; ++r) {
        const MaterialParts::Run& run = parts.runs[r];
        out.mPrimitiveTypes |= FillFaces(face, faces.data() + run.face, run.faces, cursor);
        face += run.faces;
    }
}

// `materialIndex` is a position in the model's own material list, not in mMaterials. The same
// geometry can thus get other materials under another model, which is why the material list is
// part of the mesh key.
void Converter::ConvertMaterialForMesh(vxMesh* out, const Model& model, const MeshGeometry& geo, int materialIndex) {
    const LinkList<Material>& mats = model.GetMaterials();
    // The negative test comes first, since a negative index cast to size_t would turn into a huge
    // number.
    if (materialIndex < 0 || static_cast<size_t>(materialIndex) >= mats.size()) {
        FBXLog::LogError("material index out of bounds, setting default material");
        out->mMaterialIndex = GetDefaultMaterial();
        return;
    }
    const Material* mat = mats[static_cast<size_t>(materialIndex)];
    const auto it = mConvertedMaterials.find(mat);
    if (it != mConvertedMaterials.end()) {
        out->mMaterialIndex = it->second;
        return;
    }
    // The geometry is passed along to resolve UV channel names. Later meshes with this material
    // reuse the result, including the channel index found in this first geometry.
    out->mMaterialIndex = ConvertMaterial(*mat, &geo);
    mConvertedMaterials[mat] = out->mMaterialIndex;
}

// ---- materials ----

unsigned int Converter::GetDefaultMaterial() {
    // Holds the index plus one, so that 0 can mean that there is none yet: made as the first
    // material, the default stores 1 and returns 0.
    if (mDefaultMaterial) {
        return mDefaultMaterial - 1;
    }
    vxMaterial* out = AppendNew(mMaterials);
    const vxColor3D diffuse(0.8f, 0.8f, 0.8f);
    out->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    const vxString name("DefaultMaterial");
    out->AddProperty(&name, VX_MATKEY_NAME);
    mDefaultMaterial = static_cast<unsigned int>(mMaterials.size());
    return mDefaultMaterial - 1;
}

unsigned int Converter::ConvertMaterial(const Material& material, const MeshGeometry* mesh) {
    vxMaterial* out = AppendNew(mMaterials);
    mConvertedMaterials[&material] = static_cast<unsigned int>(mMaterials.size() - 1);

    std::string name = material.Name();
    // Ten characters again, as with "Geometry::" in SetupEmptyMesh.
    if (name.compare(0, 10, "Material::") == 0) {
        name = name.substr(10);
    }
    if (!name.empty()) {
        vxString str;
        str.Set(name);
        out->AddProperty(&str, VX_MATKEY_NAME);
    }
    SetShadingPropertiesCommon(out, material.Props());
    SetTextureProperties(out, material.Textures(), mesh);
    // Both calls write to slot 0 of a texture type, the layered textures after the plain ones.
    SetTextureProperties(out, material.LayeredTextures(), mesh);
    return static_cast<unsigned int>(mMaterials.size() - 1);
}

// A property under the plain name wins and is used unscaled. Otherwise the "Color" property is
// multiplied by the "Factor" property: (0.8, 0.4, 0.2) with a factor of 0.5 gives (0.4, 0.2, 0.1).
// With neither, `result` is false and the black returned is no value of the material.
vxColor3D Converter::GetColorPropertyFromMaterial(const PropertyTable& props, const std::string& baseName,
                                                  bool& result) {
    result = true;
    bool ok = false;
    const vxVector3D direct = PropertyGet<vxVector3D>(props, baseName, ok);
    if (ok) {
        return vxColor3D(direct.x, direct.y, direct.z);
    }
    vxVector3D diffuse = PropertyGet<vxVector3D>(props, baseName + "Color", ok);
    if (ok) {
        // Reuses `ok` for the factor alone. A missing factor leaves the colour as it is, and the
        // function still reports success.
        const float factor = PropertyGet<float>(props, baseName + "Factor", ok);
        if (ok) {
            diffuse.x *= factor;
            diffuse.y *= factor;
            diffuse.z *= factor;
        }
        return vxColor3D(diffuse.x, diffuse.y, diffuse.z);
    }
    result = false;
    return vxColor3D(0, 0, 0);
}

// Properties that the material lacks are not written at all, so a reader of the scene can tell a
// missing value from a zero.
void Converter::SetShadingPropertiesCommon(vxMaterial* out_mat, const PropertyTable& props) {
    static const char* const colors[][2] = {{"Diffuse", "$clr.diffuse"},
                                            {"Emissive", "$clr.emissive"},
                                            {"Ambient", "$clr.ambient"},
                                            {"Specular", "$clr.specular"}};
    for (const auto& c : colors) {
        bool ok = false;
        const vxColor3D col = GetColorPropertyFromMaterial(props, c[0], ok);
        if (ok) {
            out_mat->AddProperty(&col, 1, c[1], 0, 0);
        }
    }
    // The names do not pair up as they sound: "Shininess" goes to the percent key, and
    // "ShininessExponent" goes to the shininess key.
    static const char* const scalars[][2] = {{"Opacity", "$mat.opacity"},
                                             {"Reflectivity", "$mat.reflectivity"},
                                             {"Shininess", "$mat.shinpercent"},
                                             {"ShininessExponent", "$mat.shininess"}};
    for (const auto& s : scalars) {
        bool ok = false;
        const float value = PropertyGet<float>(props, s[0], ok);
        if (ok) {
            out_mat->AddProperty(&value, 1, s[1], 0, 0);
        }
    }
}

namespace {

struct TextureChannel {
    const char* name;
    vxTextureType type;
};

// The names are looked up as exact keys of the texture maps. A texture linked under a name that is
// not in this table is left out.
const TextureChannel kTextureChannels[] = {
    {"DiffuseColor", vxTextureType_Diffuse},        {"AmbientColor", vxTextureType_Ambient},
    {"EmissiveColor", vxTextureType_Emissive},      {"SpecularColor", vxTextureType_Specular},
    {"TransparentColor", vxTextureType_Opacity},    {"ReflectionColor", vxTextureType_Reflection},
    {"DisplacementColor", vxTextureType_Displacement}, {"NormalMap", vxTextureType_Normals},
    {"Bump", vxTextureType_Height},                 {"ShininessExponent", vxTextureType_Shininess},
};

} // namespace

// Goes through the table rather than the map, so textures are added in table order. A map entry
// may be null and is then skipped.
void Converter::SetTextureProperties(vxMaterial* out_mat, const TextureMap& textures, const MeshGeometry* mesh) {
    for (const TextureChannel& channel : kTextureChannels) {
        const auto it = textures.find(channel.name);
        if (it != textures.end() && it->second) {
            TrySetTextureProperties(out_mat, it->second, channel.type, mesh);
        }
    }
}

// As above with one more step: a layered texture may itself have no texture to give.
void Converter::SetTextureProperties(vxMaterial* out_mat, const LayeredTextureMap& layeredTextures,
                                     const MeshGeometry* mesh) {
    for (const TextureChannel& channel : kTextureChannels) {
        const auto it = layeredTextures.find(channel.name);
        if (it != layeredTextures.end() && it->second && it->second->getTexture()) {
            TrySetTextureProperties(out_mat, it->second->getTexture(), channel.type, mesh);
        }
    }
}

// Writes the path, the UV transformation and the UV channel index, all under the same texture type
// and slot 0, so that they belong together.
void Converter::TrySetTextureProperties(vxMaterial* out_mat, const Texture* tex, vxTextureType target,
                                        const MeshGeometry* mesh) {
    vxString path;
    path.Set(tex->RelativeFilename());
    out_mat->AddProperty(&path, _VX_MATKEY_TEXTURE_BASE, target, 0);

    vxUVTransform uvTrafo;
    uvTrafo.mTranslation = tex->UVTranslation();
    uvTrafo.mScaling = tex->UVScaling();
    uvTrafo.mRotation = 0.0f;
    out_mat->AddProperty(&uvTrafo, 1, _VX_MATKEY_UVTRANSFORM_BASE, target, 0);

    int uvIndex = 0;
    bool ok = false;
    const std::string uvSet = PropertyGet<std::string>(tex->Props(), "UVSet", ok);
    // No name, an empty one or "default" all mean the first channel, and no search is made.
    if (ok && !uvSet.empty() && uvSet != "default") {
        const unsigned int matIndex = static_cast<unsigned int>(
            std::find(mMaterials.begin(), mMaterials.end(), out_mat) - mMaterials.begin());
        // Stands for "not found" during the search only; it is turned back into 0 before the
        // property is written.
        uvIndex = -1;
        const std::string notFound = "did not find UV channel named " + uvSet + " in a mesh using this material";
        if (mesh) {
            // Stops at the first empty channel just as CountChannels does, so an index found here
            // is one that FillStreams also fills.
            for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && !mesh->GetTextureCoords(i).empty(); ++i) {
                if (mesh->GetUVChannelName(i) == uvSet) {
                    uvIndex = static_cast<int>(i);
                    break;
                }
            }
            if (uvIndex == -1) {
                FBXLog::LogWarn(notFound);
            }
        } else {
            for (const auto& entry : mConvertedGeometries) {
                const MeshGeometry* geo = dynamic_cast<const MeshGeometry*>(entry.first.geometry);
                if (!geo) {
                    continue;
                }
                const MatIndexArray& mats = geo->GetMaterialIndices();
                if (std::find(mats.begin(), mats.end(), static_cast<int>(matIndex)) == mats.end()) {
                    continue;
                }
                int found = -1;
                for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && !geo->GetTextureCoords(i).empty(); ++i) {
                    if (geo->GetUVChannelName(i) == uvSet) {
                        found = static_cast<int>(i);
                        break;
                    }
                }
                if (found == -1) {
                    FBXLog::LogWarn(notFound);
                } else if (uvIndex == -1) {
                    uvIndex = found;
                } else if (found != uvIndex) {
                    FBXLog::LogWarn("the UV channel named " + uvSet +
                                    " appears at different positions in meshes, results will be wrong");
                }
            }
        }
        if (uvIndex == -1) {
            FBXLog::LogWarn("failed to resolve UV channel " + uvSet + ", using first UV channel");
            // Falls back to a channel number that can be stored, so a misnamed UV set costs a
            // warning and not the texture.
            uvIndex = 0;
        }
    }
    out_mat->AddProperty(&uvIndex, 1, _VX_MATKEY_UVWSRC_BASE, target, 0);
}

} // namespace FBX
} // namespace Vorlix
