// The Collada writer's geometry library: one geometry per mesh, one source
// per vertex stream, the lines in one <lines> and all other faces in one
// <polylist>.
#include "formats/collada/ColladaExporter.h"

#include <vorlix/mesh.h>
#include <vorlix/scene.h>

namespace Vorlix {

namespace {

// The components one element of a source gives, and their accessor names.
struct SourceLayout {
    // At most 3: WriteFloatArray unpacks each element into three floats and reserves buffer room
    // for three numbers.
    unsigned int components;
    const char* params[3];
};

// Indexed directly by FloatDataType, so the rows must stay in the enum's order: vector, two-part
// coordinate, three-part coordinate, colour. The two-part row has no third name, and the loops
// over components never reach it.
const SourceLayout kLayouts[] = {
    {3, {"X", "Y", "Z"}},
    {2, {"S", "T", nullptr}},
    {3, {"S", "T", "P"}},
    {3, {"R", "G", "B"}},
};

// These overloads let one WriteFloatArray serve vectors and colours alike; three values are filled
// in even when the layout writes two of them.
inline void Components(const vxVector3D& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Alpha is dropped here, in step with the R, G, B layout of colour sources.
inline void Components(const vxColor4D& c, float out[3]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
}

} // namespace

// Defined in this source file rather than the header, so it can be instantiated only from here,
// with the vector and colour types that have a Components overload.
template <class T>
void ColladaExporter::WriteFloatArray(const std::string& id, FloatDataType kind, const T* data, size_t count) {
    // Keeps an out-of-range kind from indexing past kLayouts; the cast turns a negative value into
    // a large one, so one comparison covers both ends.
    if (static_cast<unsigned int>(kind) > FloatDataType_Color) return;
    const SourceLayout& layout = kLayouts[kind];
    const unsigned int n = layout.components;

    BeginLine().Append("<source id=\"").Append(id).Append("\" name=\"").Append(id).Append("\">");
    EndLine();
    PushIndent();

    TextOutput& out = BeginLine();
    // The array counts single floats, the accessor below counts elements: 5 positions give count
    // 15 here, and count 5 with stride 3 there. Widening to 64 bits first keeps the product from
    // overflowing where size_t has 32 bits.
    out.Append("<float_array id=\"").Append(id).Append("-array\" count=\"").AppendUInt(uint64_t(count) * n).Append("\"> ");
    for (size_t i = 0; i < count; ++i) {
        float values[3];
        Components(data[i], values);
        // Room for the worst case of one element, three numbers each with a space; Commit then
        // takes only what was really written.
        char* p = out.Reserve(3 * (TextFormat::kMaxFloatChars + 1));
        for (unsigned int k = 0; k < n; ++k) {
            p = WriteNumber(p, values[k]);
            *p++ = ' ';
        }
        out.Commit(p);
    }
    out.Append("</float_array>");
    EndLine();

    Line("<technique_common>");
    PushIndent();
    BeginLine()
        .Append("<accessor count=\"")
        .AppendUInt(count)
        .Append("\" offset=\"0\" source=\"#")
        .Append(id)
        .Append("-array\" stride=\"")
        .AppendUInt(n)
        .Append("\">");
    EndLine();
    PushIndent();
    for (unsigned int k = 0; k < n; ++k) {
        BeginLine().Append("<param name=\"").Append(layout.params[k]).Append("\" type=\"float\" />");
        EndLine();
    }
    PopIndent();
    Line("</accessor>");
    PopIndent();
    Line("</technique_common>");
    PopIndent();
    Line("</source>");
}

void ColladaExporter::WriteGeometryLibrary() {
    // A library holds at least one entry.
    bool any = false;
    // The loop stops at the first mesh that will be written; with none, the library element is
    // left out altogether.
    for (size_t i = 0; i < mScene->mNumMeshes && !any; ++i) any = IsWritten(mScene->mMeshes[i]);
    if (!any) return;
    Line("<library_geometries>");
    PushIndent();
    for (size_t i = 0; i < mScene->mNumMeshes; ++i) WriteGeometry(i);
    PopIndent();
    Line("</library_geometries>");
}

void ColladaExporter::WriteGeometry(size_t meshIndex) {
    const vxMesh* mesh = mScene->mMeshes[meshIndex];
    // Skipped meshes still use up their index: if mesh 0 is skipped, mesh 1 is still "meshId1", so
    // an id can be derived from the scene's mesh index alone.
    if (!IsWritten(mesh)) return;
    const std::string g = "meshId" + std::to_string(meshIndex);
    const size_t vertices = mesh->mNumVertices;

    BeginLine().Append("<geometry id=\"").Append(g).Append("\" name=\"").Append(g).Append("_name\" >");
    EndLine();
    PushIndent();
    Line("<mesh>");
    PushIndent();

    // Positions are used without a null test, unlike the optional streams below, so IsWritten has
    // to rule out meshes without them.
    WriteFloatArray(g + "-positions", FloatDataType_Vector, mesh->mVertices, vertices);
    if (mesh->mNormals) WriteFloatArray(g + "-normals", FloatDataType_Vector, mesh->mNormals, vertices);
    // Empty sets are skipped, not closed up: with sets 0 and 2 filled, the sources are "-tex0" and
    // "-tex2", and WritePrimitives refers to them by the same numbers.
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) {
        if (!mesh->mTextureCoords[s]) continue;
        WriteFloatArray(g + "-tex" + std::to_string(s),
                        mesh->mNumUVComponents[s] == 3 ? FloatDataType_TexCoord3 : FloatDataType_TexCoord2,
                        mesh->mTextureCoords[s], vertices);
    }
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) {
        if (mesh->mColors[s]) WriteFloatArray(g + "-color" + std::to_string(s), FloatDataType_Color, mesh->mColors[s], vertices);
    }

