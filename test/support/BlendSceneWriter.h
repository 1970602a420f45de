// Scene-level .blend fixtures: a structure dictionary laid out like the
// files Blender writes (the fields the reader asks for, in Blender's types,
// as 2.5x to 2.7x declare them; ID names of 24 characters as before 2.50 on
// request), and helpers that add objects, meshes, materials and their data
// blocks.
#pragma once

#include "BlendFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VorlixTest {

// Fills the structure dictionary on construction, then turns plain values into blocks that match
// it. Make gives a record laid out by that dictionary, helpers such as Vert, Poly and MakeObject
// fill in its fields, and Block or PointerBlock appends finished data under an address the caller
// picks. Blocks refer to one another by those addresses, so a test passes the same number to both
// sides. A record's bytes are copied when its block is added, so it has to be complete by then.
// SceneWithBases reads renderWidth, renderHeight and masterCollection, which must be set before
// the call.
class BlendSceneWriter : public BlendFileWriter {
public:
    using Record = BlendFileWriter::Record;

    /** With `collections`, the dictionary of 2.80 and later: scenes hold a master collection. */
    BlendSceneWriter(bool ptr64 = true, bool little = true, size_t idNameLength = 66, bool collections = false)
        : BlendFileWriter(ptr64, little, collections ? "280" : idNameLength < 66 ? "249" : "272") {
        // The name length moves every field behind it, here and in each structure that embeds an
        // ID by value. A length of 24 instead of 66 brings flag 42 bytes closer to the start,
        // which is why fields have to be found through the dictionary and not at fixed offsets.
        AddStruct({"ID",
                   {{"void", "*next"}, {"void", "*prev"}, {"ID", "*newid"}, {"Library", "*lib"},
                    {"char", "name[" + std::to_string(idNameLength) + "]"}, {"short", "flag"}, {"short", "tag"},
                    {"int", "us"}}});
        AddStruct({"ListBase", {{"void", "*first"}, {"void", "*last"}}});
        AddStruct({"Library",
                   {{"ID", "id"}, {"void", "*filedata"}, {"char", "name[1024]"}, {"char", "filepath[1024]"},
                    {"Library", "*parent"}}});
        AddStruct({"World", {{"ID", "id"}}});
        AddStruct({"Base", {{"Base", "*next"}, {"Base", "*prev"}, {"Object", "*object"}, {"int", "lay"}}});
        AddStruct({"RenderData", {{"int", "cfra"}, {"int", "xsch"}, {"int", "ysch"}, {"float", "xasp"}, {"float", "yasp"}}});
        // Collected in a vector first because the collections dictionary appends two more fields.
        // The old base list stays in both variants, so SceneWithBases works with either.
        std::vector<FieldDecl> scene = {{"ID", "id"},      {"Object", "*camera"}, {"World", "*world"},
                                        {"Base", "*basact"}, {"ListBase", "base"},  {"RenderData", "r"}};
        // These structures exist only in the newer dictionary, so records of them can be made only
        // by a writer constructed with collections set.
        if (collections) {
            AddStruct({"Collection", {{"ID", "id"}, {"ListBase", "gobject"}, {"ListBase", "children"}}});
            AddStruct({"CollectionObject", {{"CollectionObject", "*next"}, {"CollectionObject", "*prev"}, {"Object", "*ob"}}});
            AddStruct({"ViewLayer", {{"ViewLayer", "*next"}, {"ViewLayer", "*prev"}, {"char", "name[64]"}, {"ListBase", "object_bases"}}});
            scene.push_back({"Collection", "*master_collection"});
            scene.push_back({"ListBase", "view_layers"});
        }
        // Declared after ID, ListBase and RenderData, which it holds by value and whose sizes its
        // own layout depends on. Pointers are free of that order: Base above already points to
        // Object, which comes later.
        AddStruct({"Scene", scene});
        AddStruct({"ModifierData",
                   {{"ModifierData", "*next"}, {"ModifierData", "*prev"}, {"int", "type"}, {"int", "mode"}, {"char", "name[32]"}}});
        // The common header is the first member and is held by value, so the address of a whole
        // modifier is also the address of its header. That lets one list link modifiers of
        // different types; ModifierHead makes the record to nest here.
        AddStruct({"MirrorModifierData",
                   {{"ModifierData", "modifier"}, {"short", "axis"}, {"short", "flag"}, {"float", "tolerance"}, {"Object", "*mirror_ob"}}});
        AddStruct({"SubsurfModifierData",
                   {{"ModifierData", "modifier"}, {"short", "subdivType"}, {"short", "levels"}, {"short", "renderLevels"}, {"short", "flags"}}});
        // The pad after type completes four bytes, so the two shorts together take as much room as
        // one float of the matrix that follows.
        AddStruct({"Object",
                   {{"ID", "id"}, {"short", "type"}, {"short", "pad"}, {"float", "obmat[4][4]"}, {"float", "parentinv[4][4]"},
                    {"char", "parsubstr[32]"}, {"Object", "*parent"}, {"Object", "*track"}, {"Object", "*proxy"},
                    {"Object", "*proxy_from"}, {"Object", "*proxy_group"}, {"Group", "*dup_group"}, {"void", "*data"},
                    {"ListBase", "modifiers"}}});
        AddStruct({"Group", {{"ID", "id"}, {"int", "layer"}, {"GroupObject", "*gobject"}}});
        AddStruct({"GroupObject", {{"GroupObject", "*next"}, {"GroupObject", "*prev"}, {"Object", "*ob"}}});
        AddStruct({"Lamp", {{"ID", "id"}, {"short", "type"}, {"short", "flags"}, {"int", "mode"}, {"short", "colormodel"},
                            {"short", "totex"}, {"float", "r"}, {"float", "g"}, {"float", "b"}, {"float", "k"},
                            {"float", "energy"}, {"float", "dist"}, {"float", "spotsize"}, {"float", "spotblend"},
                            {"float", "haint"}}});
        AddStruct({"Camera", {{"ID", "id"}, {"char", "type"}, {"char", "dtx"}, {"short", "flag"}, {"float", "passepartalpha"},
                              {"float", "clipsta"}, {"float", "clipend"}, {"float", "lens"}, {"float", "ortho_scale"},
                              {"float", "drawsize"}, {"float", "sensor_x"}, {"float", "sensor_y"}, {"float", "shiftx"},
                              {"float", "shifty"}, {"char", "sensor_fit"}, {"char", "pad[7]"}}});
        AddStruct({"MVert", {{"float", "co[3]"}, {"short", "no[3]"}, {"char", "flag"}, {"char", "bweight"}, {"short", "mat_nr"}}});
        AddStruct({"MEdge", {{"int", "v1"}, {"int", "v2"}, {"char", "crease"}, {"char", "bweight"}, {"short", "flag"}}});
        AddStruct({"MFace", {{"int", "v1"}, {"int", "v2"}, {"int", "v3"}, {"int", "v4"}, {"short", "mat_nr"}, {"char", "edcode"}, {"char", "flag"}}});
        AddStruct({"Image", {{"ID", "id"}, {"char", "name[240]"}, {"PackedFile", "*packedfile"}}});
        AddStruct({"MTFace", {{"float", "uv[4][2]"}, {"Image", "*tpage"}, {"char", "flag"}, {"char", "transp"}, {"short", "mode"},
                              {"short", "tile"}, {"short", "unwrap"}}});
        AddStruct({"TFace", {{"void", "*tpage"}, {"float", "uv[4][2]"}, {"int", "col[4]"}, {"char", "flag"},
                             {"char", "transp"}, {"short", "mode"}, {"short", "tile"}, {"short", "unwrap"}}});
        AddStruct({"MCol", {{"char", "a"}, {"char", "r"}, {"char", "g"}, {"char", "b"}}});
        AddStruct({"MTexPoly", {{"Image", "*tpage"}, {"char", "flag"}, {"char", "transp"}, {"short", "mode"},
                                {"short", "tile"}, {"short", "pad"}}});
        AddStruct({"MPoly", {{"int", "loopstart"}, {"int", "totloop"}, {"short", "mat_nr"}, {"char", "flag"}, {"char", "pad"}}});
        AddStruct({"MLoop", {{"int", "v"}, {"int", "e"}}});
        AddStruct({"MLoopUV", {{"float", "uv[2]"}, {"int", "flag"}}});
        AddStruct({"MLoopCol", {{"char", "r"}, {"char", "g"}, {"char", "b"}, {"char", "a"}}});
        // Holds both ways of storing faces: mface with its per-face arrays, and mpoly with the
        // loop arrays. No helper fills a Mesh, so a test sets each count together with the pointer
        // it belongs to. The mat field points to an array of pointers, so its target is a
        // PointerBlock and not a block of Material records.
        AddStruct({"Mesh",
                   {{"ID", "id"}, {"int", "totvert"}, {"int", "totedge"}, {"int", "totface"}, {"int", "totloop"},
                    {"int", "totpoly"}, {"MFace", "*mface"}, {"MTFace", "*mtface"}, {"TFace", "*tface"}, {"MVert", "*mvert"},
                    {"MEdge", "*medge"}, {"MLoop", "*mloop"}, {"MLoopUV", "*mloopuv"}, {"MLoopCol", "*mloopcol"},
                    {"MPoly", "*mpoly"}, {"MTexPoly", "*mtpoly"}, {"void", "*dvert"}, {"MCol", "*mcol"}, {"Material", "**mat"},
                    {"short", "totcol"}, {"short", "pad"}}});
        AddStruct({"PackedFile", {{"int", "size"}, {"int", "seek"}, {"void", "*data"}}});
        AddStruct({"Tex", {{"ID", "id"}, {"short", "imaflag"}, {"short", "type"}, {"Image", "*ima"}}});
        AddStruct({"MTex", {{"short", "mapto"}, {"short", "pad"}, {"int", "blendtype"}, {"Object", "*object"}, {"Tex", "*tex"},
                            {"char", "uvname[32]"}, {"float", "r"}, {"float", "g"}, {"float", "b"}, {"float", "k"},
                            {"float", "norfac"}}});
        // The mtex field is an array of 18 pointers inside the record itself, not a pointer to an
        // array. It takes 144 bytes with 64-bit pointers and 72 with 32-bit ones.
        AddStruct({"Material",
                   {{"ID", "id"}, {"float", "r"}, {"float", "g"}, {"float", "b"}, {"float", "specr"}, {"float", "specg"},
                    {"float", "specb"}, {"float", "mirr"}, {"float", "mirg"}, {"float", "mirb"}, {"float", "ambr"},
                    {"float", "ambg"}, {"float", "ambb"}, {"float", "emit"}, {"float", "alpha"}, {"short", "har"},
                    {"short", "diff_shader"}, {"short", "spec_shader"}, {"short", "pad"}, {"MTex", "*mtex[18]"},
                    {"Group", "*group"}}});
    }

