// Every stream a reader opens through the importer's file system goes back
// through IOSystem::Close, whatever the reader does with it (reads it whole,
// hands it to a binary reader, opens side files).
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/cimport.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "core/MemoryIOSystem.h"
#include "formats/3ds/3DSTestWriter.h"
#include "formats/ac3d/ACTestUtil.h"
#include "formats/ase/ASETestUtil.h"
#include "formats/b3d/B3DTestWriter.h"
#include "formats/cob/COBTestWriter.h"
#include "formats/collada/ColladaTestDocs.h"
#include "formats/dxf/DXFTestUtil.h"
#include "formats/fbx/FbxTestScene.h"
#include "formats/hmp/HMPTestWriter.h"
#include "formats/irr/IrrTestFiles.h"
#include "formats/lwo/LWOTestHelpers.h"
#include "formats/md2/MD2TestWriter.h"
#include "formats/md3/MD3TestWriter.h"
#include "formats/mdc/MDCTestWriter.h"
#include "formats/mdl/MDLTestWriter.h"
#include "formats/ms3d/MS3DTestWriter.h"
#include "support/BinaryWriter.h"
#include "support/BlendSceneWriter.h"
#include "support/LWOWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

/** What a CountingIOSystem saw; outlives the system, which the importer deletes. */
struct StreamLedger {
    int opened = 0;
    int closed = 0;
    int closedForeign = 0;      // Close of a stream this system did not hand out
    int deletedUnclosed = 0;    // a stream destroyed without Close
    // Streams handed out and neither closed nor destroyed yet, identified by address.
    std::set<const IOStream*> open;
};

/** In-memory files; counts Open and Close, and its streams report being destroyed without Close. */
class CountingIOSystem : public IOSystem {
public:
    CountingIOSystem(std::map<std::string, std::string> files, StreamLedger& ledger)
        : mFiles(std::move(files)), mLedger(ledger) {}

    // Paths are compared character by character, with no normalising of separators or dots. A side
    // file is found only if its key is spelled just as the reader asks for it.
    bool Exists(const char* path) const override { return mFiles.count(path) != 0; }
    char getOsSeparator() const override { return '/'; }

    // A missing file gives null and leaves the counters alone, so a reader may probe for optional
    // files without upsetting the balance.
    IOStream* Open(const char* path, const char* /*mode*/) override {
        const auto it = mFiles.find(path);
        if (it == mFiles.end()) return nullptr;
        IOStream* stream = new CountedStream(it->second, mLedger);
        mLedger.open.insert(stream);
        ++mLedger.opened;
        return stream;
    }

    void Close(IOStream* stream) override {
        if (!stream) return;
        // Erasing compares only the address and never touches the stream, so a pointer that is not
        // in the set, such as one closed before, is counted without being read or deleted.
        if (!mLedger.open.erase(stream)) {
            ++mLedger.closedForeign;
            return;
        }
        ++mLedger.closed;
        // Must be set before the delete, or the destructor would count this stream as destroyed
        // without Close.
        static_cast<CountedStream*>(stream)->closing = true;
        delete stream;
    }

private:
    class CountedStream : public MemoryIOStream {
    public:
        CountedStream(const std::string& data, StreamLedger& ledger)
            : MemoryIOStream(Copy(data), data.size(), true), ledger(ledger) {}
        // On the way through Close the address has already left the set. A stream destroyed
        // directly has to remove itself, otherwise a later stream allocated at the same address
        // would be confused with it.
        ~CountedStream() override {
            if (!closing) {
                ++ledger.deletedUnclosed;
                ledger.open.erase(this);
            }
        }
        bool closing = false;

    private:
        // Exact size, so reads past the end show under ASan.
        static const uint8_t* Copy(const std::string& data) {
            // Copy is static, so it can run while the base class argument is still being made.
            // Each stream thus reads its own bytes, independent of the map.
            uint8_t* copy = new uint8_t[data.size() + 1];
            std::memcpy(copy, data.data(), data.size());
            return copy;
        }
        StreamLedger& ledger;
    };

    std::map<std::string, std::string> mFiles;
    StreamLedger& mLedger;
};

// The name in file has to be a key of files, or the import finds nothing to open; Cases() sees to
// that.
struct StreamCase {
    const char* reader;
    std::string file;                          // the one imported
    std::map<std::string, std::string> files;  // it and what it refers to
};

