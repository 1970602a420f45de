// One Ogre model written as binary .mesh (serializer 1.8 or 1.41) with a binary
// .skeleton, and the same model as .mesh.xml / .skeleton.xml, plus its material script.
//
// The model: shared geometry of a quad (positions, normals, one UV set) used by
// submesh "Body" (material Rock, 16-bit indices), and submesh "Hat" with its own
// three vertices (material Metal, 32-bit indices). Two bones, Root and Arm (a child
// of Root, turned 90 degrees about z), one animation "Wave" of 2.5 s with two key
// frames on Arm.
#pragma once

#include "support/BinaryWriter.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace OgreFixture {

using VorlixTest::PutF32;
using VorlixTest::PutU16;
using VorlixTest::PutU32;
using VorlixTest::PutU8;

/** A chunk: id, the length of the whole chunk, the body (sub-chunks included). */
inline std::string Chunk(uint16_t id, const std::string& body) {
    // The 6 is the chunk's own header, a 2-byte id and a 4-byte length. Chunk(0x4010, U16(4))
    // therefore stores a length of 8. Since the length is taken from the finished body, nested
    // chunks have to be built from the inside out.
    std::string out;
    PutU16(out, id);
    PutU32(out, static_cast<uint32_t>(body.size() + 6));
    return out + body;
}

// Strings in these files carry no length and end at the newline, so the text must not contain one.
// An empty string is written as a lone newline.
inline std::string Line(const std::string& text) {
    return text + "\n";
}

// The helpers from here to Floats return the bytes as a string, so a record is written as a sum of
// its fields in file order. Choosing the wrong width shifts every field after it in the chunk.
inline std::string U8(uint8_t v) {
    std::string s;
    PutU8(s, v);
    return s;
}
inline std::string U16(uint16_t v) {
    std::string s;
    PutU16(s, v);
    return s;
}
inline std::string U32(uint32_t v) {
    std::string s;
    PutU32(s, v);
    return s;
}
inline std::string F32(float v) {
    std::string s;
    PutF32(s, v);
    return s;
}
inline std::string Floats(std::initializer_list<float> values) {
    std::string s;
    for (float v : values) PutF32(s, v);
    return s;
}

/** Bare header id and the version line. */
inline std::string FileStart(const std::string& version) {
    // The file header has no length field after its id, which is why it does not go through Chunk.
    return U16(0x1000) + Line(version);
}

