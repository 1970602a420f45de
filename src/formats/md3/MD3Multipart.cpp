// Quake III player models: the lower, upper and head files joined at their
// tags into one scene.
#include "formats/md3/MD3Importer.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/scene.h>

#include "common/Hash.h"
#include "common/SceneCombiner.h"
#include "core/BatchLoader.h"

#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

namespace {

// Takes a childless node out of its parent's children and deletes it.
void RemoveSingleNodeFromList(vxNode* node) {
    if (!node || node->mNumChildren || !node->mParent) return;
    vxNode* parent = node->mParent;
    if (!parent->mNumChildren || !parent->mChildren) return;
    for (unsigned int i = 0; i < parent->mNumChildren; ++i) {
        if (parent->mChildren[i] != node) continue;
        for (unsigned int j = i + 1; j < parent->mNumChildren; ++j) parent->mChildren[j - 1] = parent->mChildren[j];
        --parent->mNumChildren;
        delete node;
        return;
    }
}

} // namespace

bool MD3Importer::ReadMultipartFile() {
    // upper_red.md3: base "upper", suffix "_red".
    const std::string::size_type underscore = mFilename.find_last_of('_');
    const std::string::size_type dot = mFilename.find_last_of('.');
    std::string base, suffix;
    if (underscore == std::string::npos) {
        base = mFilename.substr(0, dot);
    } else {
        base = mFilename.substr(0, underscore);
        const std::string::size_type end = (dot == std::string::npos || dot < underscore) ? mFilename.size() : dot;
        suffix = mFilename.substr(underscore, end - underscore);
    }
    if (base != "lower" && base != "upper" && base != "head") return false;

    const std::string lowerFile = mPath + "lower" + suffix + ".md3";
    const std::string upperFile = mPath + "upper" + suffix + ".md3";
    const std::string headFile = mPath + "head" + suffix + ".md3";

    MD3Importer::LogInfo("Multi part MD3 player model: lower, upper and head parts are joined");

    // The parts are read alone, with every other setting at its default.
    BatchLoader batch(mIOHandler);
    BatchLoader::PropertyMap props;
    props.ints[SuperFastHash(VX_CONFIG_IMPORT_MD3_HANDLE_MULTIPART)] = 0;
    const unsigned int lowerId = batch.AddLoadRequest(lowerFile, 0, &props);
    const unsigned int upperId = batch.AddLoadRequest(upperFile, 0, &props);
    const unsigned int headId = batch.AddLoadRequest(headFile, 0, &props);
    batch.LoadAll();

    std::unique_ptr<vxScene> master(new vxScene());
    master->mRootNode = new vxNode("<MD3_Player>");

    // A part that fails to load ends the joining; when it is the very file
    // being imported, the import fails too.
    const auto fail = [&base](const std::string& part) {
        if (part == base) throw DeadlyImportError("MD3: failure to read multipart host file");
        return false;
    };

    std::unique_ptr<vxScene> lower(batch.GetImport(lowerId));
    if (!lower) {
        DefaultLogger::get()->error("M3D: Failed to read multi part model, lower.md3 fails to load");
        return fail("lower");
    }
    std::unique_ptr<vxScene> upper(batch.GetImport(upperId));
    if (!upper) {
        DefaultLogger::get()->error("M3D: Failed to read multi part model, upper.md3 fails to load");
        return fail("upper");
    }
    std::unique_ptr<vxScene> head(batch.GetImport(headId));
    if (!head) {
        DefaultLogger::get()->error("M3D: Failed to read multi part model, head.md3 fails to load");
        return fail("head");
    }

    std::vector<AttachmentInfo> attachments;
    lower->mRootNode->mName.Set("lower");
    attachments.emplace_back(lower.get(), master->mRootNode);

    vxNode* torsoTag = lower->mRootNode->FindNode("tag_torso");
    if (!torsoTag) {
        DefaultLogger::get()->error("M3D: Failed to find attachment tag for multi part model: tag_torso expected");
        return false;
    }
    upper->mRootNode->mName.Set("upper");
    attachments.emplace_back(upper.get(), torsoTag);

    vxNode* headTag = upper->mRootNode->FindNode("tag_head");
    if (!headTag) {
        DefaultLogger::get()->error("M3D: Failed to find attachment tag for multi part model: tag_head expected");
        return false;
    }
    head->mRootNode->mName.Set("head");
    attachments.emplace_back(head.get(), headTag);

    // Each tag is to occur once: as the node the next part hangs under.
    RemoveSingleNodeFromList(upper->mRootNode->FindNode("tag_torso"));
    RemoveSingleNodeFromList(head->mRootNode->FindNode("tag_head"));

    // Only the joined scene gets the axis rotation.
    lower->mRootNode->mTransformation = vxMatrix4x4();
    upper->mRootNode->mTransformation = vxMatrix4x4();
    head->mRootNode->mTransformation = vxMatrix4x4();

    unsigned int flags = MergeFlag_GenUniqueNames | MergeFlag_GenUniqueMatNames | MergeFlag_ResolveCrossAttachments;
    if (!configFavourSpeed) flags |= MergeFlag_GenUniqueNamesIfNecessary;

    // The merge consumes the master and the parts, also when it throws.
    lower.release();
    upper.release();
    head.release();
    vxScene* dest = mScene;
    SceneCombiner::MergeScenes(&dest, master.release(), attachments, flags);
    if (batch.Cut()) mScene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    mScene->mRootNode->mTransformation = MD3::AxisRotation();
    return true;
}

} // namespace Vorlix