// Compresses the text into a zlib stream. compressBound gives the largest size the result can
// have, so the buffer is big enough. compress2 takes size as the capacity and sets it to the
// length written.
std::string Zgl(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 9);
    // Cuts off the unused end of the buffer, which would otherwise follow the stream as zero
    // bytes.
    out.resize(size);
    return out;
}

// Builds a .blend file whose blocks refer to each other by made-up addresses: the base leads to
// the object at 0x2000, the object to the mesh at 0x3000, and the mesh to its vertices at 0x3100
// and faces at 0x3200. An address changed in one place must be changed where it is referred to.
std::string BlendTriangle() {
    VorlixTest::BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBTri", 1, 0x3000)});
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("METri"));
    // These totals must agree with the three vertices and one face written in the blocks below.
    mesh.Set<int32_t>("totvert", 3).Set<int32_t>("totface", 1);
    mesh.Ptr("*mvert", 0x3100).Ptr("*mface", 0x3200);
    w.Block("Mesh", 0x3000, {mesh}, "ME");
    w.Block("MVert", 0x3100, {w.Vert(0, 0, 0), w.Vert(1, 0, 0), w.Vert(0, 1, 0)});
    w.Block("MFace", 0x3200, {w.Face(0, 1, 2, 0, 0)});
    return w.Build();
}

// Serves two cases, as plain text for xgl and compressed for zgl.
const char kXgl[] =
    "<WORLD>\n<MAT ID=\"1\"><DIFF>0.8,0.2,0.2</DIFF></MAT>\n<MESH ID=\"1\"><P ID=\"0\">0,0,0</P><P ID=\"1\">1,0,0</P><P ID=\"2\">0,1,0</P>"
    "<F><MATREF>1</MATREF><FV1><PREF>0</PREF></FV1><FV2><PREF>1</PREF></FV2><FV3><PREF>2</PREF></FV3></F></MESH>\n"
    "<OBJECT><MESHREF>1</MESHREF></OBJECT>\n</WORLD>\n";

// The counts in the attributes match the elements: three vertices and one face. The submesh has no
// vertices of its own and uses the shared ones.
const char kOgreXml[] =
    "<?xml version=\"1.0\"?>\n<mesh><sharedgeometry vertexcount=\"3\"><vertexbuffer positions=\"true\">"
    "<vertex><position x=\"0\" y=\"0\" z=\"0\"/></vertex>"
    "<vertex><position x=\"1\" y=\"0\" z=\"0\"/></vertex>"
    "<vertex><position x=\"0\" y=\"1\" z=\"0\"/></vertex>"
    "</vertexbuffer></sharedgeometry><submeshes><submesh material=\"m\" usesharedvertices=\"true\">"
    "<faces count=\"1\"><face v1=\"0\" v2=\"1\" v3=\"2\"/></faces></submesh></submeshes></mesh>\n";