// The quad of the shared geometry.
const float kQuadPositions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
// The third corner has v = 0.25 and not 1, so a flipped v gives 0.75, a value found nowhere else
// in the table.
const float kQuadUVs[4][2] = {{0.f, 0.f}, {1.f, 0.f}, {0.f, 0.25f}, {1.f, 1.f}};
// The hat lies at z = 1 and the quad at z = 0, so positions tell which geometry a vertex came
// from.
const float kHatPositions[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
// Flipping v turns 0.25, 0.5, 0.75 into 0.75, 0.5, 0.25; the middle vertex cannot show whether a
// flip took place.
const float kHatUVs[3][2] = {{0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}};

inline std::string VertexElement(uint16_t source, uint16_t type, uint16_t semantic, uint16_t offset,
                                 uint16_t index = 0) {
    // Five 16-bit fields make 10 bytes of body and a chunk length of 16. The field order is that
    // of the parameters.
    return Chunk(0x5110, U16(source) + U16(type) + U16(semantic) + U16(offset) + U16(index));
}

inline std::string VertexBuffer(uint16_t bind, uint16_t vertexSize, const std::string& data) {
    // The raw vertices sit in a chunk of their own inside the buffer chunk. vertexSize has to
    // equal the summed element sizes declared for the source with this bind number, and data has
    // to hold that many bytes per vertex.
    return Chunk(0x5200, U16(bind) + U16(vertexSize) + Chunk(0x5210, data));
}

/** Geometry: source 0 position + normal, source 1 one FLOAT2 UV set. */
template <size_t N>
std::string Geometry(const float (&positions)[N][3], const float (&uvs)[N][2]) {
    // The normal starts at byte 12, behind the three floats of the position. The UV set is on its
    // own source and so starts at 0 again.
    std::string decl = VertexElement(0, 2, 1, 0) + VertexElement(0, 2, 4, 12) + VertexElement(1, 1, 7, 0);
    std::string source0, source1;
    for (size_t i = 0; i < N; ++i) {
        // Six floats give the 24 bytes and two floats the 8 bytes passed as vertex sizes below.
        // Every normal is (0, 0, 1).
        source0 += Floats({positions[i][0], positions[i][1], positions[i][2], 0.f, 0.f, 1.f});
        source1 += Floats({uvs[i][0], uvs[i][1]});
    }
    // The vertex count comes first, then the declaration, then the buffers it describes. N is
    // deduced from both arrays, so positions and UVs of different lengths do not compile.
    return Chunk(0x5000, U32(N) + Chunk(0x5100, decl) + VertexBuffer(0, 24, source0) + VertexBuffer(1, 8, source1));
}

inline std::string BoneAssignment(uint16_t chunk, uint32_t vertex, uint16_t bone, float weight) {
    // The record is the same for both owners, and the caller's chunk id tells them apart: 0x4100
    // inside a submesh, 0x7000 at mesh level for the shared vertices.
    return Chunk(chunk, U32(vertex) + U16(bone) + F32(weight));
}

// The defaults give a 1.8 mesh with all the extra sections. The skeleton link and the material
// names are written as given, so a test can point them at other files.
struct MeshOptions {
    // Selects the older version line and leaves out the flag byte that 1.8 has in the pose and in
    // the morph key frame. The rest of the layout is the same.
    bool v141 = false;
    std::string skeletonLink = "Robot.skeleton";
    bool extras = true; // LOD, bounds, edge lists, extremes, poses, morph animation
    std::string bodyMaterial = "Rock";
    std::string hatMaterial = "Metal";
};

/** The whole binary mesh. */
inline std::string BinaryMesh(const MeshOptions& o = MeshOptions()) {
    // Submesh Body: shared vertices, two triangles.
    std::string body = Line(o.bodyMaterial) + U8(1) + U32(6) + U8(0);
    // Must write as many indices as the count of 6 above. The triangles are (0, 1, 2) and (2, 1,
    // 3).
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) body += U16(i);
    body += Chunk(0x4010, U16(4));
    // Submesh Hat: own vertices, one triangle with 32-bit indices, bone assignments.
    std::string hat = Line(o.hatMaterial) + U8(0) + U32(3) + U8(1) + U32(0) + U32(1) + U32(2);
    // Hat's first flag is 0, for vertices of its own, so the geometry has to follow its index
    // list. Body has the flag set and brings none.
    hat += Geometry(kHatPositions, kHatUVs);
    hat += Chunk(0x4010, U16(4));
    // Vertex 1 has a single weight of 2, a sum that normalising brings down to 1.
    hat += BoneAssignment(0x4100, 0, 1, 1.f) + BoneAssignment(0x4100, 1, 1, 2.f) + BoneAssignment(0x4100, 2, 0, 1.f);
    // The same alias appears twice with different textures. XmlMesh gives this alias second.png
    // alone.
    hat += Chunk(0x4200, Line("alias") + Line("first.png")) + Chunk(0x4200, Line("alias") + Line("second.png"));

    // One bare byte stands in front of the first sub-chunk of the mesh.
    std::string mesh = U8(1);
    mesh += Geometry(kQuadPositions, kQuadUVs);
    // The order of the submeshes sets their indices: Body is 0 and Hat is 1. The LOD chunks and
    // the name table below rely on that.
    mesh += Chunk(0x4000, body) + Chunk(0x4000, hat);
    mesh += Chunk(0x6000, Line(o.skeletonLink));
    // Vertex 0: 0.3 + 0.3 is rescaled; vertex 3: 0.5 + 0.48 is near enough to 1.
    mesh += BoneAssignment(0x7000, 0, 0, 0.3f) + BoneAssignment(0x7000, 0, 1, 0.3f) +
            BoneAssignment(0x7000, 1, 1, 1.f) + BoneAssignment(0x7000, 2, 0, 1.f) +
            BoneAssignment(0x7000, 3, 0, 0.5f) + BoneAssignment(0x7000, 3, 1, 0.48f);
    // Without the extras the mesh still has its geometry, submeshes, skeleton link, bone
    // assignments and submesh names.
    if (o.extras) {
        // Two generated LOD levels: one usage with a chunk per submesh.
        std::string usage = F32(10.f) + Chunk(0x8120, U32(3) + U8(0) + U16(0) + U16(1) + U16(2)) +
                            Chunk(0x8120, U32(0) + U8(1));
        // The level count of 2 includes the full mesh, which has no usage of its own, so a single
        // 0x8100 chunk follows. In it Body gets three 16-bit indices, and Hat gets none and
        // therefore just a count and a flag.
        mesh += Chunk(0x8000, Line("distance") + U16(2) + U8(0) + Chunk(0x8100, usage));
        mesh += Chunk(0x9000, std::string(28, '\0'));
        // The counts of 1 have to agree with what follows them: here one edge of 25 bytes, and in
        // the enclosing chunk one triangle of 48 bytes and one edge group.
        std::string edgeGroup = Chunk(0xB110, U32(0) + U32(0) + U32(1) + U32(1) + std::string(25, '\0'));
        mesh += Chunk(0xB000, Chunk(0xB100, U16(0) + U8(0) + U8(1) + U32(1) + U32(1) + std::string(48, '\0') +
                                                  edgeGroup));
        // U8(0) is a string of one zero byte. A literal in its place would end at that byte and
        // add nothing, and the record would be one byte short.
        std::string pose = Line("Smile") + U16(0) + (o.v141 ? "" : U8(0)) +
                           Chunk(0xC111, U32(1) + Floats({0.f, 0.1f, 0.f}));
        mesh += Chunk(0xC000, Chunk(0xC100, pose));
        // One position per vertex of the shared quad: 4 vertices * 3 floats * 4 bytes = 48 bytes.
        // A different vertex count in the quad has to be carried over here.
        std::string morph = F32(0.5f) + (o.v141 ? "" : U8(0)) + std::string(4 * 12, '\0');
        // Refers to pose 0, the "Smile" written above, with a weight of 0.75.
        std::string poseKey = F32(1.f) + Chunk(0xD113, U16(0) + F32(0.75f));
        // The first number of a track is its kind and decides which key frame chunk belongs in it:
        // 1 goes with the morph key 0xD111, 2 with the pose key 0xD112.
        std::string tracks = Chunk(0xD110, U16(1) + U16(0) + Chunk(0xD111, morph)) +
                             Chunk(0xD110, U16(2) + U16(0) + Chunk(0xD112, poseKey));
        // The keys at 0.5 and 1.0 both lie within the animation's length of 1.
        mesh += Chunk(0xD000, Chunk(0xD100, Line("Faces") + F32(1.f) + tracks));
    }
    mesh += Chunk(0xA000, Chunk(0xA100, U16(0) + Line("Body")) + Chunk(0xA100, U16(1) + Line("Hat")));
    // Filler, not a real record: read as floats, each four of these bytes would be about 3.4e38.
    if (o.extras) mesh += Chunk(0xE000, std::string(40, '\x7f'));

    // The mesh chunk is wrapped last because its length covers everything appended above.
    return FileStart(o.v141 ? "[MeshSerializer_v1.41]" : "[MeshSerializer_v1.8]") + Chunk(0x3000, mesh);
}