    // A block header names its structure by position in the dictionary, so the number depends on
    // the declarations made before it. With collections, for example, Scene sits three places
    // further along than without.
    uint32_t Sdna(const std::string& name) const { return static_cast<uint32_t>(StructIndex(name)); }

    // The name is stored as given, so the caller includes Blender's two-letter type code, as in
    // "SCScene" for a scene called Scene.
    Record Id(const std::string& name) const {
        Record id = Make("ID");
        id.Text("name", name);
        return id;
    }

    /** Adds one record (or several, back to back) as a block. */
    void Block(const std::string& structName, uint64_t address, const std::vector<Record>& records,
               const std::string& code = "DATA") {
        // The header gets the number of records and one structure index for all of them, so every
        // record must have been made from structName. An empty list gives a block with count 0 and
        // no data.
        std::string data;
        for (const Record& r : records) data += r.bytes;
        AddBlock(code, address, Sdna(structName), static_cast<int32_t>(records.size()), data);
    }

    /** A block of pointers (for "**mat"). */
    void PointerBlock(uint64_t address, const std::vector<uint64_t>& targets) {
        std::string data;
        for (uint64_t t : targets) PutPointer(data, t);
        // Bare pointers have no structure in the dictionary, so the index is 0. The count is the
        // number of pointers, not of bytes: two targets give count 2 over 16 bytes with 64-bit
        // pointers.
        AddBlock("DATA", address, 0, static_cast<int32_t>(targets.size()), data);
    }