// One small model for each reader, with the side files it refers to. A reader missing from this
// list is not covered by the test.
std::vector<StreamCase> Cases() {
    std::vector<StreamCase> cases;
    auto add = [&cases](const char* reader, const std::string& name, const std::string& data,
                        std::map<std::string, std::string> side = {}) {
        // The imported file joins its side files in one map, so the file system serves both alike.
        side[name] = data;
        cases.push_back({reader, name, std::move(side)});
    };

    add("obj", "box.obj",
        "# exported\nmtllib box.mtl\no Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\nf 1 2 3\n",
        {{"box.mtl", "newmtl Red\nKa 0 0 0\nKd 1 0 0\nillum 1\n"}});
    add("ply", "tri.ply",
        "ply\nformat ascii 1.0\ncomment written by hand\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
        "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    add("stl", "tri.stl",
        "solid tri\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
        "  endloop\n endfacet\nendsolid tri\n");
    add("off", "tri.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    add("ac3d", "quad.ac", std::string(ACTest::Header()) + "OBJECT world\nkids 1\n" + ACTest::Quad());
    add("ase", "tri.ase", ASETest::Header() + ASETest::GeomObject("Tri", ASETest::Triangle()));
    add("bvh", "walk.bvh",
        "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation "
        "Yrotation\n  End Site\n  {\n    OFFSET 0 1 0\n  }\n}\nMOTION\nFrames: 1\nFrame Time: 0.04\n0 0 0 0 0 0\n");
    add("collada", "scene.dae", ColladaTest::FullDocument());
    add("xgl", "tri.xgl", kXgl);
    add("zgl", "tri.zgl", Zgl(kXgl));
    add("csm", "walk.csm",
        "$Filename C:\\capture\\walk.csm\n$Date 1/1/2000\n$Time 12:00\n$Actor 1\n$Order\nA\n$Points\n"
        "1 0 0 0\n2 1 1 1\n");
    add("raw", "tri.raw", "Tri\n0 0 0 1 0 0 0 1 0\n");
    add("nff", "scene.nff", "v\nfrom 0 0 5\nat 0 0 0\nup 0 1 0\nangle 45\nhither 1\nresolution 64 64\n"
                            "f 1 0 0 0 0 0 0 0\np 3\n0 0 0\n1 0 0\n0 1 0\n");
    // The mtable line gives the name "colors" without folder or extension, while the key of the
    // side file has both.
    add("nff sense8", "dir/model.nff", "nff\nversion 2.0\nobj\nmtable colors\n3\n0 0 0\n1 0 0\n0 1 0\n1\n3 0 1 2 matid 0\n",
        {{"dir/colors.mat", "version 1.0\nmatdef red\ndiffuse 1 0 0\n"}});
    add("dxf", "tri.dxf", DXFTest::Entities(DXFTest::Dxf().triangle("0")));
    // The scene names tri.irrmesh, so a second file is opened during the import; the next case
    // imports the same mesh directly.
    add("irr", "scene.irr",
        IrrTest::SceneFile(IrrTest::SceneNode("mesh", IrrTest::Prop("string", "Name", "tri") +
                                                          IrrTest::Prop("string", "Mesh", "tri.irrmesh"))),
        {{"tri.irrmesh", IrrTest::TwoBufferMesh()}});
    add("irrmesh", "two.irrmesh", IrrTest::TwoBufferMesh());
    add("ogre xml", "m.mesh.xml", kOgreXml);
    add("hmp", "land.hmp", HMPTest::Terrain::Grid3x2().bytes());
    {
        // A skin of palette indices: the palette comes from colormap.lmp beside the model.
        MDLTest::Quake1 m = MDLTest::Quake1::Triangle();
        m.numSkins = 1;
        m.skins = MDLTest::Skin(0, std::string(32, '\x02'));
        // 768 bytes are 256 palette entries of three bytes each, so the index 2 used by the skin
        // falls within it.
        add("mdl", "tri.mdl", m.bytes(), {{"colormap.lmp", std::string(768, '\x10')}});
    }
    add("md2", "tri.md2", MD2Test::Model::Triangle1().bytes());
    {
        // With the skin file and the shader script the reader looks for beside the model.
        const std::string folder = "models/players/test/";
        // The script's key mixes both kinds of slash and keeps its ".." parts, since the lookup
        // does not resolve paths. It has to match the string the reader puts together.
        add("md3", folder + "model.md3",
            MD3Test::Model::Single(MD3Test::Surface::Triangle("body", "models/players/test/skin.tga")).bytes(),
            {{folder + "model_default.skin", "tag_torso,\nbody,models/players/test/red.tga\n"},
             {folder + "..\\..\\..\\scripts\\test.shader",
              "models/players/test/skin\n{\n  cull none\n  {\n    map models/players/test/skin.tga\n  }\n}\n"}});
    }
    {
        MDCTest::Model m;
        m.surfaces = {MDCTest::Surface::Triangle("body")};
        add("mdc", "tri.mdc", m.bytes());
    }
    add("b3d", "tri.b3d", B3DTest::File({B3DTest::Node("tri").add(B3DTest::Triangle())}));
    add("ms3d", "tri.ms3d", MS3DTest::Write(MS3DTest::Model()));
    add("cob", "cube.cob", COBTest::ToText(COBTest::CubeScene()));
    {
        VorlixTest::ChunkWriter w;
        w.BeginEditor().SimpleObject("Tri", {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)},
                                     {{0, 1, 2}});
        add("3ds", "tri.3ds", w.Finish());
    }
    add("lwo", "square.lwo", VorlixTest::Iff::Form("LWO2", LwoTest::SquareChunks()));
    // The object path in the scene text is the key of the side file, which holds the same object
    // as the lwo case.
    add("lws", "scene.lws",
        "LWSC\n3\n\nFirstFrame 1\nLastFrame 1\nFramesPerSecond 25\n\nLoadObjectLayer 1 Objects/square.lwo\n"
        "ShowObject 8 2\n",
        {{"Objects/square.lwo", VorlixTest::Iff::Form("LWO2", LwoTest::SquareChunks())}});
    add("blend", "tri.blend", BlendTriangle());
    {
        // The chunks are written by hand. Each 16-bit point count is followed by two zero bytes,
        // which bring the chunk to a multiple of four.
        std::string ter = "TERRAGENTERRAIN ";
        ter += "XPTS";
        VorlixTest::PutU16(ter, 2);
        ter += std::string(2, '\0') + "YPTS";
        VorlixTest::PutU16(ter, 2);
        ter += std::string(2, '\0') + "ALTW";
        // Two leading values, then 2 x 2 = 4 heights: 0, 10, 20 and 30.
        for (uint16_t v : {1, 0, 0, 10, 20, 30}) VorlixTest::PutU16(ter, v);
        ter += "EOF ";
        add("terragen", "land.ter", ter);
    }
    {
        // The data file, the animation file (one frame of three packed vertices) and the script.
        std::string data, anim;
        // One triangle and three vertices; the indices below and the animation frame must agree
        // with these counts.
        VorlixTest::PutU16(data, 1);
        VorlixTest::PutU16(data, 3);
        data.append(44, '\0');
        for (uint16_t v : {0, 1, 2}) VorlixTest::PutU16(data, v);
        // The lengths are given because a plain literal would end at its first zero byte. With the
        // six bytes of indices before it, the triangle takes 6 + 2 + 6 + 2 = 16 bytes.
        data += std::string("\x01\0", 2) + std::string(6, '\0') + std::string("\0\0", 2);
        VorlixTest::PutU16(anim, 1);
        // The size of one frame in bytes: three vertices of four bytes each.
        VorlixTest::PutU16(anim, 12);
        // A vertex is packed into 32 bits with x in the lowest 11 and y in the next 11. The three
        // are (0,0,0), (10,0,0) and (0,10,0), a triangle with an area.
        for (uint32_t v : {0u, 10u, 10u << 11}) VorlixTest::PutU32(anim, v);
        // Only the data file is named in the import. The other two share its stem "m", from which
        // the reader has to work out their names.
        add("unreal", "models/m_d.3d", data,
            {{"models/m_a.3d", anim},
             {"models/m.uc", "class Model extends Actor;\r\n"
                             "#exec MESHMAP SCALE MESHMAP=Model X=0.1 Y=0.1 Z=0.2\r\n"}});
    }
    {
        using namespace FbxTest;
        SceneSpec spec;
        spec.objects = {Obj("Model", 1, "Box", "Mesh", {Node("Version", {Value::I(232)})}), QuadMesh(5)};
        // Links go from child to parent by id: model 1 hangs on the root, 0, and mesh 5 on model
        // 1.
        spec.connections = {Link(1, 0), Link(5, 1)};
        add("fbx", "box.fbx", SceneFile(spec, true));
    }
    add("x", "tri.x",
        "xof 0303txt 0032\nFrame Root {\n Mesh Tri {\n  3;\n  0.0;0.0;0.0;,\n  1.0;0.0;0.0;,\n  0.0;1.0;0.0;;\n"
        "  1;\n  3;0,1,2;;\n }\n}\n");
    return cases;
}

