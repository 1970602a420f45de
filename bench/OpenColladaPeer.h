// The OpenCOLLADA loader as a peer of the Collada benchmark: a writer that
// keeps what a user of that loader keeps (meshes with their index lists, skin
// data with bind matrices, joints and weights per vertex, controllers, the
// node trees with the animation lists of their transformations, animation
// curves with their keys, interpolations and tangents, and the animation
// lists that bind them), copied out of the objects the loader hands over,
// which it frees when each call returns.
#pragma once

// The peer's headers lean on these being included before them.
#include <iostream>

#include <COLLADAFWPointerArray.h>

#include <COLLADAFWAnimationCurve.h>
#include <COLLADAFWAnimationList.h>
#include <COLLADAFWGeometry.h>
#include <COLLADAFWIWriter.h>
#include <COLLADAFWInstanceController.h>
#include <COLLADAFWInstanceGeometry.h>
#include <COLLADAFWInstanceNode.h>
#include <COLLADAFWLibraryNodes.h>
#include <COLLADAFWMesh.h>
#include <COLLADAFWMeshPrimitive.h>
#include <COLLADAFWMeshPrimitiveWithFaceVertexCount.h>
#include <COLLADAFWNode.h>
#include <COLLADAFWRoot.h>
#include <COLLADAFWSkinController.h>
#include <COLLADAFWSkinControllerData.h>
#include <COLLADAFWTransformation.h>
#include <COLLADAFWVisualScene.h>
#include <COLLADASaxFWLLoader.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ColladaPeer {

// Index lists of one primitive. The numbers point into the value arrays of the MeshCopy that holds
// it, and positions and normals have separate lists because each attribute is indexed on its own.
// uvs holds one list per texture coordinate set of the primitive.
struct PrimitiveCopy {
    std::string material;
    std::vector<unsigned int> positions, normals;
    std::vector<std::vector<unsigned int>> uvs;
    // Filled for polygons, polylists, fans and strips. It stays empty for the other types, and
    // Faces() then reads positions as a triangle list.
    std::vector<int> vertexCounts;
};

// One mesh with its values as flat arrays of doubles, whichever precision the loader stored. The
// primitives index into these arrays, so values and index lists have to be kept together.
struct MeshCopy {
    std::string id;
    std::vector<double> positions, normals, uvs;
    std::vector<PrimitiveCopy> primitives;
};

// Skin data flattened over the vertices. jointsPerVertex tells how many consecutive entries of
// jointIndices and weightIndices belong to each vertex: with counts {2, 1}, vertex 0 owns entries
// 0 and 1 and vertex 1 owns entry 2. weightIndices point into weights, so vertices can share a
// weight value.
struct SkinCopy {
    std::string id;
    double bindShape[16];
    std::vector<double> inverseBinds; // 16 per joint
    std::vector<unsigned int> jointsPerVertex, weightIndices;
    std::vector<int> jointIndices;
    std::vector<double> weights;
};

// Links a controller to the object it deforms (source) and, for a skin, to its skin data and joint
// nodes. For controllers of another type data keeps its default value and joints stays empty.
struct ControllerCopy {
    COLLADAFW::UniqueId id, source, data;
    std::vector<COLLADAFW::UniqueId> joints;
};

// One animation curve. outputs holds outDimension values for each key in inputs, so 60 keys of a
// 16-value matrix give 60 inputs and 960 outputs.
struct AnimationCopy {
    COLLADAFW::UniqueId id;
    std::string originalId;
    size_t outDimension = 0;
    int interpolation = 0;
    std::vector<int> interpolations; // of each key, when they differ
    std::vector<double> inputs, outputs, inTangents, outTangents;
};

// The link between nodes and curves: a node's transformAnimations name a list by this id, and the
// bindings of the list name the curves.
struct AnimationListCopy {
    COLLADAFW::UniqueId id;
    std::vector<COLLADAFW::AnimationList::AnimationBinding> bindings;
};