    // <vertices> holds positions and normals; the coordinate and colour
    // sets, which need their set numbers, go to the faces' inputs.
    BeginLine().Append("<vertices id=\"").Append(g).Append("-vertices\">");
    EndLine();
    PushIndent();
    BeginLine().Append("<input semantic=\"POSITION\" source=\"#").Append(g).Append("-positions\" />");
    EndLine();
    if (mesh->mNormals) {
        BeginLine().Append("<input semantic=\"NORMAL\" source=\"#").Append(g).Append("-normals\" />");
        EndLine();
    }
    PopIndent();
    Line("</vertices>");

    size_t lines = 0;
    // Adds 1 for each two-index face. Faces with 3, 2, 4 and 2 indices give 2 lines, leaving 2 for
    // the polylist.
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) lines += mesh->mFaces[f].mNumIndices == 2;
    // Each element is written only when it has faces, so a mesh of lines alone gets no empty
    // polylist.
    if (lines < mesh->mNumFaces) WritePrimitives(mesh, g, false, mesh->mNumFaces - lines);
    if (lines) WritePrimitives(mesh, g, true, lines);

    PopIndent();
    Line("</mesh>");
    PopIndent();
    Line("</geometry>");
}

// count must equal the number of faces that the filters on mNumIndices below let through, since it
// is written before they are walked.
void ColladaExporter::WritePrimitives(const vxMesh* mesh, const std::string& g, bool lines, size_t count) {
    const char* const element = lines ? "lines" : "polylist";
    BeginLine().Append('<').Append(element).Append(" count=\"").AppendUInt(count);
    // A symbol rather than a material id: in COLLADA the geometry's instance binds it to a real
    // material, so the same text can serve every mesh.
    mOut->Append("\" material=\"theresonlyone\">");
    EndLine();
    PushIndent();
    // All inputs share offset 0, so one index per corner selects position, normal, coordinates and
    // colours together. This works because every source has one entry per mesh vertex.
    BeginLine().Append("<input offset=\"0\" semantic=\"VERTEX\" source=\"#").Append(g).Append("-vertices\" />");
    EndLine();
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) {
        if (!mesh->mTextureCoords[s]) continue;
        BeginLine().Append("<input offset=\"0\" semantic=\"TEXCOORD\" source=\"#").Append(g);
        mOut->Append("-tex").AppendUInt(s);
        mOut->Append("\" set=\"").AppendUInt(s).Append("\" />");
        EndLine();
    }
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) {
        if (!mesh->mColors[s]) continue;
        BeginLine().Append("<input offset=\"0\" semantic=\"COLOR\" source=\"#").Append(g);
        mOut->Append("-color").AppendUInt(s);
        mOut->Append("\" set=\"").AppendUInt(s).Append("\" />");
        EndLine();
    }

    // Lines have two indices each by definition, so only a polylist needs the corner counts.
    if (!lines) {
        TextOutput& out = BeginLine().Append("<vcount>");
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned int n = mesh->mFaces[f].mNumIndices;
            if (n == 2) continue;
            char* p = out.Reserve(TextFormat::kMaxUIntChars + 1);
            p = TextFormat::WriteUInt(p, n);
            *p++ = ' ';
            out.Commit(p);
        }
        out.Append("</vcount>");
        EndLine();
    }

    TextOutput& out = BeginLine().Append("<p>");
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        // Must pick the same faces in the same order as the vcount loop, or the counts would no
        // longer fit the indices. Faces of 3, 2 and 4 indices give "3 4" there and 7 indices here.
        if ((face.mNumIndices == 2) != lines) continue;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            char* p = out.Reserve(TextFormat::kMaxUIntChars + 1);
            p = TextFormat::WriteUInt(p, face.mIndices[k]);
            *p++ = ' ';
            out.Commit(p);
        }
    }
    out.Append("</p>");
    EndLine();
    PopIndent();
    BeginLine().Append("</").Append(element).Append('>');
    EndLine();
}

} // namespace Vorlix