TEST(StreamClose, EveryReaderClosesWhatItOpens) {
    for (const StreamCase& c : Cases()) {
        SCOPED_TRACE(c.reader);
        // Declared outside the block of the importer, so it can still be read after the importer
        // has deleted the file system.
        StreamLedger ledger;
        {
            Importer importer;
            importer.SetIOHandler(new CountingIOSystem(c.files, ledger));
            const vxScene* scene = importer.ReadFile(c.file, vxProcess_ValidateDataStructure);
            // Not an ASSERT, so that the stream counts are still checked when an import fails, and
            // the remaining readers still run.
            EXPECT_NE(nullptr, scene) << importer.GetErrorString();
            // Without this a reader that opened nothing would pass, as 0 equals 0.
            EXPECT_LT(0, ledger.opened);
            // Checked while the importer is alive, so streams held until its destruction are
            // noticed.
            EXPECT_EQ(ledger.opened, ledger.closed);
            // The counters from here on tell how a mismatch came about: a stream deleted directly,
            // one that was not ours, or one still open.
            EXPECT_EQ(0, ledger.deletedUnclosed);
            EXPECT_EQ(0, ledger.closedForeign);
            EXPECT_TRUE(ledger.open.empty());
        }
        // Nothing closed late, when the importer and its file system go.
        EXPECT_EQ(ledger.opened, ledger.closed);
    }
}

