// DXF scene building: block insertions are expanded into the entities block,
// its polylines become one mesh per layer under a two-level node tree, and
// every mesh shares one material.
//
// Inserted polylines are not copied: each is placed by reference with the
// transformation of its insertion and moved while its mesh is filled.
#include "formats/dxf/DXFImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/DefaultMaterial.h"
#include "common/GeometryBudget.h"
#include "common/InputLimits.h"
#include "common/MemoryAccount.h"
#include "common/ProcessHelper.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vorlix {

namespace {

// Faces without indices (every index of the record was 0) are left out.
bool HasCorners(const DXF::PolyLine& line) {
    for (uint32_t size : line.faceSizes) {
        if (size) return true;
    }
    return false;
}

} // namespace

void DXFImporter::ConvertMeshes(vxScene* scene, DXF::FileData& output) {
    size_t faces = 0;
    size_t positions = 0;
    for (const DXF::Block& block : output.blockList) {
        for (const auto& line : block.polylines) {
            faces += line->faceSizes.size();
            positions += line->vertexPositions.size();
        }
    }
    LogDebug("Unexpanded polycount is ", faces, ", vertex count is ", positions);

    if (output.blockList.empty()) {
        ThrowException("no data blocks loaded");
    }

    // A later block of the same name replaces an earlier one.
    BlockMap blocksByName;
    const DXF::Block* entities = nullptr;
    for (const DXF::Block& block : output.blockList) {
        blocksByName[block.blockName] = &block;
        if (!entities && block.blockName == DXF::kEntitiesBlockName) {
            entities = &block;
        }
    }
    if (!entities) {
        ThrowException("no ENTITIES data block loaded");
    }

    // The block's own polylines, then the inserted ones.
    Placement placement;
    placement.lines.reserve(entities->polylines.size());
    for (const auto& line : entities->polylines) {
        placement.lines.push_back({line.get(), -1});
    }
    if (!ExpandBlockReferences(*entities, blocksByName, placement)) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    // One mesh per layer, in the order the layers first appear.
    std::unordered_map<std::string, unsigned int> layerIndex;
    std::vector<const std::string*> layerNames;
    std::vector<std::vector<const PlacedLine*>> layerLines;
    for (const PlacedLine& placed : placement.lines) {
        const DXF::PolyLine& line = *placed.line;
        if (line.vertexPositions.empty() || !HasCorners(line)) {
            continue;
        }
        const auto inserted = layerIndex.emplace(line.layerName, static_cast<unsigned int>(layerLines.size()));
        if (inserted.second) {
            layerNames.push_back(&inserted.first->first);
            layerLines.emplace_back();
        }
        layerLines[inserted.first->second].push_back(&placed);
    }
    if (layerLines.empty()) {
        ThrowException("this file contains no 3d data");
    }

    scene->mMeshes = new vxMesh*[layerLines.size()]();
    for (size_t m = 0; m < layerLines.size(); ++m) {
        uint64_t numFaces = 0;
        uint64_t numVertices = 0;
        for (const PlacedLine* placed : layerLines[m]) {
            for (uint32_t size : placed->line->faceSizes) {
                if (size) {
                    ++numFaces;
                    numVertices += size;
                }
            }
        }
        if (numVertices > VX_MAX_VERTICES) {
            ThrowException("too many vertices on layer ", *layerNames[m]);
        }

        vxMesh* mesh = new vxMesh();
        scene->mMeshes[scene->mNumMeshes++] = mesh;
        mesh->mName.Set(*layerNames[m]);
        mesh->mMaterialIndex = 0;
        mesh->mFaces = new vxFace[numFaces];
        mesh->mNumFaces = static_cast<unsigned int>(numFaces);
        mesh->mVertices = new vxVector3D[numVertices];
        mesh->mColors[0] = new vxColor4D[numVertices];
        mesh->mNumVertices = static_cast<unsigned int>(numVertices);

        // Every face corner gets a vertex of its own.
        vxFace* face = mesh->mFaces;
        unsigned int vertex = 0;
        for (const PlacedLine* placed : layerLines[m]) {
            const DXF::PolyLine& line = *placed->line;
            const vxMatrix4x4* trafo = placed->trafo < 0 ? nullptr : &placement.trafos[placed->trafo];
            size_t next = 0;
            for (uint32_t size : line.faceSizes) {
                if (size > line.faceIndices.size() - next) {
                    ThrowException("vertex index out of bounds");
                }
                if (!size) continue;
                face->mIndices = new unsigned int[size];
                face->mNumIndices = size;
                mesh->mPrimitiveTypes |= PrimitiveTypeForIndexCount(size);
                for (uint32_t k = 0; k < size; ++k) {
                    const uint32_t i = line.faceIndices[next++];
                    if (i >= line.vertexPositions.size() || i >= line.vertexColors.size()) {
                        ThrowException("vertex index out of bounds");
                    }
                    mesh->mVertices[vertex] = trafo ? *trafo * line.vertexPositions[i] : line.vertexPositions[i];
                    mesh->mColors[0][vertex] = line.vertexColors[i];
                    face->mIndices[k] = vertex++;
                }
                ++face;
            }
        }
    }

    GenerateHierarchy(scene, output);
    GenerateMaterials(scene, output);
}

