// The frame every registered reader shares: its description, the extensions
// it claims, detection by content and a file that does not open.
#include <vorlix/BaseImporter.h>
#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::MapIOSystem;

// Runs the same checks over the registered readers, so a newly registered one is covered without a
// change here. The helper splits a description's extension list at white space and takes a null
// list as empty; the first two tests build their file names from it. The files come from an
// in-memory file system, left empty where only the name may count or the file must be absent. The
// last test fills it with short contents under an extension that says nothing.
std::vector<std::string> Extensions(const vxImporterDesc* desc) {
    std::vector<std::string> out;
    std::istringstream in(desc->mFileExtensions ? desc->mFileExtensions : "");
    for (std::string ext; in >> ext;) out.push_back(ext);
    return out;
}

TEST(ReaderFrame, EveryReaderClaimsItsOwnExtensionsAndRefusesOthers) {
    Importer importer;
    // Without any reader the loop would pass and check nothing.
    ASSERT_GT(importer.GetImporterCount(), 0u);
    // Nothing is ever put in here, so with the content check off the answers below have to come
    // from the name alone.
    MapIOSystem io;
    for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const BaseImporter* reader = importer.GetImporter(i);
        const vxImporterDesc* desc = reader->GetInfo();
        ASSERT_NE(nullptr, desc);
        SCOPED_TRACE(desc->mName);
        EXPECT_NE(std::string(), desc->mName);
        const std::vector<std::string> extensions = Extensions(desc);
        ASSERT_FALSE(extensions.empty());
        for (const std::string& ext : extensions) {
            // This asks the importer as a whole and stands before the skip below, so the shared
            // extensions are checked too.
            EXPECT_TRUE(importer.IsExtensionSupported(("." + ext).c_str())) << ext;
            // Extensions several formats share are decided by the file's content.
            if (ext == "mdl" || ext == "xml") continue;
            // Lower and upper case, and below a directory with a dot.
            EXPECT_TRUE(reader->CanRead("model." + ext, &io, false)) << ext;
            std::string upper = ext;
            // Only a to z are shifted, so "3ds" becomes "3DS" with its digit kept.
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            EXPECT_TRUE(reader->CanRead("dir.v2/model." + upper, &io, false)) << upper;
        }
        EXPECT_FALSE(reader->CanRead("model.notamodel", &io, false));
    }
}

TEST(ReaderFrame, MissingFileGivesAnErrorAndNoScene) {
    Importer importer;
    for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
        BaseImporter* reader = importer.GetImporter(i);
        const std::vector<std::string> extensions = Extensions(reader->GetInfo());
        // The call to front() below needs at least one entry.
        ASSERT_FALSE(extensions.empty());
        SCOPED_TRACE(reader->GetInfo()->mName);
        MapIOSystem io;
        // The pointer owns whatever comes back, so a scene returned by mistake is still freed
        // after the failed check.
        std::unique_ptr<vxScene> scene(reader->ReadFile(&importer, "absent." + extensions.front(), &io));
        EXPECT_EQ(nullptr, scene);
        // The text is asked of the reader, since the importer's own ReadFile is not involved.
        EXPECT_FALSE(reader->GetErrorString().empty());
    }
}

TEST(ReaderFrame, ContentDecidesForAFileWithAnUnknownExtension) {
    struct Case {
        const char* content;
        const char* reader; // the extension of the reader that must take it
    } cases[] = {
        {"ply\nformat ascii 1.0\nend_header\n", "ply"},
        {"solid cube\nendsolid\n", "stl"},
        {"OFF\n0 0 0\n", "off"},
        {"quick3Do", "q3o"},
        {"terragen", "ter"},
        {"MS3D000000", "ms3d"},
        {"nendo", "ndo"},
        {"ISO-10303-21;\nHEADER;\n", "ifc"},
        {"# made by hand\nmtllib x.mtl\n", "obj"},
        {"<mesh xmlns=\"http://irrlicht.sourceforge.net/IRRMESH_09_2007\">", "irrmesh"},
        {"<?xml version=\"1.0\"?><irr_scene>", "irr"},
        {"<WORLD><OBJECT>", "xgl"},
    };
    Importer importer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        // A new file system per case keeps one case's content from reaching the next.
        MapIOSystem io;
        io.files["model.dat"] = c.content;
        const BaseImporter* owner = importer.GetImporter(c.reader);
        ASSERT_NE(nullptr, owner);
        EXPECT_TRUE(owner->CanRead("model.dat", &io, true));
        // The same file is refused once the content is not looked at, which proves that the
        // acceptance above did not come from the name.
        EXPECT_FALSE(owner->CanRead("model.dat", &io, false));
        // A reader that accepts anything when asked to look inside would fail here.
        io.files["plain.dat"] = "12345\n";
        EXPECT_FALSE(owner->CanRead("plain.dat", &io, true));
    }
}

} // namespace
