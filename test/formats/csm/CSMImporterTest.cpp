// CharacterStudio motion reader: recognition, the sections, dropouts, the
// scene it builds and the files it refuses.
#include "formats/csm/CSMImporter.h"

#include "support/ImportHelpers.h"
#include "support/HostileFiles.h"
#include "support/Robustness.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::BrokenFile;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

/** An import through an importer that knows the reader, validated.
 *  noSkeletonMesh >= 0 sets "IMPORT_NO_SKELETON_MESHES" first. */
struct Import : VorlixTest::MemoryImport<CSMImporter> {
    // A refused file leaves scene null and puts the reason in error, so the tests assert on scene
    // and print error before they look at anything else. With the default of -1 the mesh key is
    // not set, and the struct can be built from the text alone.
    explicit Import(const std::string& data, int noSkeletonMesh = -1)
        : MemoryImport(data, "csm", vxProcess_ValidateDataStructure,
                       VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_NO_SKELETON_MESHES, noSkeletonMesh}})) {}
    // Neither the scene nor the number of animations is checked here. Call it after asserting that
    // scene is not null, otherwise the access goes through a null pointer.
    const vxAnimation* anim() const { return scene->mAnimations[0]; }
};

// A marker file with the header lines that are not keywords of the reader.
std::string MarkerFile(const std::string& order, const std::string& points, const std::string& range = "") {
    // The range text is inserted as it stands, so it must end its own lines, while the order text
    // gets its line end here. Nothing is added after points: MarkerFile("A", "1") stops right
    // behind the digit, and the cut-off cases in BrokenFiles depend on that.
    return "$Filename C:\\capture\\walk.csm\n$Date 1/1/2000\n$Time 12:00\n$Actor 1\n" + range + "$Order\n" + order +
           "\n$Points\n" + points;
}