// The Arm's bind rotation: 90 degrees about z.
inline float HalfTurnCos() {
    // A quaternion holds half the angle, so this is cos(45 degrees), about 0.7071. The sine of 45
    // degrees is the same number, which lets the caller use it for both z and w: 0.5 + 0.5 = 1, a
    // unit quaternion.
    return std::cos(1.5707964f / 2.f);
}

inline std::string Bone(const std::string& name, uint16_t id, std::initializer_list<float> position,
                        std::initializer_list<float> quaternionXyzw, bool withScale, float scale = 1.f) {
    // The quaternion is stored as x, y, z, w, unlike the vxQuaternion constructor, which takes w
    // first.
    std::string body = Line(name) + U16(id) + Floats(position) + Floats(quaternionXyzw);
    // No flag announces the scale; the 12 extra bytes show only in the chunk length. With
    // withScale false the scale argument has no effect.
    if (withScale) body += Floats({scale, scale, scale});
    return Chunk(0x2000, body);
}

inline std::string KeyFrame(float time, std::initializer_list<float> quaternionXyzw,
                            std::initializer_list<float> translation, bool withScale) {
    // Rotation comes before translation here, the reverse of the order in Bone. As there, a scale
    // shows only in the length; its value is fixed at 2.
    std::string body = F32(time) + Floats(quaternionXyzw) + Floats(translation);
    if (withScale) body += Floats({2.f, 2.f, 2.f});
    return Chunk(0x4110, body);
}