    /** An object with its world matrix given by rows (translation in the last column). */
    Record MakeObject(const std::string& name, int type, uint64_t data, uint64_t parent = 0,
                  const float (&rows)[4][4] = kIdentity) const {
        Record o = Make("Object");
        o.Nested("id", Id(name));
        o.Set<int16_t>("type", static_cast<int16_t>(type));
        // Stored by columns.
        std::vector<float> m;
        // Walking columns outside and rows inside transposes the matrix. The x translation in
        // rows[0][3] is pushed at c = 3, r = 0 and so lands at index 12 of the 16 floats.
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) m.push_back(rows[r][c]);
        }
        // Fields are looked up by their declared name without the array dimensions, though a
        // pointer keeps its star, as in "*data" below.
        size_t at = o.Offset("obmat");
        for (float v : m) {
            std::string b;
            Put<float>(b, v);
            // Replaces four bytes by four, so the record keeps its length and the offsets of later
            // fields stay valid. The last of the 16 writes ends 64 bytes after the start of obmat.
            o.bytes.replace(at, 4, b);
            at += 4;
        }
        o.Ptr("*data", data);
        o.Ptr("*parent", parent);
        return o;
    }

    /** Starts the object's modifier list at the record at `first`. */
    void SetModifiers(Record& object, uint64_t first, uint64_t last = 0) const {
        Record list = Make("ListBase");
        // Without a last address the list has a single modifier, which is both its first and its
        // last. For a longer list the caller passes last and links the headers through the next
        // argument of ModifierHead.
        list.Ptr("*first", first).Ptr("*last", last ? last : first);
        object.Nested("modifiers", list);
    }

    /** A scene over a circle of bases at the addresses given, each naming its object. */
    void SceneWithBases(uint64_t sceneAddress, const std::vector<std::pair<uint64_t, uint64_t>>& baseToObject) {
        for (size_t i = 0; i < baseToObject.size(); ++i) {
            Record b = Make("Base");
            b.Ptr("*object", baseToObject[i].second);
            // Each base points to the address of the one after it; the last gets no next, which
            // ends the chain. With bases at 100 and 200, the first has next 200 and the list in
            // the scene runs from 100 to 200.
            if (i + 1 < baseToObject.size()) b.Ptr("*next", baseToObject[i + 1].first);
            Block("Base", baseToObject[i].first, {b});
        }
        Record scene = Make("Scene");
        scene.Nested("id", Id("SCScene"));
        Record list = Make("ListBase");
        // front and back need at least one element. A scene without bases keeps the list record as
        // Make returned it.
        if (!baseToObject.empty()) {
            list.Ptr("*first", baseToObject.front().first);
            list.Ptr("*last", baseToObject.back().first);
        }
        scene.Nested("base", list);
        Record render = Make("RenderData");
        render.Set<int32_t>("xsch", renderWidth).Set<int32_t>("ysch", renderHeight);
        // Equal x and y aspect means square pixels, so the picture's proportions come from the
        // width and height alone.
        render.Set<float>("xasp", 1.f).Set<float>("yasp", 1.f);
        scene.Nested("r", render);
        // The field exists only in a dictionary with collections, so the member stays 0 for
        // writers constructed without them.
        if (masterCollection) scene.Ptr("*master_collection", masterCollection);
        Block("Scene", sceneAddress, {scene}, "SC");
    }

    /** A modifier header as Blender writes a new one: on in the viewport and in renders. */
    Record ModifierHead(int type, const std::string& name, uint64_t next = 0, int mode = 3) const {
        Record h = Make("ModifierData");
        h.Set<int32_t>("type", type).Set<int32_t>("mode", mode).Text("name", name).Ptr("*next", next);
        return h;
    }

    Record Vert(float x, float y, float z) const {
        Record v = Make("MVert");
        v.Set<float>("co", {x, y, z});
        // Blender stores normals as 16-bit integers in which 32767 stands for 1.0, so every vertex
        // gets the normal +Z wherever it lies.
        v.Set<int16_t>("no", {0, 0, 32767});
        return v;
    }
    Record Face(int a, int b, int c, int d, int mat) const {
        Record f = Make("MFace");
        // In Blender's old face format a fourth index of 0 marks a triangle, so Face(0, 1, 2, 0,
        // 0) has three corners. A quad that uses vertex 0 has to name it in one of the first three
        // places.
        f.Set<int32_t>("v1", a).Set<int32_t>("v2", b).Set<int32_t>("v3", c).Set<int32_t>("v4", d);
        f.Set<int16_t>("mat_nr", static_cast<int16_t>(mat));
        return f;
    }
    Record Poly(int start, int count, int mat = 0) const {
        Record p = Make("MPoly");
        // A polygon is a run of consecutive loops: start 4 and count 3 take loops 4, 5 and 6, and
        // each of those names a vertex.
        p.Set<int32_t>("loopstart", start).Set<int32_t>("totloop", count).Set<int16_t>("mat_nr", static_cast<int16_t>(mat));
        return p;
    }
    Record Loop(int v) const {
        Record l = Make("MLoop");
        // Sets just the vertex; the edge index e is left as Make returned it.
        l.Set<int32_t>("v", v);
        return l;
    }

    // The render size SceneWithBases writes, Blender's default.
    int renderWidth = 1920, renderHeight = 1080;
    // The scene's master collection, in a dictionary with collections.
    uint64_t masterCollection = 0;

    // MakeObject binds a reference to this array as its default argument. Static constexpr members
    // are implicitly inline from C++17 on, so the header needs no separate definition.
    static constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

} // namespace VorlixTest