// A node with its whole subtree held by value, so copying a NodeCopy copies everything below it.
// The vector of the still incomplete type in children relies on what std::vector allows since
// C++17.
struct NodeCopy {
    std::string name, id, sid;
    double matrix[16];
    // Entry t belongs to transformation t of the node. Transformations without animation get an
    // entry too, which keeps the positions aligned.
    std::vector<COLLADAFW::UniqueId> transformAnimations; // the animation list of each transformation
    std::vector<COLLADAFW::UniqueId> geometries, controllers, instancedNodes;
    std::vector<COLLADAFW::MaterialId> materials;
    std::vector<NodeCopy> children;
};

/** Everything kept from one document. */
class Writer : public COLLADAFW::IWriter {
public:
    // The callbacks append to these vectors and nothing clears them, so a writer used for a second
    // load would hold both documents and Faces() would count both.
    std::vector<MeshCopy> meshes;
    std::vector<SkinCopy> skins;
    std::vector<ControllerCopy> controllers;
    std::vector<NodeCopy> nodes, libraryNodes;
    std::vector<AnimationCopy> animations;
    std::vector<AnimationListCopy> animationLists;

    // There is nothing to set up, finish or roll back, because each callback below stores its data
    // at once.
    void cancel(const COLLADAFW::String&) override {}
    void start() override {}
    void finish() override {}
    // The result tells the loader whether the write succeeded, so kinds of object that are not
    // kept still return true.
    bool writeGlobalAsset(const COLLADAFW::FileInfo*) override { return true; }
    bool writeScene(const COLLADAFW::Scene*) override { return true; }
    // The root nodes of each visual scene are appended to the same vector, without a mark of where
    // one scene ends.
    bool writeVisualScene(const COLLADAFW::VisualScene* scene) override {
        CopyNodes(scene->getRootNodes(), nodes);
        return true;
    }
    bool writeLibraryNodes(const COLLADAFW::LibraryNodes* library) override {
        CopyNodes(library->getNodes(), libraryNodes);
        return true;
    }
    bool writeGeometry(const COLLADAFW::Geometry* geometry) override {
        // Geometry that is not a mesh is skipped as a success. The test must come before the cast,
        // which does no check of its own.
        if (geometry->getType() != COLLADAFW::Geometry::GEO_TYPE_MESH) return true;
        const auto* mesh = static_cast<const COLLADAFW::Mesh*>(geometry);
        // The entry is added first and then filled in place, which saves copying the large arrays.
        // The reference stays valid because meshes does not grow again before the return.
        meshes.emplace_back();
        MeshCopy& copy = meshes.back();
        copy.id = mesh->getOriginalId();
        Values(mesh->getPositions(), copy.positions);
        Values(mesh->getNormals(), copy.normals);
        Values(mesh->getUVCoords(), copy.uvs);
        const COLLADAFW::MeshPrimitiveArray& primitives = mesh->getMeshPrimitives();
        for (size_t i = 0; i < primitives.getCount(); ++i) {
            const COLLADAFW::MeshPrimitive* primitive = primitives[i];
            copy.primitives.emplace_back();
            PrimitiveCopy& p = copy.primitives.back();
            p.material = primitive->getMaterial();
            Indices(primitive->getPositionIndices(), p.positions);
            Indices(primitive->getNormalIndices(), p.normals);
            const COLLADAFW::IndexListArray& uvs = primitive->getUVCoordIndicesArray();
            for (size_t s = 0; s < uvs.getCount(); ++s) {
                p.uvs.emplace_back();
                Indices(uvs[s]->getIndices(), p.uvs.back());
            }
            // Only these types carry a vertex count per group. The array is read through the
            // derived class, which is why the type is tested first.
            const auto type = primitive->getPrimitiveType();
            if (type == COLLADAFW::MeshPrimitive::POLYGONS || type == COLLADAFW::MeshPrimitive::POLYLIST ||
                type == COLLADAFW::MeshPrimitive::TRIANGLE_FANS || type == COLLADAFW::MeshPrimitive::TRIANGLE_STRIPS) {
                const auto& counts = static_cast<const COLLADAFW::MeshPrimitiveWithFaceVertexCount<int>*>(primitive)
                                         ->getGroupedVerticesVertexCountArray();
                p.vertexCounts.assign(counts.getData(), counts.getData() + counts.getCount());
            }
        }
        return true;
    }
    bool writeMaterial(const COLLADAFW::Material*) override { return true; }
    bool writeEffect(const COLLADAFW::Effect*) override { return true; }
    bool writeCamera(const COLLADAFW::Camera*) override { return true; }
    bool writeImage(const COLLADAFW::Image*) override { return true; }
    bool writeLight(const COLLADAFW::Light*) override { return true; }
    bool writeAnimation(const COLLADAFW::Animation* animation) override {
        // Only curves have keys to copy. Other kinds of animation are accepted and dropped before
        // the cast.
        if (animation->getAnimationType() != COLLADAFW::Animation::ANIMATION_CURVE) return true;
        const auto* curve = static_cast<const COLLADAFW::AnimationCurve*>(animation);
        animations.emplace_back();
        AnimationCopy& copy = animations.back();
        copy.id = curve->getUniqueId();
        copy.originalId = curve->getOriginalId();
        copy.outDimension = curve->getOutDimension();
        copy.interpolation = curve->getInterpolationType();
        // When the loader gives no types per key, this leaves interpolations empty and the single
        // interpolation value stands for the whole curve.
        const auto& types = curve->getInterpolationTypes();
        copy.interpolations.assign(types.getData(), types.getData() + types.getCount());
        Values(curve->getInputValues(), copy.inputs);
        Values(curve->getOutputValues(), copy.outputs);
        Values(curve->getInTangentValues(), copy.inTangents);
        Values(curve->getOutTangentValues(), copy.outTangents);
        return true;
    }
    bool writeAnimationList(const COLLADAFW::AnimationList* list) override {
        animationLists.emplace_back();
        AnimationListCopy& copy = animationLists.back();
        copy.id = list->getUniqueId();
        const COLLADAFW::AnimationList::AnimationBindings& bindings = list->getAnimationBindings();
        // The bindings are copied by value, since the list they come from does not outlive the
        // call.
        copy.bindings.assign(bindings.getData(), bindings.getData() + bindings.getCount());
        return true;
    }
    bool writeSkinControllerData(const COLLADAFW::SkinControllerData* data) override {
        skins.emplace_back();
        SkinCopy& copy = skins.back();
        copy.id = data->getOriginalId();
        Matrix(data->getBindShapeMatrix(), copy.bindShape);
        const COLLADAFW::Matrix4Array& binds = data->getInverseBindMatrices();
        // The size is set before the loop because Matrix() writes through a raw pointer and cannot
        // grow the vector. Joint j fills 16 values from 16 * j, so joint 2 takes elements 32 to
        // 47.
        copy.inverseBinds.resize(16 * binds.getCount());
        for (size_t j = 0; j < binds.getCount(); ++j) Matrix(binds[j], copy.inverseBinds.data() + 16 * j);
        Indices(data->getJointsPerVertex(), copy.jointsPerVertex);
        Indices(data->getWeightIndices(), copy.weightIndices);
        // Joint indices are signed, so they are assigned directly instead of through Indices(),
        // which takes unsigned arrays.
        const COLLADAFW::IntValuesArray& joints = data->getJointIndices();
        copy.jointIndices.assign(joints.getData(), joints.getData() + joints.getCount());
        Values(data->getWeights(), copy.weights);
        return true;
    }
    bool writeController(const COLLADAFW::Controller* controller) override {
        controllers.emplace_back();
        ControllerCopy& copy = controllers.back();
        copy.id = controller->getUniqueId();
        copy.source = controller->getSource();
        // The id and source exist for every controller, but the skin data and joints only on the
        // skin class, so the cast waits for this test.
        if (controller->getControllerType() == COLLADAFW::Controller::CONTROLLER_TYPE_SKIN) {
            const auto* skin = static_cast<const COLLADAFW::SkinController*>(controller);
            copy.data = skin->getSkinControllerData();
            const COLLADAFW::UniqueIdArray& joints = skin->getJoints();
            copy.joints.assign(joints.getData(), joints.getData() + joints.getCount());
        }
        return true;
    }
    bool writeFormulas(const COLLADAFW::Formulas*) override { return true; }
    bool writeKinematicsScene(const COLLADAFW::KinematicsScene*) override { return true; }