/** Root at (0, 1, 0); Arm at (0, 1, 0) below it, turned about z; animation Wave on Arm. */
inline std::string BinarySkeleton(const std::string& version = "[Serializer_v1.80]") {
    const float c = HalfTurnCos();
    std::string out = FileStart(version);
    out += Chunk(0x1010, U16(1));
    out += Bone("Root", 0, {0, 1, 0}, {0, 0, 0, 1}, false);
    // c serves as both z and w, which makes the 90 degree turn. The scale is written although it
    // is 1, so the two bones cover both record lengths.
    out += Bone("Arm", 1, {0, 1, 0}, {0, 0, c, c}, true, 1.f);
    // Child id first, then parent id: Arm (1) hangs below Root (0). Both bones are written before
    // the link that names them.
    out += Chunk(0x3000, U16(1) + U16(0));
    // The track begins with the id of Arm. One key goes without a scale and one with it, and the
    // last key falls exactly on the animation's length of 2.5, so it is not past the end.
    std::string track = U16(1) + KeyFrame(0.f, {0, 0, 0, 1}, {0, 0, 0}, false) +
                        KeyFrame(2.5f, {0, 0, 0, 1}, {1, 0, 0}, true);
    out += Chunk(0x4000, Line("Wave") + F32(2.5f) + Chunk(0x4010, Line("") + F32(0.f)) + Chunk(0x4100, track));
    // Names a second skeleton file, followed by three scale factors of 1. XmlSkeleton has the same
    // link without a scale.
    out += Chunk(0x5000, Line("Other.skeleton") + Floats({1, 1, 1}));
    return out;
}