bool DXFImporter::ExpandBlockReferences(const DXF::Block& block, const BlockMap& blocksByName,
                                        Placement& placement) {
    // What insertions place is generated geometry, booked with its bookkeeping; blocks that
    // only insert other blocks place nothing but still cost a visit each, bounded by the file's
    // size. Past either the rest is skipped, said once.
    AccountRef account(mFileSize);
    GeometryBudget geometry(mFileSize, mCornersPerByte);
    const uint64_t allowedVisits = Limits::kInsertionVisitAllowance + mFileSize * Limits::kInsertionVisitsPerByte;
    uint64_t visits = allowedVisits;
    const auto cut = [&](const std::string& bound) {
        LogWarn(bound, "; the block insertions past it are skipped");
        return false;
    };

    // Depth first without recursion: each frame is a block whose insertions
    // are being expanded and the transformation that places it.
    struct Frame {
        const DXF::Block* block;
        size_t next;
        int trafo;
    };
    std::vector<Frame> path{{&block, 0, -1}};
    // The blocks on the path: a block that inserts itself, at any depth,
    // would have to copy the list it is adding to.
    std::unordered_set<const DXF::Block*> onPath{&block};

    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.block->insertions.size()) {
            onPath.erase(frame.block);
            path.pop_back();
            continue;
        }
        const DXF::InsertBlock& insertion = frame.block->insertions[frame.next++];
        const int outer = frame.trafo;

        // Insertions that resolve to nothing cost a visit too.
        if (!visits--) {
            LogWarn("block insertions beyond ", allowedVisits, " are skipped");
            return false;
        }
        const auto it = blocksByName.find(insertion.blockName);
        if (it == blocksByName.end() || onPath.count(it->second)) {
            LogError("Failed to resolve block reference: ", insertion.blockName, "; skipping");
            continue;
        }
        const DXF::Block& source = *it->second;

        int trafo = outer;
        if (source.basePoint.Length() != 0.f || insertion.scaleFactors.x != 1.f || insertion.scaleFactors.y != 1.f ||
            insertion.scaleFactors.z != 1.f || insertion.rotationAngle != 0.f ||
            insertion.insertPoint.Length() != 0.f) {
            // The base point goes to the insertion point; the block is scaled
            // and turned (degrees, about z) around it.
            vxMatrix4x4 m;
            vxMatrix4x4 step;
            vxMatrix4x4::Translation(insertion.insertPoint, m);
            m *= vxMatrix4x4::RotationZ(insertion.rotationAngle * (VX_MATH_PI_F / 180.f), step);
            m *= vxMatrix4x4::Scaling(insertion.scaleFactors, step);
            m *= vxMatrix4x4::Translation(-source.basePoint, step);
            if (outer >= 0) m = placement.trafos[static_cast<size_t>(outer)] * m;
            if (!account->TryTake(sizeof(vxMatrix4x4))) return cut(account->Message("Inserted geometry"));
            trafo = static_cast<int>(placement.trafos.size());
            placement.trafos.push_back(m);
        }

        for (const auto& line : source.polylines) {
            if (!account->TryTake(kBytesPerInsertedLine)) return cut(account->Message("Inserted geometry"));
            try {
                geometry.Take(line->faceIndices.size(), "");
            } catch (const DeadlyImportError& bound) {
                return cut(bound.what());
            }
            placement.lines.push_back({line.get(), trafo});
        }
        if (!source.insertions.empty()) {
            onPath.insert(&source);
            path.push_back({&source, 0, trafo});
        }
    }
    return true;
}

void DXFImporter::GenerateHierarchy(vxScene* scene, DXF::FileData& /*output*/) {
    scene->mRootNode = new vxNode();
    scene->mRootNode->mName.Set("<DXF_ROOT>");

    if (scene->mNumMeshes == 1) {
        scene->mRootNode->mMeshes = new unsigned int[1]{0};
        scene->mRootNode->mNumMeshes = 1;
        return;
    }

    scene->mRootNode->mChildren = new vxNode*[scene->mNumMeshes];
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        vxNode* child = new vxNode();
        scene->mRootNode->mChildren[scene->mRootNode->mNumChildren++] = child;
        child->mParent = scene->mRootNode;
        child->mName = scene->mMeshes[i]->mName;
        child->mMeshes = new unsigned int[1]{i};
        child->mNumMeshes = 1;
    }
}

void DXFImporter::GenerateMaterials(vxScene* scene, DXF::FileData& /*output*/) {
    vxMaterial* material = new vxMaterial();
    scene->mMaterials = new vxMaterial*[1]{material};
    scene->mNumMaterials = 1;

    vxString name;
    name.Set(kDefaultMaterialName);
    material->AddProperty(&name, VX_MATKEY_NAME);

    const vxColor4D diffuse(0.9f, 0.9f, 0.9f, 1.f);
    material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    const vxColor4D specular(1.f, 1.f, 1.f, 1.f);
    material->AddProperty(&specular, 1, VX_MATKEY_COLOR_SPECULAR);
    const vxColor4D ambient(0.05f, 0.05f, 0.05f, 1.f);
    material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
}

} // namespace Vorlix