    /** Faces of every primitive, for a check that the load kept them. */
    size_t Faces() const {
        size_t faces = 0;
        for (const MeshCopy& mesh : meshes) {
            for (const PrimitiveCopy& p : mesh.primitives) {
                // Without counts, three position indices make a face, so 300 indices add 100. With
                // counts, each entry adds one, so {4, 4, 3} adds 3.
                faces += p.vertexCounts.empty() ? p.positions.size() / 3 : p.vertexCounts.size();
            }
        }
        return faces;
    }

private:
    // The loader keeps values as floats or as doubles, and both end up as doubles here. The output
    // is cleared first, so an array of neither type gives an empty vector.
    static void Values(const COLLADAFW::FloatOrDoubleArray& values, std::vector<double>& out) {
        out.clear();
        if (values.getType() == COLLADAFW::FloatOrDoubleArray::DATA_TYPE_FLOAT) {
            const COLLADAFW::FloatArray* f = values.getFloatValues();
            out.assign(f->getData(), f->getData() + f->getCount());
        } else if (values.getType() == COLLADAFW::FloatOrDoubleArray::DATA_TYPE_DOUBLE) {
            const COLLADAFW::DoubleArray* d = values.getDoubleValues();
            out.assign(d->getData(), d->getData() + d->getCount());
        }
    }
    static void Indices(const COLLADAFW::UIntValuesArray& values, std::vector<unsigned int>& out) {
        out.assign(values.getData(), values.getData() + values.getCount());
    }
    static void Matrix(const COLLADABU::Math::Matrix4& m, double* out) {
        for (int i = 0; i < 16; ++i) out[i] = m.getElement(i);
    }
    // A template because the geometry, controller and node instances come in arrays of different
    // types that share only the accessor used here. It appends to out without clearing it.
    template <typename Array>
    static void Ids(const Array& instances, std::vector<COLLADAFW::UniqueId>& out) {
        for (size_t i = 0; i < instances.getCount(); ++i) out.push_back(instances[i]->getInstanciatedObjectId());
    }
    // Copies the nodes depth first and appends them to the target. The recursion goes as deep as
    // the node tree.
    static void CopyNodes(const COLLADAFW::NodePointerArray& from, std::vector<NodeCopy>& to) {
        for (size_t i = 0; i < from.getCount(); ++i) {
            const COLLADAFW::Node* node = from[i];
            to.emplace_back();
            NodeCopy& copy = to.back();
            copy.name = node->getName();
            copy.id = node->getOriginalId();
            copy.sid = node->getSid();
            Matrix(node->getTransformationMatrix(), copy.matrix);
            const COLLADAFW::TransformationPointerArray& steps = node->getTransformations();
            for (size_t t = 0; t < steps.getCount(); ++t) copy.transformAnimations.push_back(steps[t]->getAnimationList());
            Ids(node->getInstanceGeometries(), copy.geometries);
            Ids(node->getInstanceControllers(), copy.controllers);
            Ids(node->getInstanceNodes(), copy.instancedNodes);
            const COLLADAFW::InstanceControllerPointerArray& skinned = node->getInstanceControllers();
            for (size_t k = 0; k < skinned.getCount(); ++k) {
                const COLLADAFW::MaterialBindingArray& bindings = skinned[k]->getMaterialBindings();
                for (size_t b = 0; b < bindings.getCount(); ++b) copy.materials.push_back(bindings[b].getMaterialId());
            }
            // The reference to the current copy survives this call, because the recursion grows
            // only the copy's own children and never the vector that holds the copy.
            CopyNodes(node->getChildNodes(), copy.children);
        }
    }
};

/** Loads the file through the peer's loader into a fresh writer; false when it fails. */
inline bool Load(const std::string& path, Writer& writer) {
    // The root keeps pointers to the loader and the writer. Declaring the loader first makes it
    // outlive the root, as locals are destroyed in reverse order.
    COLLADASaxFWL::Loader loader;
    COLLADAFW::Root root(&loader, &writer);
    return root.loadDocument(path);
}

} // namespace ColladaPeer