// Covers the ways a file is recognised. The extension is enough in any case, even with no file
// system given. A name without an extension has its content searched although the last argument is
// false. A foreign extension such as txt has its content searched when that argument is true.
TEST(CSMImporter, DescriptionAndRecognition) {
    CSMImporter reader;
    EXPECT_STREQ("CharacterStudio Motion Importer (MoCap)", reader.GetInfo()->mName);
    EXPECT_STREQ("csm", reader.GetInfo()->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportTextFlavour), reader.GetInfo()->mFlags);

    VorlixTest::MapIOSystem io;
    io.files["capture"] = "$FILENAME walk\n";
    io.files["capture.txt"] = "\n $filename x\n";
    // Holds a keyword the reader understands, but not $Filename, and is therefore not recognised.
    io.files["other"] = "$Order\nA\n";
    EXPECT_TRUE(reader.CanRead("walk.CSM", nullptr, false));
    EXPECT_TRUE(reader.CanRead("capture", &io, false));
    EXPECT_FALSE(reader.CanRead("capture.txt", &io, false));
    EXPECT_TRUE(reader.CanRead("capture.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("other", &io, true));
}

TEST(CSMImporter, MarkersFramesAndRate) {
    std::string points;
    // Frame 42 becomes the line "42 42 0 0  0 42 0  1 2 42": the first marker moves along x, the
    // second along y, and the third along z from a fixed x and y. A mix-up of markers or axes
    // therefore shows up in the values.
    for (int f = 1; f <= 100; ++f) {
        const std::string v = std::to_string(f);
        points += v + " " + v + " 0 0  0 " + v + " 0  1 2 " + v + "\n";
    }
    Import imp("$FirstFrame 1\n$LastFrame 100\n$Rate 60\n$Order\nLFHD RFHD LBHD\n$Points\n" + points);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("$CSM_DummyRoot", root->mName.data);
    EXPECT_TRUE(root->mTransformation.IsIdentity());
    ASSERT_EQ(3u, root->mNumChildren);
    const char* names[] = {"LFHD", "RFHD", "LBHD"};
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_STREQ(names[i], root->mChildren[i]->mName.data);
        EXPECT_EQ(root, root->mChildren[i]->mParent);
    }
    // Placed at the first sample.
    EXPECT_FLOAT_EQ(1.f, root->mChildren[0]->mTransformation.a4);
    // Column 4 of the matrix holds the translation, in a4, b4 and c4. The third marker starts at
    // (1, 2, 1), hence 2 in b4 and 1 in c4.
    EXPECT_FLOAT_EQ(1.f, root->mChildren[1]->mTransformation.b4);
    EXPECT_FLOAT_EQ(2.f, root->mChildren[2]->mTransformation.b4);
    EXPECT_FLOAT_EQ(1.f, root->mChildren[2]->mTransformation.c4);

    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.anim();
    EXPECT_STREQ("$CSM_MasterAnim", anim->mName.data);
    EXPECT_DOUBLE_EQ(60.0, anim->mTicksPerSecond);
    // The duration is the last frame number, 100, and not the 99 steps between first and last key,
    // because key times are the frame numbers themselves and start at 1.
    EXPECT_DOUBLE_EQ(100.0, anim->mDuration);
    ASSERT_EQ(3u, anim->mNumChannels);
    for (unsigned int i = 0; i < 3; ++i) {
        const vxNodeAnim* channel = anim->mChannels[i];
        EXPECT_STREQ(names[i], channel->mNodeName.data);
        ASSERT_EQ(100u, channel->mNumPositionKeys);
        EXPECT_DOUBLE_EQ(1.0, channel->mPositionKeys[0].mTime);
        EXPECT_DOUBLE_EQ(100.0, channel->mPositionKeys[99].mTime);
    }
    // Key 41 belongs to frame 42, as the frames count from 1 and the keys from 0.
    ExpectVector(anim->mChannels[1]->mPositionKeys[41].mValue, 0.f, 42.f, 0.f);

    // The flag is expected although a mesh was built for the markers; SkeletonMeshCanBeTurnedOff
    // expects it without that mesh as well.
    EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    // The marker mesh and its material.
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_EQ("SkeletonMaterial", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
}

// Pins down what the reader itself delivers: position keys and no others. TensOfThousandsOfMarkers
// finds one rotation and one scaling key per channel after a full import, so those come from a
// later step.
TEST(CSMImporter, ChannelsHoldPositionsOnly) {
    // The reader's own output, before the preprocessor adds rest keys.
    const VorlixTest::ReaderResult r = VorlixTest::ReadWith<CSMImporter>(MarkerFile("A", "1 0 0 0\n2 1 1 1\n"), {}, "a.csm");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxNodeAnim* channel = r.scene->mAnimations[0]->mChannels[0];
    EXPECT_EQ(2u, channel->mNumPositionKeys);
    EXPECT_EQ(0u, channel->mNumRotationKeys);
    EXPECT_EQ(0u, channel->mNumScalingKeys);
    // The text has no $Rate line, and the rate then stays 0 instead of being given a made-up
    // value.
    EXPECT_DOUBLE_EQ(0.0, r.scene->mAnimations[0]->mTicksPerSecond);
}

TEST(CSMImporter, KeywordsInAnyCaseAndOtherLinesSkipped) {
    // $ORDERED begins like $order but must not open the section, and $points in the middle of a
    // line must not either. The real $order has its names on the keyword's own line, $RATE is
    // indented, and its value 1,5 uses a decimal comma.
    const std::string text =
        "$FILENAME x\n$ORDERED not a keyword\nsome comment line $points\n$order A B\n"
        "  $RATE 1,5\n$POINTS\n10 1 2 3 4 5 6\n20 7 8 9 1 1 1\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_DOUBLE_EQ(1.5, imp.anim()->mTicksPerSecond);
    ASSERT_EQ(2u, imp.anim()->mNumChannels);
    EXPECT_STREQ("A", imp.anim()->mChannels[0]->mNodeName.data);
    EXPECT_STREQ("B", imp.anim()->mChannels[1]->mNodeName.data);
    // Key times are the frame numbers as written.
    ASSERT_EQ(2u, imp.anim()->mChannels[1]->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(10.0, imp.anim()->mChannels[1]->mPositionKeys[0].mTime);
    EXPECT_DOUBLE_EQ(20.0, imp.anim()->mChannels[1]->mPositionKeys[1].mTime);
    // B takes the second group of three in the record, so frame 20 gives it 1 1 1, while 7 8 9
    // goes to A.
    ExpectVector(imp.anim()->mChannels[1]->mPositionKeys[1].mValue, 1.f, 1.f, 1.f);
}

// With two markers a record is seven numbers, wherever the lines break. The text splits into 1 |
// 1.5 2 3 | 4 5 6 and 2 | 7 8 9 | 10 11 12: the 6 on the third line completes frame 1, and the 2
// behind it starts the next record.
TEST(CSMImporter, RecordsIgnoreLineEnds) {
    // Coordinates on following lines, a record starting on the same line as
    // the one before, CR LF line ends and a decimal comma.
    Import imp(MarkerFile("A B", "1 1,5 2 3\r\n 4 5\r\n6 2 7 8 9 10 11 12\r\n"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNodeAnim* a = imp.anim()->mChannels[0];
    const vxNodeAnim* b = imp.anim()->mChannels[1];
    ASSERT_EQ(2u, a->mNumPositionKeys);
    ASSERT_EQ(2u, b->mNumPositionKeys);
    ExpectVector(a->mPositionKeys[0].mValue, 1.5f, 2.f, 3.f);
    ExpectVector(b->mPositionKeys[0].mValue, 4.f, 5.f, 6.f);
    EXPECT_DOUBLE_EQ(2.0, a->mPositionKeys[1].mTime);
    ExpectVector(b->mPositionKeys[1].mValue, 10.f, 11.f, 12.f);
}

// One DROPOUT word, in any case, stands for all three coordinates of a marker. Reading it as a
// single coordinate would shift the values of the markers behind it. No key is written for it, so
// A keeps frames 3 and 4 while B keeps 1, 2 and 3.
TEST(CSMImporter, DropoutsLeaveGaps) {
    ScopedTestLogger log;
    Import imp(MarkerFile("A B", "1 DROPOUT 1 1 1\n2 dropout 2 2 2\n3 5 6 7 3 3 3\n4 8 9 10 DropOut\n"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNodeAnim* a = imp.anim()->mChannels[0];
    ASSERT_EQ(2u, a->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(3.0, a->mPositionKeys[0].mTime);
    EXPECT_DOUBLE_EQ(4.0, a->mPositionKeys[1].mTime);
    EXPECT_EQ(3u, imp.anim()->mChannels[1]->mNumPositionKeys);
    // The node sits at the first real sample.
    EXPECT_FLOAT_EQ(5.f, imp.scene->mRootNode->mChildren[0]->mTransformation.a4);
    // One warning per dropout; the logger folds the repeats.
    EXPECT_EQ(1u, log.record().count("CSM: Encountered invalid marker data (DROPOUT)"));
    EXPECT_TRUE(log.record().contains("Skipping one or more lines with the same contents"));
}

TEST(CSMImporter, DurationFromFrameRange) {
    struct Case {
        const char* what;
        std::string text;
        double duration;
    };
    const std::string samples = "$Order\nA\n$Points\n10 0 0 0\n20 0 0 0\n30 0 0 0\n";
    const Case cases[] = {
        {"range given", "$FirstFrame 10\n$LastFrame 30\n" + samples, 30.0},
        {"last frame beyond the samples", "$LastFrame 50\n" + samples, 50.0},
        {"samples beyond the last frame", "$LastFrame 25\n" + samples, 30.0},
        {"last frame after the samples, before them", samples + "$LastFrame 2\n", 30.0},
        {"range after the samples", samples + "$FirstFrame 1\n$LastFrame 20\n$Rate 30\n", 30.0},
        {"negative first frame", "$FirstFrame -5\n$LastFrame 30\n$Order\nA\n$Points\n30 0 0 0\n", 30.0},
        // Without a last frame the samples give it.
        {"no range", samples, 30.0},
        // A frame number past 31 bits is read as the signed frame it wraps to,
        // for its key as for the range.
        {"frame past 31 bits", "$Order\nA\n$Points\n10 0 0 0\n3000000000 0 0 0\n", 10.0 + 1294967296.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(c.text);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_DOUBLE_EQ(c.duration, imp.anim()->mDuration);
    }
}

// A second $Order drops the markers read before it together with their samples, so neither A, B
// nor frame 1 is left. It needs a $Points section of its own: BrokenFiles has the same text
// without one, and there the file is refused.
TEST(CSMImporter, LaterOrderSectionReplacesMarkers) {
    Import imp("$Order\nA B\n$Points\n1 0 0 0 0 0 0\n$Order\nC\n$Points\n2 5 5 5\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.anim()->mNumChannels);
    EXPECT_STREQ("C", imp.anim()->mChannels[0]->mNodeName.data);
    ASSERT_EQ(1u, imp.anim()->mChannels[0]->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(2.0, imp.anim()->mChannels[0]->mPositionKeys[0].mTime);
}

TEST(CSMImporter, SkeletonMeshCanBeTurnedOff) {
    Import imp(MarkerFile("A", "1 0 0 0\n"), 1);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(0u, imp.scene->mNumMeshes);
    EXPECT_EQ(0u, imp.scene->mNumMaterials);
    EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

// Names are cut to 1023 characters, and the node and its channel must be cut alike, because the
// channel finds its node by name.
TEST(CSMImporter, LongMarkerNamesAreCut) {
    const std::string name(2000, 'm');
    Import imp(MarkerFile(name, "1 0 0 0\n"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(name.substr(0, 1023), imp.scene->mRootNode->mChildren[0]->mName.data);
    EXPECT_EQ(name.substr(0, 1023), imp.anim()->mChannels[0]->mNodeName.data);
}

// Markers of one name, also names that one becomes only when cut, or the
// root's: the later ones are numbered, each with its channel and its bone,
// so that every channel and bone names the node of its own marker.
TEST(CSMImporter, RepeatedMarkerNamesAreNumberedWithTheirChannels) {
    // The longest name that is kept whole. A number has to fit into the same length, so the second
    // of two such names gives up two characters: 1021 of them plus "_1" make 1023 again.
    const std::string cut(1023, 'm');
    struct Case {
        const char* what;
        std::string order;
        std::vector<std::string> names;
    } cases[] = {
        {"twice", "A B A", {"A", "B", "A_1"}},
        {"a taken number is skipped", "A A A_1", {"A", "A_2", "A_1"}},
        {"the root's name", "$CSM_DummyRoot", {"$CSM_DummyRoot_1"}},
        {"one when cut", cut + "x " + cut + "y", {cut, cut.substr(0, 1021) + "_1"}},
    };
    // In "A A A_1" the second A cannot become A_1, as the third marker already has that name, so
    // it moves on to A_2 and the third keeps its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string points = "1";
        // Puts marker i at x = i; for "A B A" the record is "1 0 0 0 1 0 0 2 0 0". The x of a node
        // then tells which marker it came from, whatever name it was given.
        for (size_t i = 0; i < c.names.size(); ++i) points += " " + std::to_string(i) + " 0 0";
        Import imp(MarkerFile(c.order, points + "\n"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* root = imp.scene->mRootNode;
        ASSERT_EQ(c.names.size(), root->mNumChildren);
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        const vxMesh* mesh = imp.scene->mMeshes[0];
        // Bone 0 belongs to the root, hence one bone more than markers, and marker i is compared
        // with bone i + 1 below.
        ASSERT_EQ(c.names.size() + 1, mesh->mNumBones);
        for (unsigned int i = 0; i < root->mNumChildren; ++i) {
            const vxNode* node = root->mChildren[i];
            EXPECT_EQ(c.names[i], node->mName.C_Str()) << i;
            EXPECT_FLOAT_EQ(static_cast<float>(i), node->mTransformation.a4) << i;
            EXPECT_EQ(node->mName, imp.anim()->mChannels[i]->mNodeName) << i;
            EXPECT_EQ(node->mName, mesh->mBones[i + 1]->mName) << i;
        }
    }
}

TEST(CSMImporter, BrokenFiles) {
    // Each case pairs a text with a piece of the error it must give. In the empty order section
    // $Points must not be taken for a marker name. Markers without a single sample are refused,
    // whether the samples are absent, dropped by a later $Order or lost to dropouts. A record has
    // to be complete for all markers: "1 0 0 0" serves A and then ends where the x of B is due.
    const std::vector<BrokenFile> cases = {
        {"tiny file", "$Order", "File is too small"},
        {"no order section", "$Filename walk\n$Rate 30\n", "CSM: No markers"},
        {"empty order section", "$Order\r\n$Points\n1 0 0 0\n", "CSM: Empty $order section"},
        {"empty order at the end", "$Rate 2\n$Order  ", "CSM: Empty $order section"},
        {"order at the end of the text", "$Rate 2\n$Order\nA B", "CSM: Invalid marker track"},
        {"points before order", "$Points\n1 0 0 0\n$Order\nA\n", "CSM: '$order' section is required to appear prior"},
        {"order after points", "$Order\nA\n$Points\n1 0 0 0\n$Order\nB\n", "CSM: Invalid marker track"},
        {"only dropouts", MarkerFile("A B", "1 DROPOUT 0 0 0\n2 DROPOUT 0 0 0\n"), "CSM: Invalid marker track"},
        {"cut after frame number", MarkerFile("A", "1"), "CSM: Unexpected EOF occured reading sample x coord"},
        {"cut after x", MarkerFile("A", "1 0.5"), "CSM: Unexpected EOF occured reading sample y coord"},
        {"cut after y", MarkerFile("A", "1 0.5 2\n"), "CSM: Unexpected EOF occured reading sample z coord"},
        {"second marker missing", MarkerFile("A B", "1 0 0 0\n"), "CSM: Unexpected EOF occured reading sample x coord"},
        {"coordinate that is no number", MarkerFile("A", "1 x 0 0\n"), "cannot be converted into a value"},
        {"coordinate overflow", MarkerFile("A", "1 99999999999999999999 0 0\n"), "resulted in overflow"},
        {"rate that is no number", "$Rate fast\n$Order\nA\n$Points\n1 0 0 0\n", "cannot be converted into a value"},
        {"keyword as a sample", MarkerFile("A", "1 0 0 $Points\n"), "cannot be converted into a value"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);

    // These two errors are taken from the reader directly, without the importer around it.
    EXPECT_EQ("Failed to open CSM file gone.csm.", VorlixTest::MissingFileError<CSMImporter>("gone.csm"));
    EXPECT_EQ("File is empty", (VorlixTest::ReadWith<CSMImporter>("", {}, "empty.csm").error));
}

// The range spans 4294967294 frames, and 2000 channels of that size would need some 8.6 million
// million keys. Storage must therefore follow the samples that are actually read and not the
// numbers in the header.
TEST(CSMImporter, HugeRangeDoesNotSizeTheKeys) {
    // A frame range of nearly 2^32 frames before a few samples of many markers.
    std::string names;
    std::string record = "1";
    for (int i = 0; i < 2000; ++i) {
        names += "M" + std::to_string(i) + " ";
        record += " 0 0 0";
    }
    Import imp("$FirstFrame -2147483647\n$LastFrame 2147483647\n$Order\n" + names + "\n$Points\n" + record + "\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(2000u, imp.anim()->mNumChannels);
}

TEST(CSMImporter, TensOfThousandsOfMarkers) {
    // Each channel's missing tracks come from the node of its name.
    const size_t markers = 8000;
    Import imp(VorlixTest::CsmWithMarkers(markers));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(markers, imp.anim()->mNumChannels);
    ASSERT_EQ(markers, imp.scene->mRootNode->mNumChildren);
    for (unsigned int c = 0; c < markers; ++c) {
        const vxNodeAnim* ch = imp.anim()->mChannels[c];
        ASSERT_STREQ(VorlixTest::LetterName(c).c_str(), ch->mNodeName.data);
        ASSERT_EQ(1u, ch->mNumPositionKeys);
        ASSERT_EQ(1u, ch->mNumRotationKeys);
        ASSERT_EQ(1u, ch->mNumScalingKeys);
    }
}

TEST(CSMImporter, MarkersPastTheObjectBudgetAreLeftOut) {
    // A node, a channel and a marker-mesh bone for each of 2,000 markers
    // pass an allowance of 4 MB: the first markers are kept, in file order.
    const size_t markers = 2000;
    const int allowanceMB = 4;
    const std::string file = VorlixTest::CsmWithMarkers(markers);
    ScopedTestLogger log;
    // Uses MemoryImport directly, because the Import above has no way to pass the allowance key.
    const VorlixTest::MemoryImport<CSMImporter> imp(file, "csm", vxProcess_ValidateDataStructure,
                                                    VorlixTest::AllowanceKeys(allowanceMB));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(), " markers after the first ",
                                                 VorlixTest::SetAllowance(allowanceMB)));
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const unsigned int kept = imp.scene->mAnimations[0]->mNumChannels;
    // The lower bound catches a cut that comes far too early, and the upper one proves that there
    // was a cut. The additional node below is the root.
    ASSERT_GT(kept, 200u);
    ASSERT_LT(kept, markers);
    ASSERT_EQ(kept + 1u, VorlixTest::CountNodes(imp.scene->mRootNode));
    // Counts the three objects of a marker at the size of a node each; together they must stay
    // within the allowance.
    EXPECT_LE(3 * kept * ObjectBudget::BytesOf(ObjectBudget::Node), allowanceMB * VorlixTest::kAllowanceMB);
    // Nodes and channels must be cut at the same marker, or a channel would name a node that is
    // not there.
    for (unsigned int c = 0; c < kept; ++c) {
        ASSERT_STREQ(VorlixTest::LetterName(c).c_str(), imp.scene->mAnimations[0]->mChannels[c]->mNodeName.data);
        ASSERT_STREQ(VorlixTest::LetterName(c).c_str(), imp.scene->mRootNode->mChildren[c]->mName.data);
    }
    // The markers kept fill the allowance: their stand-in mesh is left out, and said once.
    EXPECT_EQ(0u, imp.scene->mNumMeshes);
    EXPECT_EQ(1u, log.record().count("The stand-in mesh of the skeleton would take the import past its memory "
                                     "allowance of 4 MB"));
}

// The whole count is checked here on an import without a lowered allowance, where the mesh is not
// left out as it is in the test above.
TEST(CSMImporter, TheMarkerMeshHasABoneForTheRootAndEachMarker) {
    const size_t markers = 300;
    const VorlixTest::MemoryImport<CSMImporter> imp(VorlixTest::CsmWithMarkers(markers), "csm",
                                                    vxProcess_ValidateDataStructure);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_EQ(markers + 1u, imp.scene->mMeshes[0]->mNumBones);
}

// Small, yet it holds a range, a rate, an order, a dropout and a full record, so that cuts and
// changed bytes reach each of these parts of the reader.
const char kFullFile[] = "$FirstFrame 1\n$LastFrame 2\n$Rate 30\n$Order\nA B\n$Points\n1 1 2 3 DROPOUT\n2 4 5 6 7 8 9\n";

TEST(CSMImporter, EveryTruncationEndsCleanly) {
    const std::string full = kFullFile;
    // The undamaged text must import first; otherwise the damaged ones would merely repeat a
    // refusal that has nothing to do with the damage.
    ASSERT_NE(nullptr, Import(full).scene);
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(full, VorlixTest::Corruptions::Text().Prefixes(1, 8).NoBytes());
}

// The counterpart of the test above: here the bytes are changed and the length is left alone.
TEST(CSMImporter, FlippedBytesEndCleanly) {
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(kFullFile, VorlixTest::Corruptions::Text().NoPrefixes());
}

} // namespace
