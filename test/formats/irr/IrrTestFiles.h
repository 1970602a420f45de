// Irrlicht documents for the reader tests, written by hand.
#pragma once

#include <map>
#include <string>

namespace IrrTest {

/** A material block of a mesh file: the inner property elements. */
inline std::string Material(const std::string& properties) {
    return "<material>\n" + properties + "</material>\n";
}

inline std::string Prop(const char* element, const char* name, const std::string& value) {
    return std::string("<") + element + " name=\"" + name + "\" value=\"" + value + "\" />\n";
}

/** A quad as four vertex lines of the "standard" layout, one colour each. */
inline std::string QuadVertices(const char* color0 = "ff808080", const char* color = "ff808080") {
    return std::string("<vertices type=\"standard\" vertexCount=\"4\">\n") +
           "\t\t\t0 0 0 0 0 1 " + color0 + " 0.25 0.75\n"
           "\t\t\t1 0 0 0 0 1 " + color + " 1 0\n"
           "\t\t\t1 1 0 0 0 1 " + color + " 1 1\n"
           "\t\t\t0 1 0 0 0 1 " + color + " 0 1\n"
           "\t\t</vertices>\n";
}

inline std::string Indices(const char* count, const char* numbers) {
    return std::string("<indices indexCount=\"") + count + "\">" + numbers + "</indices>\n";
}

inline std::string Buffer(const std::string& material, const std::string& vertices, const std::string& indices) {
    return "<buffer>\n" + material + vertices + indices + "</buffer>\n";
}

inline std::string MeshFile(const std::string& buffers) {
    return "<?xml version=\"1.0\"?>\n<mesh xmlns=\"http://irrlicht.sourceforge.net/IRRMESH_09_2007\" version=\"1.0\">\n"
           "<boundingBox minEdge=\"0 0 0\" maxEdge=\"1 1 0\" />\n" +
           buffers + "</mesh>\n";
}

/** Two buffers of one quad each: a textured grey one and a red one. */
inline std::string TwoBufferMesh() {
    const std::string first = Material(Prop("enum", "Type", "solid") + Prop("color", "Diffuse", "ff808080") +
                                       Prop("texture", "Texture1", "wall.png"));
    const std::string second = Material(Prop("color", "Diffuse", "ffff0000") + Prop("float", "Shininess", "12.5"));
    return MeshFile(Buffer(first, QuadVertices(), Indices("6", "0 1 2 0 2 3")) +
                    Buffer(second, QuadVertices("ff00ff00", "ff00ff00"), Indices("6", "\n 2 1 0\r\n 3 2 0 ")));
}

/** A scene node: its attributes, materials (each a list of property elements), animators and children. */
inline std::string SceneNode(const char* type, const std::string& attributes, const std::string& materials = "",
                             const std::string& animators = "", const std::string& children = "") {
    std::string s = std::string("<node type=\"") + type + "\">\n<attributes>\n" + attributes + "</attributes>\n";
    if (!materials.empty()) s += "<materials>\n" + materials + "</materials>\n";
    if (!animators.empty()) s += "<animators>\n" + animators + "</animators>\n";
    return s + children + "</node>\n";
}

/** One material or animator block of a scene node. */
inline std::string Attributes(const std::string& properties) {
    return "<attributes>\n" + properties + "</attributes>\n";
}

inline std::string SceneFile(const std::string& nodes) {
    return "<?xml version=\"1.0\"?>\n<irr_scene>\n<attributes>\n" + Prop("colorf", "AmbientLight", "0, 0, 0, 0") +
           "</attributes>\n" + nodes + "</irr_scene>\n";
}

inline std::string Name(const char* name) {
    return Prop("string", "Name", name);
}

inline std::string Textured(const char* file) {
    return Attributes(Prop("enum", "Type", "solid") + Prop("texture", "Texture1", file) +
                      Prop("float", "Param1", "0"));
}

// A scene of every node kind but terrain: a mesh loaded from quad.irrmesh, a
// cube, a sphere, a sky box, a light, a camera and a node with two animators.
inline std::string FullScene() {
    std::string skyMaterials;
    for (int i = 0; i < 6; ++i) skyMaterials += Textured(("sky" + std::to_string(i) + ".png").c_str());
    const std::string rotation = Attributes(Prop("string", "Type", "rotation") +
                                            Prop("vector3d", "Rotation", "0.000000, 1.000000, 0.000000"));
    const std::string straight =
        Attributes(Prop("string", "Type", "flyStraight") + Prop("vector3d", "Start", "0, 0, 0") +
                   Prop("vector3d", "End", "10, 0, 0") + Prop("int", "TimeForWay", "1000") +
                   Prop("bool", "Loop", "false"));
    return SceneFile(
        SceneNode("mesh",
                  Name("quad") + Prop("vector3d", "Position", "1, 2, 3") + Prop("string", "Mesh", "quad.irrmesh"),
                  Textured("quad.png")) +
        SceneNode("cube", Name("box") + Prop("float", "Size", "2")) +
        SceneNode("sphere",
                  Name("ball") + Prop("float", "Radius", "4") + Prop("int", "PolyCountX", "10") +
                      Prop("int", "PolyCountY", "10"),
                  Textured("ball.png")) +
        SceneNode("skyBox", Name("sky"), skyMaterials) +
        SceneNode("light",
                  Name("lamp") + Prop("enum", "LightType", "Point") + Prop("float", "Attenuation", "0.5") +
                      Prop("float", "OuterCone", "90") + Prop("float", "InnerCone", "45")) +
        SceneNode("camera",
                  Name("eye") + Prop("float", "Fovy", "1.0") + Prop("float", "Aspect", "1.5") +
                      Prop("vector3d", "Target", "0, 0, 10") + Prop("float", "ZFar", "500")) +
        SceneNode("empty", Name("spinner"), "", rotation) +
        SceneNode("empty", Name("mover"), "", rotation + straight));
}

/** The files FullScene loads. */
inline const std::map<std::string, std::string> kFullSceneFiles = {
    {"quad.irrmesh", MeshFile(Buffer(Material(Prop("color", "Diffuse", "ff00ff00")), QuadVertices(),
                                     Indices("6", "0 1 2 0 2 3")))},
};

} // namespace IrrTest
