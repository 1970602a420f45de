// A small IFC file cut short at every byte and with single bytes flipped:
// reading it and building every entity ends in objects or an error text.
#include "IfcSchemaTestUtil.h"

#include "support/RobustnessLoops.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlix;
using namespace VorlixTest;

namespace {

// Small, yet it mixes forward references (#20 names #21), absent targets (#2, #3), nested lists,
// '*' and '$', a typed value and a string with a doubled quote and an escaped character.
const char* const kWallFile =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_SCHEMA(('IFC2X3'));\n"
    "ENDSEC;\n"
    "DATA;\n"
    "#1=IFCOWNERHISTORY(#2,#3,$,.ADDED.,$,$,$,0);\n"
    "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#11=IFCDIRECTION((0.,0.,1.));\n"
    "#12=IFCAXIS2PLACEMENT3D(#10,#11,$);\n"
    "#13=IFCLOCALPLACEMENT($,#12);\n"
    "#20=IFCRECTANGLEPROFILEDEF(.AREA.,'wall',#21,4.,0.25);\n"
    "#21=IFCAXIS2PLACEMENT2D(#22,$);\n"
    "#22=IFCCARTESIANPOINT((2.,0.125));\n"
    "#23=IFCEXTRUDEDAREASOLID(#20,#12,#11,3.);\n"
    "#24=IFCSHAPEREPRESENTATION(#25,'Body','SweptSolid',(#23));\n"
    "#25=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#12,$);\n"
    "#26=IFCPRODUCTDEFINITIONSHAPE($,$,(#24));\n"
    "#30=IFCWALLSTANDARDCASE('1hqIFTRjfV6AWq_bMtnZwI',#1,'Wall','It''s \\X2\\00E9\\X0\\',$,#13,#26,$);\n"
    "#31=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#32=IFCSITE('g',#1,$,$,$,#13,$,$,.ELEMENT.,(52,31,12),$,0.,$,$);\n"
    "#33=IFCPROPERTYSINGLEVALUE('Height',$,IFCLENGTHMEASURE(3.),$);\n"
    "#34=IFCPROPERTYSET('p',#1,$,$,(#33));\n"
    "ENDSEC;\n"
    "END-ISO-10303-21;\n";

/** Reads the text and builds every entity; `scene` is set when all of them built. */
struct BuildAll {
    // Serves as a success mark: it points to this object itself and stays null after an error.
    const void* scene = nullptr;
    std::string error;

    explicit BuildAll(const std::string& text) {
        // Shared by all runs and filled once, since the loops below construct this type for a
        // great many texts.
        static STEP::EXPRESS::ConversionSchema schema;
        if (schema.GetConverters().empty()) IFC::GetSchema(schema);
        try {
            std::shared_ptr<IOStream> stream(
                new MemoryIOStream(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            std::unique_ptr<STEP::DB> db = STEP::ReadFileHeader(stream);
            STEP::ReadFile(*db, schema, nullptr, 0, nullptr, 0);
            // The first dereference reaches the lazy record, the second builds its object. Without
            // this step only the reading would be exercised, as records are built on demand.
            for (const auto& record : db->ObjectsById()) (void)**record.second;
        } catch (const std::exception& e) {
            error = e.what();
            // An empty error means success to the test below, so a failure without text gets one.
            if (error.empty()) error = "(an error without text)";
            return;
        }
        scene = this;
    }
};

} // namespace

// Shows that the unchanged text builds completely, so that the damaged variants start from a good
// file.
TEST(IfcSchemaRobustness, TheWholeFileBuilds) {
    const BuildAll all(kWallFile);
    EXPECT_EQ(all.error, "");
}

// A variant may either build or fail with an error. BuildAll catches only std::exception, so
// anything else thrown escapes it.
TEST(IfcSchemaRobustness, EveryPrefixAndFlippedByteEndsCleanly) {
    ExpectEveryPrefixEndsCleanly<BuildAll>(kWallFile);
    ExpectFlippedBytesEndCleanly<BuildAll>(kWallFile);
}
