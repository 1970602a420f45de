// Converters from the file's structures into those of BlenderScene.h, field
// by field by name, and the registry of the types a structure name stands for.
#include "formats/blend/BlenderScene.h"

namespace Vorlix {
namespace Blender {

namespace {
// Short names for what happens when a field cannot be read. They are constexpr because the policy
// is a template argument of the read calls, fixed for each field at compile time. The strict
// policy is used for fields the structure cannot do without, the lenient one for those that vary
// between file versions.
constexpr int Ig = ErrorPolicy_Ignore;
constexpr int Wa = ErrorPolicy_Warn;
constexpr int Fa = ErrorPolicy_Fail;
} // namespace

// The name is read as a string of whatever length the file declares, because the length of this
// field differs between versions.
template <>
void Structure::Convert<ID>(ID& dest, const FileDatabase& db) const {
    ReadFieldString<Wa>(dest.name, "name", db);
    ReadField<Ig>(dest.flag, "flag", db);
    // The field reads find their data from the start of the structure and leave the reader there.
    // This step then moves past the whole structure by the size the file declares, which counts
    // fields not read here. Arrays and embedded structures depend on it, so each converter must
    // end this way exactly once.
    db.reader->IncPtr(size);
}

// The star belongs to the field name as the file's dictionary spells it, so pointer fields are
// looked up with it. Either link may be missing without a message.
template <>
void Structure::Convert<ListBase>(ListBase& dest, const FileDatabase& db) const {
    ReadFieldPtr<Ig>(dest.first, "*first", db);
    ReadFieldPtr<Ig>(dest.last, "*last", db);
    db.reader->IncPtr(size);
}

// The file name is demanded, while the display name only draws a warning. The parent is itself a
// Library, so a chain of them is converted link by link.
template <>
void Structure::Convert<Library>(Library& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadFieldArray<Wa>(dest.name, "name", db);
    ReadFieldArray<Fa>(dest.filename, "filename", db);
    ReadFieldPtr<Wa>(dest.parent, "*parent", db);
    db.reader->IncPtr(size);
}

// Only the header is taken; the step by size skips the other fields of the record.
template <>
void Structure::Convert<World>(World& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<Base>(Base& dest, const FileDatabase& db) const {
    // Walks the list in a loop, so its length does not nest conversions.
    const unsigned int start = db.reader->GetCurrentPos();
    // The link being filled. The first is dest itself, and later ones are allocated by reading the
    // next pointer of the link before.
    Base* current = &dest;
    for (;;) {
        // The backward link of the file is not read, so it is plainly set to null on each link.
        current->prev = nullptr;
        ReadFieldPtr<Wa>(current->object, "*object", db);
        // The last argument asks for the next link without converting it. The reader is left at
        // that link's bytes, and the next turn of the loop fills its fields from there.
        const bool cached = ReadFieldPtr<Wa>(current->next, "*next", db, true);
        // A link that came from the cache has been met before, so going on would repeat work or
        // run in a circle. A null next is the normal end: for three links the loop makes three
        // turns.
        if (cached || !current->next) break;
        current = current->next.get();
    }
    // By now the reader stands at the last link visited. It must go back to the first one, or the
    // step below would start from the wrong record and the caller would read on from a wrong
    // place.
    db.reader->SetCurrentPos(start);
    db.reader->IncPtr(size);
}

// No field is demanded, as the render settings are only needed for the camera's aspect. Missing
// ones stay at zero.
template <>
void Structure::Convert<RenderData>(RenderData& dest, const FileDatabase& db) const {
    ReadField<Ig>(dest.xsch, "xsch", db);
    ReadField<Ig>(dest.ysch, "ysch", db);
    ReadField<Ig>(dest.xasp, "xasp", db);
    ReadField<Ig>(dest.yasp, "yasp", db);
    db.reader->IncPtr(size);
}

// Mixes two kinds of members: id, r and base lie inside the scene's own bytes and are converted in
// place, while the starred ones refer to other blocks of the file.
template <>
void Structure::Convert<Scene>(Scene& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadField<Ig>(dest.r, "r", db);
    // A scene without a camera is legal, so users must expect null here.
    ReadFieldPtr<Wa>(dest.camera, "*camera", db);
    ReadFieldPtr<Wa>(dest.world, "*world", db);
    ReadFieldPtr<Wa>(dest.basact, "*basact", db);
    ReadField<Ig>(dest.base, "base", db);
    db.reader->IncPtr(size);
}

// Reads the head of the member chain only; the members come in through the converter of
// GroupObject.
template <>
void Structure::Convert<Group>(Group& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadField<Ig>(dest.layer, "layer", db);
    ReadFieldPtr<Ig>(dest.gobject, "*gobject", db);
    db.reader->IncPtr(size);
}

// Both links are read under the strict policy, as the chain cannot be followed without them.
template <>
void Structure::Convert<GroupObject>(GroupObject& dest, const FileDatabase& db) const {
    ReadFieldPtr<Fa>(dest.prev, "*prev", db);
    ReadFieldPtr<Fa>(dest.next, "*next", db);
    ReadFieldPtr<Ig>(dest.ob, "*ob", db);
    db.reader->IncPtr(size);
}

// Converting an object pulls in what it points to: parent, proxies, group, data and modifiers.
// This makes it the entry to most of a scene.
template <>
void Structure::Convert<Object>(Object& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadField<Fa>(dest.type, "type", db);
    // Both matrices are read as fixed 4 by 4 arrays, in the row order of the file, which is why
    // the translation is in row 3.
    ReadFieldArray2<Wa>(dest.obmat, "obmat", db);
    ReadFieldArray2<Wa>(dest.parentinv, "parentinv", db);
    ReadFieldArray<Wa>(dest.parsubstr, "parsubstr", db);
    {
        // The parent is read into a local shared pointer and only its address is kept. A child
        // therefore shares no ownership of its parent, which keeps parent links out of ownership
        // cycles.
        std::shared_ptr<Object> parent;
        ReadFieldPtr<Wa>(parent, "*parent", db);
        dest.parent = parent.get();
    }
    ReadFieldPtr<Wa>(dest.track, "*track", db);
    ReadFieldPtr<Wa>(dest.proxy, "*proxy", db);
    ReadFieldPtr<Wa>(dest.proxy_from, "*proxy_from", db);
    ReadFieldPtr<Wa>(dest.proxy_group, "*proxy_group", db);
    ReadFieldPtr<Wa>(dest.dup_group, "*dup_group", db);
    // The field must exist, but the type of its target is known only from the file. The name table
    // filled in DNA::RegisterConverters decides which structure is made.
    ReadFieldPtr<Fa>(dest.data, "*data", db);
    // Without this field the list head stays empty, and ApplyModifiers has nothing to do for the
    // object.
    ReadField<Ig>(dest.modifiers, "modifiers", db);
    db.reader->IncPtr(size);
}

// The type decides how the rest is understood, so it is demanded together with the id. The falloff
// and spot fields are optional.
template <>
void Structure::Convert<Lamp>(Lamp& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadField<Fa>(dest.type, "type", db);
    ReadField<Ig>(dest.flags, "flags", db);
    ReadField<Ig>(dest.colormodel, "colormodel", db);
    ReadField<Ig>(dest.totex, "totex", db);
    ReadField<Wa>(dest.r, "r", db);
    ReadField<Wa>(dest.g, "g", db);
    ReadField<Wa>(dest.b, "b", db);
    ReadField<Wa>(dest.k, "k", db);
    ReadField<Ig>(dest.energy, "energy", db);
    ReadField<Ig>(dest.dist, "dist", db);
    ReadField<Ig>(dest.spotsize, "spotsize", db);
    ReadField<Ig>(dest.spotblend, "spotblend", db);
    ReadField<Ig>(dest.att1, "att1", db);
    ReadField<Ig>(dest.att2, "att2", db);
    ReadField<Ig>(dest.falloff_type, "falloff_type", db);
    ReadField<Ig>(dest.sun_brightness, "sun_brightness", db);
    db.reader->IncPtr(size);
}

// The id alone is demanded. A user has to handle both ways of giving the field of view, as a file
// may fill either angle or lens.
template <>
void Structure::Convert<Camera>(Camera& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadField<Wa>(dest.type, "type", db);
    ReadField<Wa>(dest.flag, "flag", db);
    // Files since 2.50 store the lens and no angle.
    ReadField<Ig>(dest.angle, "angle", db);
    ReadField<Ig>(dest.lens, "lens", db);
    // Zero after this means that the file stores no sensor size, and a user has to put in a
    // default before dividing by it.
    ReadField<Ig>(dest.sensor_x, "sensor_x", db);
    ReadField<Ig>(dest.sensor_y, "sensor_y", db);
    ReadField<Ig>(dest.sensor_fit, "sensor_fit", db);
    db.reader->IncPtr(size);
}

// Runs both for records of this plain type and for the header embedded in each concrete modifier.
template <>
void Structure::Convert<ModifierData>(ModifierData& dest, const FileDatabase& db) const {
    // The target may be of any modifier structure, so the type made here comes from the file. That
    // is why HeaderOf has to cast again for each record of the list.
    ReadFieldPtr<Wa>(dest.next, "*next", db);
    ReadFieldPtr<Wa>(dest.prev, "*prev", db);
    // A missing type stays 0, which neither handler accepts, so the modifier is logged and passed
    // over.
    ReadField<Ig>(dest.type, "type", db);
    // A dictionary without the enable flags has every modifier on.
    if (Get("mode")) {
        ReadField<Ig>(dest.mode, "mode", db);
    } else {
        // This gives 0x1 | 0x2 = 0x3. Leaving the mode at 0 would fail the viewport test in
        // ApplyModifiers, and each modifier of such a file would be skipped.
        dest.mode = ModifierMode_Realtime | ModifierMode_Render;
    }
    ReadFieldArray<Ig>(dest.name, "name", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<SubsurfModifierData>(SubsurfModifierData& dest, const FileDatabase& db) const {
    // The embedded header is demanded, because it holds both the type and the link to the next
    // modifier.
    ReadField<Fa>(dest.modifier, "modifier", db);
    ReadField<Wa>(dest.subdivType, "subdivType", db);
    // The level is demanded as the handler acts on it, while the level for rendering is optional.
    ReadField<Fa>(dest.levels, "levels", db);
    ReadField<Ig>(dest.renderLevels, "renderLevels", db);
    ReadField<Ig>(dest.flags, "flags", db);
    db.reader->IncPtr(size);
}

// Beside the header, nothing is demanded, as each missing setting has a workable default.
template <>
void Structure::Convert<MirrorModifierData>(MirrorModifierData& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.modifier, "modifier", db);
    ReadField<Ig>(dest.axis, "axis", db);
    // A missing flag stays 0, which selects no axis, and the handler then changes nothing.
    ReadField<Ig>(dest.flag, "flag", db);
    ReadField<Ig>(dest.tolerance, "tolerance", db);
    // Optional, because a mirror without such an object goes through the origin.
    ReadFieldPtr<Ig>(dest.mirror_ob, "*mirror_ob", db);
    db.reader->IncPtr(size);
}

// Runs once per vertex, so each field read here counts in the time a large mesh takes. The flag
// and the bevel weight are optional.
template <>
void Structure::Convert<MVert>(MVert& dest, const FileDatabase& db) const {
    ReadFieldArray<Fa>(dest.co, "co", db);
    ReadFieldArray<Fa>(dest.no, "no", db);
    ReadField<Ig>(dest.flag, "flag", db);
    // Files since 2.50 keep no material number per vertex.
    ReadField<Ig>(dest.mat_nr, "mat_nr", db);
    ReadField<Ig>(dest.bweight, "bweight", db);
    db.reader->IncPtr(size);
}

// The two ends are demanded, and the edge settings are optional because an edge is complete
// without them.
template <>
void Structure::Convert<MEdge>(MEdge& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.v1, "v1", db);
    ReadField<Fa>(dest.v2, "v2", db);
    ReadField<Ig>(dest.crease, "crease", db);
    ReadField<Ig>(dest.bweight, "bweight", db);
    ReadField<Ig>(dest.flag, "flag", db);
    db.reader->IncPtr(size);
}

// The corners and the material number are demanded. They are not checked against the mesh here, so
// the user of the mesh must do so before indexing.
template <>
void Structure::Convert<MFace>(MFace& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.v1, "v1", db);
    ReadField<Fa>(dest.v2, "v2", db);
    ReadField<Fa>(dest.v3, "v3", db);
    ReadField<Fa>(dest.v4, "v4", db);
    ReadField<Fa>(dest.mat_nr, "mat_nr", db);
    ReadField<Ig>(dest.flag, "flag", db);
    db.reader->IncPtr(size);
}

// The coordinates are read as a 4 by 2 array, which reserves room for four corners even when the
// face has three.
template <>
void Structure::Convert<MTFace>(MTFace& dest, const FileDatabase& db) const {
    ReadFieldArray2<Fa>(dest.uv, "uv", db);
    ReadField<Ig>(dest.flag, "flag", db);
    ReadField<Ig>(dest.mode, "mode", db);
    ReadField<Ig>(dest.tile, "tile", db);
    ReadField<Ig>(dest.unwrap, "unwrap", db);
    db.reader->IncPtr(size);
}

// Unlike MTFace, this structure also carries a colour for each corner, stored as one int per
// corner.
template <>
void Structure::Convert<TFace>(TFace& dest, const FileDatabase& db) const {
    ReadFieldArray2<Fa>(dest.uv, "uv", db);
    ReadFieldArray<Fa>(dest.col, "col", db);
    ReadField<Ig>(dest.flag, "flag", db);
    ReadField<Ig>(dest.mode, "mode", db);
    ReadField<Ig>(dest.tile, "tile", db);
    ReadField<Ig>(dest.unwrap, "unwrap", db);
    db.reader->IncPtr(size);
}

// All four channels are demanded, while MLoopCol treats the same channels as optional.
template <>
void Structure::Convert<MCol>(MCol& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.r, "r", db);
    ReadField<Fa>(dest.g, "g", db);
    ReadField<Fa>(dest.b, "b", db);
    ReadField<Fa>(dest.a, "a", db);
    db.reader->IncPtr(size);
}

// All optional, so a missing field gives index 0 and not an error.
template <>
void Structure::Convert<MLoop>(MLoop& dest, const FileDatabase& db) const {
    ReadField<Ig>(dest.v, "v", db);
    ReadField<Ig>(dest.e, "e", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<MLoopUV>(MLoopUV& dest, const FileDatabase& db) const {
    ReadFieldArray<Ig>(dest.uv, "uv", db);
    ReadField<Ig>(dest.flag, "flag", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<MLoopCol>(MLoopCol& dest, const FileDatabase& db) const {
    ReadField<Ig>(dest.r, "r", db);
    ReadField<Ig>(dest.g, "g", db);
    ReadField<Ig>(dest.b, "b", db);
    ReadField<Ig>(dest.a, "a", db);
    db.reader->IncPtr(size);
}

// A missing corner count stays 0, which makes an empty polygon, so a user should expect polygons
// without corners.
template <>
void Structure::Convert<MPoly>(MPoly& dest, const FileDatabase& db) const {
    ReadField<Ig>(dest.loopstart, "loopstart", db);
    ReadField<Ig>(dest.totloop, "totloop", db);
    ReadField<Ig>(dest.mat_nr, "mat_nr", db);
    ReadField<Ig>(dest.flag, "flag", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<MTexPoly>(MTexPoly& dest, const FileDatabase& db) const {
    {
        // As with the parent of an object, the shared pointer is local and only the address is
        // kept, so the image must be owned elsewhere, such as by a texture.
        std::shared_ptr<Image> tpage;
        ReadFieldPtr<Ig>(tpage, "*tpage", db);
        dest.tpage = tpage.get();
    }
    ReadField<Ig>(dest.flag, "flag", db);
    ReadField<Ig>(dest.transp, "transp", db);
    ReadField<Ig>(dest.mode, "mode", db);
    ReadField<Ig>(dest.tile, "tile", db);
    ReadField<Ig>(dest.pad, "pad", db);
    db.reader->IncPtr(size);
}

// A weight has no meaning without its group number, nor the number without its weight, so both are
// demanded.
template <>
void Structure::Convert<MDeformWeight>(MDeformWeight& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.def_nr, "def_nr", db);
    ReadField<Fa>(dest.weight, "weight", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<MDeformVert>(MDeformVert& dest, const FileDatabase& db) const {
    // One pointer in the file gives a whole array here, because the destination is a vector and
    // the target block may hold many entries.
    ReadFieldPtr<Wa>(dest.dw, "*dw", db);
    // The count is optional and is not compared with the length of the array read above, so trust
    // the array's own size when looping.
    ReadField<Ig>(dest.totweight, "totweight", db);
    db.reader->IncPtr(size);
}

// Reads the counts first and then the arrays. Nothing here cuts an array to its count, so
// agreement between them is left to the user of the mesh.
template <>
void Structure::Convert<Mesh>(Mesh& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadField<Fa>(dest.totface, "totface", db);
    ReadField<Fa>(dest.totedge, "totedge", db);
    ReadField<Fa>(dest.totvert, "totvert", db);
    // The polygon counts are optional because files from before the polygon form do not have them;
    // they then stay 0.
    ReadField<Ig>(dest.totloop, "totloop", db);
    ReadField<Ig>(dest.totpoly, "totpoly", db);
    ReadField<Ig>(dest.subdiv, "subdiv", db);
    ReadField<Ig>(dest.subdivr, "subdivr", db);
    ReadField<Ig>(dest.subsurftype, "subsurftype", db);
    ReadField<Ig>(dest.smoothresh, "smoothresh", db);
    // The field of the older face form must be present in the dictionary, along with the vertices
    // and materials, while the polygon arrays below may be absent.
    ReadFieldPtr<Fa>(dest.mface, "*mface", db);
    ReadFieldPtr<Ig>(dest.mtface, "*mtface", db);
    ReadFieldPtr<Ig>(dest.tface, "*tface", db);
    ReadFieldPtr<Fa>(dest.mvert, "*mvert", db);
    ReadFieldPtr<Wa>(dest.medge, "*medge", db);
    ReadFieldPtr<Ig>(dest.mloop, "*mloop", db);
    ReadFieldPtr<Ig>(dest.mloopuv, "*mloopuv", db);
    ReadFieldPtr<Ig>(dest.mloopcol, "*mloopcol", db);
    ReadFieldPtr<Ig>(dest.mpoly, "*mpoly", db);
    ReadFieldPtr<Ig>(dest.mtpoly, "*mtpoly", db);
    // Vertex weights exist only for meshes that use them, so a missing array is normal and stays
    // empty.
    ReadFieldPtr<Ig>(dest.dvert, "*dvert", db);
    ReadFieldPtr<Ig>(dest.mcol, "*mcol", db);
    // The two stars mean an array of pointers: the field leads to a block of pointers, and each of
    // these to a material. The vector therefore holds shared pointers and not materials.
    ReadFieldPtr<Fa>(dest.mat, "**mat", db);
    db.reader->IncPtr(size);
}

// The size goes along with the data pointer, and both are needed to take the packed bytes out of
// the file.
template <>
void Structure::Convert<PackedFile>(PackedFile& dest, const FileDatabase& db) const {
    ReadField<Wa>(dest.size, "size", db);
    ReadField<Wa>(dest.seek, "seek", db);
    ReadFieldPtr<Wa>(dest.data, "*data", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<Image>(Image& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadFieldArray<Wa>(dest.name, "name", db);
    ReadField<Ig>(dest.ok, "ok", db);
    ReadField<Ig>(dest.flag, "flag", db);
    ReadField<Ig>(dest.source, "source", db);
    ReadField<Ig>(dest.type, "type", db);
    ReadField<Ig>(dest.pad, "pad", db);
    ReadField<Ig>(dest.pad1, "pad1", db);
    ReadField<Ig>(dest.lastframe, "lastframe", db);
    ReadField<Ig>(dest.tpageflag, "tpageflag", db);
    ReadField<Ig>(dest.totbind, "totbind", db);
    ReadField<Ig>(dest.xrep, "xrep", db);
    ReadField<Ig>(dest.yrep, "yrep", db);
    ReadField<Ig>(dest.twsta, "twsta", db);
    ReadField<Ig>(dest.twend, "twend", db);
    // Read without a message when missing, as most uses refer to an image by its path.
    ReadFieldPtr<Ig>(dest.packedfile, "*packedfile", db);
    ReadField<Ig>(dest.lastupdate, "lastupdate", db);
    ReadField<Ig>(dest.lastused, "lastused", db);
    ReadField<Ig>(dest.animspeed, "animspeed", db);
    ReadField<Ig>(dest.gen_x, "gen_x", db);
    ReadField<Ig>(dest.gen_y, "gen_y", db);
    ReadField<Ig>(dest.gen_type, "gen_type", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<Tex>(Tex& dest, const FileDatabase& db) const {
    ReadField<Ig>(dest.imaflag, "imaflag", db);
    // Demanded, because it decides whether the image below has any meaning.
    ReadField<Fa>(dest.type, "type", db);
    // Null for computed textures, so a user should check the type or the pointer before taking the
    // image.
    ReadFieldPtr<Wa>(dest.ima, "*ima", db);
    db.reader->IncPtr(size);
}

// Most fields are optional, so a slot can be read from old and new files alike. Only the colour
// values draw a warning when missing.
template <>
void Structure::Convert<MTex>(MTex& dest, const FileDatabase& db) const {
    ReadField<Ig>(dest.mapto, "mapto", db);
    ReadField<Ig>(dest.blendtype, "blendtype", db);
    // An object that supplies the mapping coordinates is rare, so null is the usual result.
    ReadFieldPtr<Ig>(dest.object, "*object", db);
    ReadFieldPtr<Ig>(dest.tex, "*tex", db);
    ReadFieldArray<Ig>(dest.uvname, "uvname", db);
    ReadField<Ig>(dest.projx, "projx", db);
    ReadField<Ig>(dest.projy, "projy", db);
    ReadField<Ig>(dest.projz, "projz", db);
    ReadField<Ig>(dest.mapping, "mapping", db);
    ReadFieldArray<Ig>(dest.ofs, "ofs", db);
    ReadFieldArray<Ig>(dest.size, "size", db);
    ReadField<Ig>(dest.rot, "rot", db);
    ReadField<Ig>(dest.texflag, "texflag", db);
    ReadField<Ig>(dest.colormodel, "colormodel", db);
    ReadField<Ig>(dest.pmapto, "pmapto", db);
    ReadField<Ig>(dest.pmaptoneg, "pmaptoneg", db);
    ReadField<Wa>(dest.r, "r", db);
    ReadField<Wa>(dest.g, "g", db);
    ReadField<Wa>(dest.b, "b", db);
    ReadField<Wa>(dest.k, "k", db);
    // The strength of each channel goes with a bit of mapto. A missing strength reads as zero,
    // which differs from the channel being switched off in mapto.
    ReadField<Ig>(dest.colspecfac, "colspecfac", db);
    ReadField<Ig>(dest.mirrfac, "mirrfac", db);
    ReadField<Ig>(dest.alphafac, "alphafac", db);
    ReadField<Ig>(dest.difffac, "difffac", db);
    ReadField<Ig>(dest.specfac, "specfac", db);
    ReadField<Ig>(dest.emitfac, "emitfac", db);
    ReadField<Ig>(dest.hardfac, "hardfac", db);
    ReadField<Ig>(dest.norfac, "norfac", db);
    db.reader->IncPtr(size);
}

// The basic colours and the shader numbers draw a warning when missing. The mirror and surface
// settings are optional, as not every file version has them.
template <>
void Structure::Convert<Material>(Material& dest, const FileDatabase& db) const {
    ReadField<Fa>(dest.id, "id", db);
    ReadField<Wa>(dest.r, "r", db);
    ReadField<Wa>(dest.g, "g", db);
    ReadField<Wa>(dest.b, "b", db);
    ReadField<Wa>(dest.specr, "specr", db);
    ReadField<Wa>(dest.specg, "specg", db);
    ReadField<Wa>(dest.specb, "specb", db);
    ReadField<Ig>(dest.har, "har", db);
    ReadField<Wa>(dest.ambr, "ambr", db);
    ReadField<Wa>(dest.ambg, "ambg", db);
    ReadField<Wa>(dest.ambb, "ambb", db);
    ReadField<Ig>(dest.mirr, "mirr", db);
    ReadField<Ig>(dest.mirg, "mirg", db);
    ReadField<Ig>(dest.mirb, "mirb", db);
    ReadField<Wa>(dest.emit, "emit", db);
    ReadField<Wa>(dest.alpha, "alpha", db);
    ReadField<Ig>(dest.ref, "ref", db);
    ReadField<Ig>(dest.translucency, "translucency", db);
    ReadField<Ig>(dest.roughness, "roughness", db);
    ReadField<Ig>(dest.darkness, "darkness", db);
    ReadField<Ig>(dest.refrac, "refrac", db);
    ReadFieldPtr<Ig>(dest.group, "*group", db);
    ReadField<Wa>(dest.diff_shader, "diff_shader", db);
    ReadField<Wa>(dest.spec_shader, "spec_shader", db);
    // One call fills the whole fixed array of slots. The name is given without the array size, and
    // the converter of MTex runs for each slot that is in use.
    ReadFieldPtr<Ig>(dest.mtex, "*mtex", db);
    db.reader->IncPtr(size);
}

namespace {

// Ties a structure name of the file to the C++ type it becomes. The name and T must agree, since
// the compiler cannot check a string against the type.
template <typename T>
void Register(DNA& dna, const char* name) {
    ConverterPair pair;
    // Creation and filling are separate functions, so a new object can exist before its fields are
    // read. This lets records that point to each other refer to an object that is still being
    // filled.
    pair.allocate = &Structure::Allocate<T>;
    pair.convert = &Structure::ConvertEntry<T>;
    // Keyed by name, so registering the same name again replaces the earlier pair.
    dna.converters[name] = pair;
}

} // namespace

// This table is used where the target type is known only from the file, as with Object::data or
// the links of a ListBase. The order of the entries has no effect. RenderData has no entry: it is
// embedded in Scene, where the compiler already knows the type.
void DNA::RegisterConverters() {
    Register<Object>(*this, "Object");
    Register<Group>(*this, "Group");
    Register<MTex>(*this, "MTex");
    Register<TFace>(*this, "TFace");
    Register<SubsurfModifierData>(*this, "SubsurfModifierData");
    Register<MFace>(*this, "MFace");
    Register<Lamp>(*this, "Lamp");
    Register<MDeformWeight>(*this, "MDeformWeight");
    Register<PackedFile>(*this, "PackedFile");
    Register<Base>(*this, "Base");
    Register<MTFace>(*this, "MTFace");
    Register<Material>(*this, "Material");
    Register<MTexPoly>(*this, "MTexPoly");
    Register<Mesh>(*this, "Mesh");
    Register<MDeformVert>(*this, "MDeformVert");
    Register<World>(*this, "World");
    Register<MLoopCol>(*this, "MLoopCol");
    Register<MVert>(*this, "MVert");
    Register<MEdge>(*this, "MEdge");
    Register<MLoopUV>(*this, "MLoopUV");
    Register<GroupObject>(*this, "GroupObject");
    Register<ListBase>(*this, "ListBase");
    Register<MLoop>(*this, "MLoop");
    // The plain header and both concrete modifiers are registered, and these are the three types
    // that HeaderOf can recognise in a modifier list.
    Register<ModifierData>(*this, "ModifierData");
    Register<ID>(*this, "ID");
    Register<MCol>(*this, "MCol");
    Register<MPoly>(*this, "MPoly");
    Register<Scene>(*this, "Scene");
    Register<Library>(*this, "Library");
    Register<Tex>(*this, "Tex");
    Register<Camera>(*this, "Camera");
    Register<MirrorModifierData>(*this, "MirrorModifierData");
    Register<Image>(*this, "Image");
}

} // namespace Blender
} // namespace Vorlix