inline std::string XmlMesh(const std::string& skeletonLink = "Robot.skeleton") {
    // Has to stay in step with BinaryMesh: same geometry, faces, bone weights and names. The LOD
    // entry and the poses are mere stubs here, and there is no morph or pose animation. Two vertex
    // buffers stand for sources 0 and 1 of the binary file.
    std::string s = "<?xml version=\"1.0\"?>\n<mesh>\n  <sharedgeometry vertexcount=\"4\">\n"
                    "    <vertexbuffer positions=\"true\" normals=\"true\">\n";
    // std::to_string writes six decimals, which is exact for the coordinates and UVs of the
    // tables.
    for (const auto& p : kQuadPositions) {
        s += "      <vertex><position x=\"" + std::to_string(p[0]) + "\" y=\"" + std::to_string(p[1]) + "\" z=\"" +
             std::to_string(p[2]) + "\"/><normal x=\"0\" y=\"0\" z=\"1\"/></vertex>\n";
    }
    s += "    </vertexbuffer>\n    <vertexbuffer texture_coords=\"1\">\n";
    for (const auto& uv : kQuadUVs) {
        s += "      <vertex><texcoord u=\"" + std::to_string(uv[0]) + "\" v=\"" + std::to_string(uv[1]) +
             "\"/></vertex>\n";
    }
    // Body and Hat differ in form on purpose of coverage: Body states its operation type and Hat
    // leaves it out, and Hat keeps positions, normals and UVs together in one vertex buffer.
    s += "    </vertexbuffer>\n  </sharedgeometry>\n  <submeshes>\n"
         "    <submesh material=\"Rock\" usesharedvertices=\"true\" operationtype=\"triangle_list\">\n"
         "      <faces count=\"2\"><face v1=\"0\" v2=\"1\" v3=\"2\"/><face v1=\"2\" v2=\"1\" v3=\"3\"/></faces>\n"
         "    </submesh>\n"
         "    <submesh material=\"Metal\" usesharedvertices=\"false\">\n"
         "      <textures><texture alias=\"alias\" name=\"second.png\"/></textures>\n"
         "      <faces count=\"1\"><face v1=\"0\" v2=\"1\" v3=\"2\"/></faces>\n"
         "      <geometry vertexcount=\"3\">\n"
         "        <vertexbuffer positions=\"true\" normals=\"true\" texture_coords=\"1\">\n";
    // Each vertex also has a colour_diffuse, which the attributes of its vertex buffer do not
    // declare.
    for (int i = 0; i < 3; ++i) {
        const auto& p = kHatPositions[i];
        const auto& uv = kHatUVs[i];
        s += "          <vertex><position x=\"" + std::to_string(p[0]) + "\" y=\"" + std::to_string(p[1]) +
             "\" z=\"" + std::to_string(p[2]) + "\"/><normal x=\"0\" y=\"0\" z=\"1\"/><texcoord u=\"" +
             std::to_string(uv[0]) + "\" v=\"" + std::to_string(uv[1]) + "\"/><colour_diffuse value=\"1 1 1\"/></vertex>\n";
    }
    // The weights repeat those of the binary mesh, including the 2 on Hat's vertex 1 and the 0.3 +
    // 0.3 on shared vertex 0. skeletonLink is pasted in unescaped, so it must not contain XML
    // special characters.
    s += "        </vertexbuffer>\n      </geometry>\n"
         "      <boneassignments>\n"
         "        <vertexboneassignment vertexindex=\"0\" boneindex=\"1\" weight=\"1\"/>\n"
         "        <vertexboneassignment vertexindex=\"1\" boneindex=\"1\" weight=\"2\"/>\n"
         "        <vertexboneassignment vertexindex=\"2\" boneindex=\"0\" weight=\"1\"/>\n"
         "      </boneassignments>\n"
         "    </submesh>\n  </submeshes>\n"
         "  <skeletonlink name=\"" + skeletonLink + "\"/>\n"
         "  <boneassignments>\n"
         "    <vertexboneassignment vertexindex=\"0\" boneindex=\"0\" weight=\"0.3\"/>\n"
         "    <vertexboneassignment vertexindex=\"0\" boneindex=\"1\" weight=\"0.3\"/>\n"
         "    <vertexboneassignment vertexindex=\"1\" boneindex=\"1\" weight=\"1\"/>\n"
         "    <vertexboneassignment vertexindex=\"2\" boneindex=\"0\" weight=\"1\"/>\n"
         "    <vertexboneassignment vertexindex=\"3\" boneindex=\"0\" weight=\"0.5\"/>\n"
         "    <vertexboneassignment vertexindex=\"3\" boneindex=\"1\" weight=\"0.48\"/>\n"
         "  </boneassignments>\n"
         "  <levelofdetail strategy=\"distance\"><lodgenerated value=\"10\"/></levelofdetail>\n"
         "  <submeshnames><submeshname name=\"Body\" index=\"0\"/><submeshname name=\"Hat\" index=\"1\"/></submeshnames>\n"
         "  <poses></poses>\n"
         "</mesh>\n";
    return s;
}

