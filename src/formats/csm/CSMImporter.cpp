// CharacterStudio motion reader: recognition, loading and the one-pass parser
// of the "$" sections. The scene is built in CSMSceneBuilder.cpp.
//
// Text outside the sections is skipped line by line; a keyword is a "$" and a
// word matched in any case. Inside "$points" line ends carry no meaning: a
// record is a frame number and one x y z triple (or DROPOUT) per marker.
#include "formats/csm/CSMImporter.h"

#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"
#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

template <>
const std::string LogFunctions<CSMImporter>::log_prefix = "CSM: ";

namespace {

const vxImporterDesc kDescription = {
    "CharacterStudio Motion Importer (MoCap)",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour,
    0,
    0,
    0,
    0,
    "csm",
};

// Room for this many marker names is made before an order section is read.
constexpr size_t kInitialMarkers = 30;
// Key room per marker when the frame range is not known before the samples.
constexpr uint32_t kDefaultKeyEstimate = 100;
// The shortest sample, "0 0 0" followed by a separator, minus the last one.
constexpr size_t kMinSampleBytes = 5;

// The marker section after "$order": names up to the first "$" or the end of
// the text that stands at the start of a line after the first one.
const char* ReadOrder(const char* p, std::vector<CSMImporter::Marker>& markers) {
    std::vector<CSMImporter::Marker> list;
    list.reserve(kInitialMarkers);
    for (;;) {
        if (!SkipSpaces(&p)) {
            SkipSpacesAndLineEnd(&p);
            if (*p == '$' || *p == '\0') break;
        }
        const char* start = p;
        while (!IsSpaceOrNewLine(*p)) ++p;
        list.emplace_back();
        list.back().mName.assign(start, p);
    }
    if (list.empty()) {
        CSMImporter::ThrowException("Empty $order section");
    }
    markers = std::move(list);
    return p;
}

// The sample section after "$points".
const char* ReadPoints(const char* p, const char* end, bool rangeKnown, CSMImporter::Motion& motion) {
    std::vector<CSMImporter::Marker>& markers = motion.mMarkers;
    if (markers.empty()) {
        CSMImporter::ThrowException("'$order' section is required to appear prior to '$points'");
    }

    // Key room from the frame range when it came first, but never more than
    // the rest of the text can hold.
    uint32_t estimate = kDefaultKeyEstimate;
    if (rangeKnown) {
        const uint32_t range = static_cast<uint32_t>(motion.mLastFrame) - static_cast<uint32_t>(motion.mFirstFrame);
        estimate = range + range / 4u;
    }
    const size_t fit = static_cast<size_t>(end - p) / (kMinSampleBytes * markers.size()) + 1;
    const size_t room = std::min<size_t>(estimate, fit);
    for (CSMImporter::Marker& marker : markers) marker.mKeys.reserve(marker.mKeys.size() + room);

    for (;;) {
        if (!SkipSpaces(&p)) {
            SkipSpacesAndLineEnd(&p);
            if (*p == '\0' || *p == '$') break;
        }

        const unsigned int frame = strtoul10(p, &p);
        const int32_t signedFrame = static_cast<int32_t>(frame);
        motion.mFirstFrame = signedFrame;
        if (!motion.mHaveLastFrame || signedFrame > motion.mLastFrame) {
            motion.mLastFrame = signedFrame;
            motion.mHaveLastFrame = true;
        }

        for (CSMImporter::Marker& marker : markers) {
            if (!SkipSpacesAndLineEnd(&p)) {
                CSMImporter::ThrowException("Unexpected EOF occured reading sample x coord");
            }
            if (TokenMatchI(p, "DROPOUT", 7)) {
                CSMImporter::LogWarn("Encountered invalid marker data (DROPOUT)");
                continue;
            }

            vxVectorKey key;
            key.mTime = static_cast<double>(signedFrame);
            p = fast_atoreal_move<float>(p, key.mValue.x, true);
            if (!SkipSpacesAndLineEnd(&p)) {
                CSMImporter::ThrowException("Unexpected EOF occured reading sample y coord");
            }
            p = fast_atoreal_move<float>(p, key.mValue.y, true);
            if (!SkipSpacesAndLineEnd(&p)) {
                CSMImporter::ThrowException("Unexpected EOF occured reading sample z coord");
            }
            p = fast_atoreal_move<float>(p, key.mValue.z, true);
            marker.mKeys.push_back(key);
        }
    }

    for (const CSMImporter::Marker& marker : markers) {
        if (marker.mKeys.empty()) CSMImporter::ThrowException("Invalid marker track");
    }
    return p;
}

} // namespace

CSMImporter::CSMImporter() : mSkipSkeletonMesh(false) {}

CSMImporter::~CSMImporter() = default;

bool CSMImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "csm") return true;
    if ((extension.empty() || checkSignature) && io) {
        const char* tokens[] = {"$filename"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200, false);
    }
    return false;
}

void CSMImporter::SetupProperties(const Importer* importer) {
    mSkipSkeletonMesh = importer->GetPropertyInteger(VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 0) != 0;
}

const vxImporterDesc* CSMImporter::GetInfo() const {
    return &kDescription;
}

void CSMImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) {
        throw DeadlyImportError("Failed to open CSM file " + file + ".");
    }

    std::vector<char> text;
    TextFileToBuffer(stream.get(), text);
    stream.reset();

    Motion motion;
    const size_t length = text.size() - 1;
    ParseMotion(text.data(), length, motion);
    std::vector<char>().swap(text);

    BuildScene(motion, length, scene);
}

void CSMImporter::ParseMotion(const char* text, size_t length, Motion& motion) {
    const char* const end = text + length;
    const char* p = text;
    // Whether "$lastframe" came before the samples, so the range can size them.
    bool rangeKnown = false;

    for (;;) {
        SkipSpaces(&p);
        if (*p == '\0') break;
        if (*p != '$') {
            SkipLine(p, &p);
            continue;
        }

        const char* q = p + 1;
        if (TokenMatchI(q, "firstframe", 10)) {
            SkipSpaces(&q);
            motion.mFirstFrame = strtol10(q, &q);
        } else if (TokenMatchI(q, "lastframe", 9)) {
            SkipSpaces(&q);
            motion.mLastFrame = strtol10(q, &q);
            motion.mHaveLastFrame = true;
            rangeKnown = true;
        } else if (TokenMatchI(q, "rate", 4)) {
            SkipSpaces(&q);
            float rate = 0.f;
            q = fast_atoreal_move<float>(q, rate, true);
            motion.mTicksPerSecond = static_cast<double>(rate);
        } else if (TokenMatchI(q, "order", 5)) {
            q = ReadOrder(q, motion.mMarkers);
        } else if (TokenMatchI(q, "points", 6)) {
            q = ReadPoints(q, end, rangeKnown, motion);
        }
        // An unknown keyword: go on after its "$".
        p = q;
    }
}

} // namespace Vorlix