// The C interface: the caller's close callback runs once for every file it opened.
struct CFiles {
    // Must stay the first member: the callbacks receive a pointer to it and cast that to CFiles.
    vxFileIO io;
    std::map<std::string, std::string> files;
    int opened = 0;
    int closed = 0;
    std::set<vxFile*> open;
};

struct CFile {
    // First for the same reason as io in CFiles: the callbacks cast the vxFile pointer back to
    // CFile.
    vxFile base;
    // Points into the map of CFiles, whose entries must not be removed while the file is open.
    const std::string* data;
    // Never beyond the size of the data, which CRead relies on for its subtraction.
    size_t pos;
};

// Works like fread: it copies whole elements only and returns their number, not the bytes. With 10
// bytes left, size 4 and count 5, it copies 8 bytes, returns 2 and leaves 2 bytes unread.
size_t CRead(vxFile* f, char* buffer, size_t size, size_t count) {
    CFile* file = reinterpret_cast<CFile*>(f);
    // Keeps the division below from dividing by zero.
    if (!size) return 0;
    const size_t n = std::min(count, (file->data->size() - file->pos) / size);
    std::memcpy(buffer, file->data->data() + file->pos, n * size);
    file->pos += n * size;
    return n;
}
size_t CTell(vxFile* f) { return reinterpret_cast<CFile*>(f)->pos; }
size_t CSize(vxFile* f) { return reinterpret_cast<CFile*>(f)->data->size(); }
vxReturn CSeek(vxFile* f, size_t offset, vxOrigin origin) {
    CFile* file = reinterpret_cast<CFile*>(f);
    const size_t size = file->data->size();
    size_t target = offset;
    if (origin == vxOrigin_CUR) target = file->pos + offset;
    // The offset counts back from the end: with size 100, an offset of 10 gives 90. An offset
    // above the size wraps round to a huge value, which the check below refuses.
    if (origin == vxOrigin_END) target = size - offset;
    // The end itself is a valid position. On failure the old position is kept.
    if (target > size) return vxReturn_FAILURE;
    file->pos = target;
    return vxReturn_SUCCESS;
}

vxFile* COpen(vxFileIO* io, const char* path, const char*) {
    CFiles* fs = reinterpret_cast<CFiles*>(io);
    const auto it = fs->files.find(path);
    if (it == fs->files.end()) return nullptr;
    // The callbacks go to the members of vxFile by position, so their order matters; two slots
    // have no function here and stay null.
    CFile* file = new CFile{{CRead, nullptr, CTell, CSize, CSeek, nullptr}, &it->second, 0};
    fs->open.insert(&file->base);
    ++fs->opened;
    return &file->base;
}

void CClose(vxFileIO* io, vxFile* f) {
    CFiles* fs = reinterpret_cast<CFiles*>(io);
    // A failed ASSERT returns from this function at once, so a file not in the set is neither
    // counted nor deleted a second time.
    ASSERT_EQ(1u, fs->open.erase(f)) << "a file closed twice or never opened";
    ++fs->closed;
    delete reinterpret_cast<CFile*>(f);
}

TEST(StreamClose, CInterfaceCallsCloseOncePerOpen) {
    CFiles fs;
    fs.io.OpenProc = COpen;
    fs.io.CloseProc = CClose;
    fs.files["box.obj"] = "mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\nf 1 2 3\n";
    fs.files["box.mtl"] = "newmtl Red\nKd 1 0 0\n";
    // The flags are 0, so no post-processing is requested. The material library is opened through
    // the same callbacks.
    const vxScene* scene = vxImportFileEx("box.obj", 0, &fs.io);
    ASSERT_NE(nullptr, scene) << vxGetErrorString();
    vxReleaseImport(scene);
    EXPECT_LT(0, fs.opened);
    EXPECT_EQ(fs.opened, fs.closed);
    // Does nothing when all files were closed. After a mismatch it frees those left open, so the
    // failure is not followed by a leak report.
    for (vxFile* f : fs.open) delete reinterpret_cast<CFile*>(f);
}

} // namespace