inline std::string XmlSkeleton() {
    // Arm is listed before Root, so the bones are in id order only once they are sorted. Its axis
    // has length 2 and needs normalising to give the same quarter turn as the binary file. The
    // first key has a zero axis with angle 0, which means no rotation.
    return "<?xml version=\"1.0\"?>\n"
           "<skeleton blendmode=\"CUMULATIVE\">\n"
           "  <bones>\n"
           "    <bone id=\"1\" name=\"Arm\">\n"
           "      <position x=\"0\" y=\"1\" z=\"0\"/>\n"
           "      <rotation angle=\"1.5707964\"><axis x=\"0\" y=\"0\" z=\"2\"/></rotation>\n"
           "      <scale factor=\"1\"/>\n"
           "    </bone>\n"
           "    <bone id=\"0\" name=\"Root\">\n"
           "      <position x=\"0\" y=\"1\" z=\"0\"/>\n"
           "      <rotation angle=\"0\"><axis x=\"1\" y=\"0\" z=\"0\"/></rotation>\n"
           "    </bone>\n"
           "  </bones>\n"
           "  <bonehierarchy><boneparent bone=\"Arm\" parent=\"Root\"/></bonehierarchy>\n"
           "  <animations>\n"
           "    <animation name=\"Wave\" length=\"2.5\">\n"
           "      <tracks><track bone=\"Arm\"><keyframes>\n"
           "        <keyframe time=\"0\"><translate x=\"0\" y=\"0\" z=\"0\"/>"
           "<rotate angle=\"0\"><axis x=\"0\" y=\"0\" z=\"0\"/></rotate></keyframe>\n"
           "        <keyframe time=\"2.5\"><translate x=\"1\" y=\"0\" z=\"0\"/>"
           "<rotate angle=\"0\"><axis x=\"0\" y=\"1\" z=\"0\"/></rotate><scale x=\"2\" y=\"2\" z=\"2\"/></keyframe>\n"
           "      </keyframes></track></tracks>\n"
           "    </animation>\n"
           "  </animations>\n"
           "  <animationlinks><animationlink skeletonName=\"Other.skeleton\"/></animationlinks>\n"
           "</skeleton>\n";
}

/** Rock (with its own file), and Metal, found in the script named after the mesh. */
inline std::string RockMaterial() {
    // Starts with a comment line ahead of the first material. The two texture units differ in
    // their names, and the diffuse colour has four values where the ambient has three.
    return "// rock, as exported\n"
           "material Rock\n"
           "{\n"
           "    technique\n"
           "    {\n"
           "        pass\n"
           "        {\n"
           "            ambient 0.1 0.2 0.3\n"
           "            diffuse 1 0.5 0 1\n"
           "            texture_unit DiffuseMap\n"
           "            {\n"
           "                texture rock.png\n"
           "                tex_coord_set 1\n"
           "                colour_op modulate\n"
           "            }\n"
           "            texture_unit NormalMap_unit\n"
           "            {\n"
           "                texture rock_n.png\n"
           "            }\n"
           "        }\n"
           "    }\n"
           "}\n";
}

inline std::string MetalMaterial() {
    // Uses CRLF line ends, unlike RockMaterial. Metal comes second, so its reader has to get past
    // Other and must not pick up that diffuse colour. The name is followed by a parent, ": Base",
    // which this script does not define. The commented-out specular 9 9 9 must not replace the
    // real one, whose fourth value is 12.
    return "material Other\r\n{\r\n  technique\r\n  {\r\n    pass\r\n    {\r\n      diffuse 0 0 1\r\n    }\r\n  }\r\n}\r\n"
           "material Metal : Base\r\n{\r\n  technique\r\n  {\r\n    pass\r\n    {\r\n"
           "      // specular 9 9 9\r\n      specular 0.5 0.5 0.5 12\r\n      emissive 0 0.25 0\r\n"
           "    }\r\n  }\r\n}\r\n";
}

} // namespace OgreFixture
