// The structures read from .blend files: each member is named after the file
// field that fills it. Filled by the converters in BlenderSceneConverters.cpp.
#pragma once

#include "formats/blend/BlenderDNA.h"

#include <memory>
#include <string>

namespace Vorlix {
namespace Blender {

// Structures below hold pointers to types defined further down, such as Base to Object and
// MTexPoly to Image. A pointer member needs only the declared name.
struct Object;
struct MTex;
struct Image;

// The data block header that the larger structures embed as their id. The stored name keeps its
// two-letter code: "OBCube" gives "Cube" from Name(), and a name of two characters or fewer gives
// an empty string.
struct ID : ElemBase {
    // As long as the file declares it: 24 characters before 2.50, 66 since.
    std::string name;
    short flag = 0;

    /** The name without its two-letter code. */
    std::string Name() const { return name.size() > 2 ? name.substr(2) : std::string(); }
};

// Head of a linked list whose records may be of different structures, so the links are typed as
// ElemBase and a user must cast them. In an empty list first is null.
struct ListBase : ElemBase {
    std::shared_ptr<ElemBase> first;
    std::shared_ptr<ElemBase> last;
};

// The text arrays start zeroed and have a fixed size, so bound the length when making a string of
// them, as a full array has no terminator.
struct Library : ElemBase {
    ID id;
    char name[240] = {};
    char filename[240] = {};
    std::shared_ptr<Library> parent;
};

struct World : ElemBase {
    ID id;
};

// One link in the scene's list of objects. Each link owns the next one, while prev is a plain
// pointer that the converter leaves null, so the list can be walked only forwards.
struct Base : ElemBase {
    Base* prev = nullptr;
    std::shared_ptr<Base> next;
    std::shared_ptr<Object> object;
};

// The output size of the render settings, which decides the camera's aspect.
struct RenderData : ElemBase {
    // These stay zero until a file supplies them, so check them before dividing to get an aspect
    // ratio.
    int xsch = 0, ysch = 0;
    float xasp = 0, yasp = 0;
};

// The scene's objects are reached through base: cast first to Base, take its object, then follow
// next. The render settings and the list head are embedded by value, the others are pointers that
// may be null.
struct Scene : ElemBase {
    ID id;
    RenderData r;
    std::shared_ptr<Object> camera;
    std::shared_ptr<World> world;
    std::shared_ptr<Base> basact;
    ListBase base;
};

struct GroupObject;

// The members form a chain that starts at gobject and goes on through GroupObject::next.
struct Group : ElemBase {
    ID id;
    int layer = 0;
    std::shared_ptr<GroupObject> gobject;
};

struct GroupObject : ElemBase {
    std::shared_ptr<GroupObject> prev, next;
    std::shared_ptr<Object> ob;
};

// Values stored in the file for Object::type. That member is a plain int, so numbers outside this
// list can turn up and need a default case.
enum ObjectType {
    Type_EMPTY = 0,
    Type_MESH = 1,
    Type_CURVE = 2,
    Type_SURF = 3,
    Type_FONT = 4,
    Type_MBALL = 5,
    Type_LAMP = 10,
    Type_CAMERA = 11,
    Type_WAVE = 21,
    Type_LATTICE = 22,
};

// The central record of a scene: placement, links to other objects, the data it shows and its
// modifiers. Row 3 of obmat holds the translation, which the mirror modifier reads as its centre.
struct Object : ElemBase {
    ID id;
    int type = 0;
    float obmat[4][4] = {};
    float parentinv[4][4] = {};
    char parsubstr[32] = {};
    // Does not own the parent, so the parent must be kept alive elsewhere for as long as this
    // pointer is used.
    Object* parent = nullptr;
    std::shared_ptr<Object> track;
    std::shared_ptr<Object> proxy, proxy_from, proxy_group;
    std::shared_ptr<Group> dup_group;
    // Typed by the structure the file names, for example a Mesh, Lamp or Camera. Check it with a
    // cast, as type is a separate number in the file.
    std::shared_ptr<ElemBase> data;
    // Walked by BlenderModifierShowcase::ApplyModifiers, in list order.
    ListBase modifiers;
};

enum LampType {
    Lamp_Local = 0,
    Lamp_Sun = 1,
    Lamp_Spot = 2,
};

// Only the id and the type are demanded when reading. The remaining members keep usable defaults
// of zero in files that lack them.
struct Lamp : ElemBase {
    ID id;
    int type = 0;
    short flags = 0;
    short colormodel = 0, totex = 0;
    float r = 0, g = 0, b = 0, k = 0;
    float energy = 0, dist = 0, spotsize = 0, spotblend = 0;
    float att1 = 0, att2 = 0;
    int falloff_type = 0;
    float sun_brightness = 0;
};

enum CameraSensorFit {
    SensorFit_Auto = 0, // the sensor width spans the larger side of the image
    SensorFit_Horizontal = 1,
    SensorFit_Vertical = 2,
};

struct Camera : ElemBase {
    ID id;
    int type = 0, flag = 0;
    float angle = 0;
    // Focal length and sensor size in millimetres; files before 2.61 store no sensor.
    float lens = 0;
    float sensor_x = 0, sensor_y = 0;
    // Zero equals SensorFit_Auto, so a file without this field gets the automatic fit.
    int sensor_fit = 0;
};

// Only the two kinds that have a handler are listed. Records of other kinds are logged and passed
// over.
enum ModifierType {
    Modifier_Subsurf = 1,
    Modifier_Mirror = 5,
};

// Bits of ModifierData::mode that can be combined. A mode of 0x2 is on for rendering only, and
// ApplyModifiers skips it because it tests the viewport bit.
enum ModifierMode {
    ModifierMode_Realtime = 0x1, // shown in the viewport
    ModifierMode_Render = 0x2,
};

// The header at the start of every concrete modifier. The links are typed as ElemBase because the
// neighbouring record may be of another modifier structure.
struct ModifierData : ElemBase {
    std::shared_ptr<ElemBase> next, prev;
    int type = 0, mode = 0;
    char name[32] = {};
};

// The header is a member and not a base class, so code holding this record reaches next, type and
// mode through modifier. The subdivision handler uses levels, the viewport value, and not
// renderLevels.
struct SubsurfModifierData : ElemBase {
    ModifierData modifier;
    short subdivType = 0;
    short levels = 0;
    short renderLevels = 0;
    short flags = 0;
};

// Bits of MirrorModifierData::flag. For example 0x8 | 0x2 = 0xA mirrors along X and negates the U
// coordinate of the copies.
enum MirrorFlags {
    Mirror_U = 0x2,
    Mirror_V = 0x4,
    Mirror_X = 0x8,
    Mirror_Y = 0x10,
    Mirror_Z = 0x20,
};

// The axes to mirror come from the bits in flag; the handler does not read axis or tolerance.
struct MirrorModifierData : ElemBase {
    ModifierData modifier;
    short axis = 0, flag = 0;
    float tolerance = 0;
    // When null, the mirror planes go through the origin.
    std::shared_ptr<Object> mirror_ob;
};

// Meshes.

struct MVert : ElemBase {
    float co[3] = {};
    float no[3] = {};
    char flag = 0;
    int mat_nr = 0;
    int bweight = 0;
};

struct MEdge : ElemBase {
    int v1 = 0, v2 = 0;
    char crease = 0, bweight = 0;
    short flag = 0;
};

struct MFace : ElemBase {
    int v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    int mat_nr = 0;
    char flag = 0;
};

struct MTFace : ElemBase {
    float uv[4][2] = {};
    char flag = 0;
    short mode = 0, tile = 0, unwrap = 0;
};

struct TFace : ElemBase {
    float uv[4][2] = {};
    int col[4] = {};
    char flag = 0;
    short mode = 0, tile = 0, unwrap = 0;
};

// Plain char is signed on many platforms, where a stored byte of 200 reads as -56. Cast to
// unsigned char before scaling.
struct MCol : ElemBase {
    char r = 0, g = 0, b = 0, a = 0;
};

// One corner of a polygon. The entries of mloopuv and mloopcol belong to the corner with the same
// index.
struct MLoop : ElemBase {
    int v = 0, e = 0;
};

struct MLoopUV : ElemBase {
    float uv[2] = {};
    int flag = 0;
};

struct MLoopCol : ElemBase {
    char r = 0, g = 0, b = 0, a = 0;
};

// A polygon is a run of corners in mloop: loopstart 4 with totloop 3 covers entries 4, 5 and 6.
// Both numbers are signed and come from the file, so check the range before indexing.
struct MPoly : ElemBase {
    int loopstart = 0;
    int totloop = 0;
    short mat_nr = 0;
    char flag = 0;
};

struct MTexPoly : ElemBase {
    // Does not own the image, unlike Tex::ima.
    Image* tpage = nullptr;
    char flag = 0, transp = 0;
    short mode = 0, tile = 0, pad = 0;
};

// The influence of one vertex group on a vertex, with def_nr as the number of the group.
struct MDeformWeight : ElemBase {
    int def_nr = 0;
    float weight = 0;
};

struct MDeformVert : ElemBase {
    vector<MDeformWeight> dw;
    int totweight = 0;
};

struct Material;

// Holds two generations of face data side by side: mface with mtface, tface and mcol, and the
// polygon form mpoly with mloop, mloopuv, mloopcol and mtpoly. Files without the polygon form
// leave its counts at zero and its arrays empty, so a user must look at which form is filled. The
// counts are read apart from the arrays, so compare them with the array sizes before indexing.
struct Mesh : ElemBase {
    ID id;
    int totface = 0, totedge = 0, totvert = 0, totloop = 0, totpoly = 0;
    short subdiv = 0, subdivr = 0, subsurftype = 0, smoothresh = 0;
    vector<MFace> mface;
    vector<MTFace> mtface;
    vector<TFace> tface;
    vector<MVert> mvert;
    vector<MEdge> medge;
    vector<MLoop> mloop;
    vector<MLoopUV> mloopuv;
    vector<MLoopCol> mloopcol;
    vector<MPoly> mpoly;
    vector<MTexPoly> mtpoly;
    vector<MDeformVert> dvert;
    vector<MCol> mcol;
    // The material slots that mat_nr of a face or polygon selects. A slot can be null.
    vector<std::shared_ptr<Material>> mat;
};

// Materials, textures and images.

struct PackedFile : ElemBase {
    int size = 0;
    int seek = 0;
    // The content is held as a FileOffset and not as a buffer in this structure.
    std::shared_ptr<FileOffset> data;
};

struct Image : ElemBase {
    ID id;
    char name[240] = {};
    short ok = 0, flag = 0, source = 0, type = 0, pad = 0, pad1 = 0;
    int lastframe = 0;
    short tpageflag = 0, totbind = 0, xrep = 0, yrep = 0, twsta = 0, twend = 0;
    // Set when the image is packed into the .blend file, and null when it is kept as a separate
    // file.
    std::shared_ptr<PackedFile> packedfile;
    float lastupdate = 0;
    int lastused = 0;
    short animspeed = 0, gen_x = 0, gen_y = 0, gen_type = 0;
};

// Only Tex_Image takes its colours from Tex::ima; the others are computed textures.
enum TexType {
    Tex_Clouds = 1,
    Tex_Wood = 2,
    Tex_Marble = 3,
    Tex_Magic = 4,
    Tex_Blend = 5,
    Tex_Stucci = 6,
    Tex_Noise = 7,
    Tex_Image = 8,
    Tex_Plugin = 9,
    Tex_EnvMap = 10,
    Tex_Musgrave = 11,
    Tex_Voronoi = 12,
    Tex_DistortedNoise = 13,
};

enum TexImageFlag {
    ImageFlag_NormalMap = 0x800,
};

struct Tex : ElemBase {
    ID id;
    short imaflag = 0;
    int type = 0;
    std::shared_ptr<Image> ima;
};

// Bits of MTex::mapto, so one texture can drive several channels: 0x1 | 0x80 = 0x81 is colour and
// alpha together. Test with a mask and not for equality.
enum MTexMapTo {
    MapTo_COL = 0x1,
    MapTo_NORM = 0x2,
    MapTo_COLSPEC = 0x4,
    MapTo_COLMIR = 0x8,
    MapTo_REF = 0x10,
    MapTo_SPEC = 0x20,
    MapTo_EMIT = 0x40,
    MapTo_ALPHA = 0x80,
    MapTo_HARD = 0x100,
    MapTo_RAYMIRR = 0x200,
    MapTo_TRANSLU = 0x400,
    MapTo_AMB = 0x800,
    MapTo_DISPLACE = 0x1000,
    MapTo_WARP = 0x2000,
};

// One texture slot of a material: the texture, how it is projected, and a strength for each
// channel it affects.
struct MTex : ElemBase {
    short mapto = 0;
    int blendtype = 0;
    std::shared_ptr<Object> object;
    std::shared_ptr<Tex> tex;
    char uvname[32] = {};
    int projx = 0, projy = 0, projz = 0;
    char mapping = 0;
    float ofs[3] = {}, size[3] = {};
    float rot = 0;
    int texflag = 0;
    short colormodel = 0, pmapto = 0, pmaptoneg = 0;
    float r = 0, g = 0, b = 0, k = 0;
    float colspecfac = 0, mirrfac = 0, alphafac = 0, difffac = 0, specfac = 0, emitfac = 0, hardfac = 0;
    float norfac = 0;
};

struct Material : ElemBase {
    ID id;
    float r = 0, g = 0, b = 0;
    float specr = 0, specg = 0, specb = 0;
    short har = 0;
    float ambr = 0, ambg = 0, ambb = 0;
    float mirr = 0, mirg = 0, mirb = 0;
    float emit = 0, alpha = 0, ref = 0, translucency = 0, roughness = 0, darkness = 0, refrac = 0;
    std::shared_ptr<Group> group;
    short diff_shader = 0, spec_shader = 0;
    // Fixed slots, where an unused one is null and may lie between used ones, so a loop should
    // skip nulls and not stop there.
    std::shared_ptr<MTex> mtex[18];
};

// The converters of every structure above.
template <>
void Structure::Convert<ID>(ID& dest, const FileDatabase& db) const;
// An explicit specialisation must be declared before any code that would instantiate it, so these
// stand in the header that every user of the structures includes.
template <>
void Structure::Convert<ListBase>(ListBase& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Library>(Library& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<World>(World& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Base>(Base& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<RenderData>(RenderData& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Scene>(Scene& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Group>(Group& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<GroupObject>(GroupObject& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Object>(Object& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Lamp>(Lamp& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Camera>(Camera& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<ModifierData>(ModifierData& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<SubsurfModifierData>(SubsurfModifierData& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MirrorModifierData>(MirrorModifierData& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MVert>(MVert& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MEdge>(MEdge& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MFace>(MFace& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MTFace>(MTFace& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<TFace>(TFace& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MCol>(MCol& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MLoop>(MLoop& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MLoopUV>(MLoopUV& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MLoopCol>(MLoopCol& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MPoly>(MPoly& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MTexPoly>(MTexPoly& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MDeformWeight>(MDeformWeight& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MDeformVert>(MDeformVert& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Mesh>(Mesh& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<PackedFile>(PackedFile& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Image>(Image& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<Tex>(Tex& dest, const FileDatabase& db) const;
template <>
void Structure::Convert<MTex>(MTex& dest, const FileDatabase& db) const;
// A new structure needs a declaration here, a definition in BlenderSceneConverters.cpp and, to be
// reached through a pointer, an entry in DNA::RegisterConverters.
template <>
void Structure::Convert<Material>(Material& dest, const FileDatabase& db) const;

} // namespace Blender
} // namespace Vorlix
