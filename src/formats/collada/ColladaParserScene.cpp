// Collada parser: visual scenes and node trees, skin controllers, animations.
// Node and animation nesting is read with explicit stacks, so the depth of a
// document's tree does not grow the call stack.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include "common/BoundedReserve.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <cstring>
#include <limits>

namespace Vorlix {

using namespace Collada;

// Turns the scene, controller and animation parts of a COLLADA document into linked records held
// by the parser. References between elements are kept as ids with the leading '#' removed, so a
// target may stand later in the document than its use. Scenes and library nodes are owned by a map
// keyed by id, nested nodes hang from their parents, and a record replaced under a duplicate id is
// set aside rather than deleted, which keeps raw pointers to it valid. The reader only moves
// forward: attributes are fetched before an element's content, and a branch consumes its element
// up to the end tag.
void ColladaParser::StoreLibraryNode(std::unique_ptr<Node> node) {
    Node*& slot = mNodeLibrary[node->mID];
    if (slot) mRetiredNodes.push_back(slot); // the scene may already point at it
    slot = node.release();
}

// ---------------------------------------------------------------------------
// Visual scenes and nodes

void ColladaParser::ReadSceneLibrary() {
    ForEachChild("library_visual_scenes", OtherEnd::PassOver, [this] {
        if (!IsCurrentElement("visual_scene")) {
            SkipElement();
            return;
        }
        const std::string id = AttributeText(GetAttribute("id"));
        if (!TakeNode()) {
            SkipElement();
            return;
        }
        const int name = TestAttribute("name");
        std::unique_ptr<Node> owned(new Node());
        Node* scene = owned.get();
        scene->mID = id;
        scene->mName = name >= 0 ? AttributeText(name) : "unnamed";
        StoreLibraryNode(std::move(owned));
        // Stays with the first non-empty scene id. If a later scene repeats that id, a lookup by
        // it finds the later scene, because the library slot is overwritten.
        if (mFirstVisualScene.empty()) mFirstVisualScene = id;
        // Runs after the scene is stored, so the library already owns the partly filled tree if
        // reading throws.
        ReadSceneNode(scene);
    });
}

// Asked before a node is allocated. A refusal isn't an error: the caller skips the element with
// its whole subtree and the import continues.
bool ColladaParser::TakeNode() {
    if (mObjects.TryTake(ObjectBudget::Node)) return true;
    if (mObjects.FirstRefusal()) ColladaImporter::LogWarn(mObjects.Message(), "; the nodes past it are left out");
    return false;
}

// Reads the content of the current element into parent, or into the node library when parent is
// null. An end tag closes the innermost entry of the stack, and closing the bottom entry ends the
// call.
void ColladaParser::ReadSceneNode(Node* parent) {
    if (mReader->isEmptyElement()) return;

    // The nodes whose content is being read; null at the bottom for the
    // top level of <library_nodes>.
    std::vector<Node*> open(1, parent);
    while (mReader->read()) {
        const XmlNodeType type = mReader->getNodeType();
        if (type == EXN_ELEMENT_END) {
            // The tag's name isn't checked here. Each branch below must therefore consume its own
            // element's end tag, or a node would be closed too early and its remaining children
            // attached one level too high.
            open.pop_back();
            if (open.empty()) return;
            continue;
        }
        if (type != EXN_ELEMENT) continue;

        Node* current = open.back();
        if (IsCurrentElement("node")) {
            if (!TakeNode()) {
                SkipElement();
                continue;
            }
            // Owned here until its parent or the library holds it.
            std::unique_ptr<Node> owned(new Node());
            Node* child = owned.get();
            if (current) {
                child->mParent = current;
                // The pointer is added before the release below: if push_back throws, the
                // unique_ptr still frees the node.
                current->mChildren.push_back(child);
                owned.release();
            }
            const int id = TestAttribute("id");
            const int sid = TestAttribute("sid");
            const int name = TestAttribute("name");
            if (id >= 0) child->mID = AttributeText(id);
            if (sid >= 0) child->mSID = AttributeText(sid);
            if (name >= 0) child->mName = AttributeText(name);
            // Has to follow the attribute reads, since the library files the node under mID. For a
            // nested node the pointer is already released and its parent owns it.
            if (!current) StoreLibraryNode(std::move(owned));
            // Nested nodes are entered as well as library ones, but only those that carry an id
            // attribute.
            if (id >= 0) mNodesById.emplace(child->mID, child);
            // An empty element produces no end tag. Pushing it would leave it open and make its
            // next sibling its child.
            if (!mReader->isEmptyElement()) open.push_back(child);
            continue;
        }

        if (!current) {
            // Content of <library_nodes> other than nodes (asset, extra).
            SkipElement();
            continue;
        }

        // The transformation branches append to one list in document order. COLLADA composes a
        // node's transformations in that order, so they must not be grouped by type.
        if (IsCurrentElement("lookat")) {
            ReadNodeTransformation(current, TransformType::LookAt);
        } else if (IsCurrentElement("matrix")) {
            ReadNodeTransformation(current, TransformType::Matrix);
        } else if (IsCurrentElement("rotate")) {
            ReadNodeTransformation(current, TransformType::Rotate);
        } else if (IsCurrentElement("scale")) {
            ReadNodeTransformation(current, TransformType::Scale);
        } else if (IsCurrentElement("skew")) {
            ReadNodeTransformation(current, TransformType::Skew);
        } else if (IsCurrentElement("translate")) {
            ReadNodeTransformation(current, TransformType::Translate);
        } else if (IsCurrentElement("render") && !current->mParent && current->mPrimaryCamera.empty()) {
            // Reached only for a node without a parent whose camera is still unset; otherwise
            // <render> falls to the last branch and is skipped. "#cam1" is stored as "cam1".
            const int camera = TestAttribute("camera_node");
            if (camera >= 0) {
                const char* url = AttributeText(camera);
                if (url[0] != '#') {
                    ColladaImporter::LogError("Unresolved reference format of camera");
                } else {
                    current->mPrimaryCamera = url + 1;
                }
            }
            SkipElement();
        } else if (IsCurrentElement("instance_node")) {
            std::string id;
            if (ReadInstanceUrl("instance_node", id)) current->mNodeInstances.push_back(NodeInstance{id});
        } else if (IsCurrentElement("instance_geometry") || IsCurrentElement("instance_controller")) {
            // Geometry and controller instances share one record type, which holds just the id;
            // which of the two it names isn't recorded here.
            ReadNodeGeometry(current);
        } else if (IsCurrentElement("instance_light")) {
            std::string id;
            if (ReadInstanceUrl("instance_light", id)) current->mLights.push_back(LightInstance{id});
        } else if (IsCurrentElement("instance_camera")) {
            std::string id;
            if (ReadInstanceUrl("instance_camera", id)) current->mCameras.push_back(CameraInstance{id});
        } else {
            SkipElement();
        }
    }
}

// Leaves the element consumed whether or not an id was found, so callers must not skip it again.
// They add an instance only on true.
bool ColladaParser::ReadInstanceUrl(const char* element, std::string& id) {
    const int urlAttr = TestAttribute("url");
    bool found = false;
    if (urlAttr < 0) {
        ColladaImporter::LogWarn("Expected url attribute in <", element, "> element");
    } else {
        found = InstanceUrlId(element, AttributeText(urlAttr), id);
    }
    SkipElement();
    return found;
}

// A URL that LocalUrlId turns down costs only this one instance, with a warning. The controller
// and sampler inputs further down are stricter and throw.
bool ColladaParser::InstanceUrlId(const char* element, const char* url, std::string& id) const {
    if (LocalUrlId(url, id)) return true;
    ColladaImporter::LogWarn("Skipping <", element, "> of \"", url, "\", which is not in this document.");
    return false;
}

// An empty element adds no transformation. The name and sid are copied first because fetching the
// text moves the reader off the start tag.
void ColladaParser::ReadNodeTransformation(Node* node, TransformType type) {
    if (mReader->isEmptyElement()) return;
    const std::string elementName = mReader->getNodeName();

    Transform tf;
    tf.mType = type;
    const int sid = TestAttribute("sid");
    if (sid >= 0) tf.mSID = AttributeText(sid);

    // The count comes from a table indexed by the enum's numeric value, so the table and
    // TransformType must keep the same order.
    ReadFloats(GetTextContent(), tf.mValues, kTransformValueCount[static_cast<int>(type)], elementName.c_str());
    node->mTransforms.push_back(tf);
    TestClosing(elementName.c_str());
}

void ColladaParser::ReadNodeGeometry(Node* node) {
    const std::string element = mReader->getNodeName();
    MeshInstance instance;
    if (!InstanceUrlId(element.c_str(), AttributeText(GetAttribute("url")), instance.mMeshOrController)) {
        SkipElement();
        return;
    }

    // Elements other than <instance_material> are neither read nor skipped. The loop thus walks
    // into wrappers such as <bind_material> and <technique_common>, and PassOver lets their end
    // tags go by.
    ForEachChild(element.c_str(), OtherEnd::PassOver, [this, &instance] {
        if (!IsCurrentElement("instance_material")) return;
        const std::string symbol = AttributeText(GetAttribute("symbol"));
        const char* target = AttributeText(GetAttribute("target"));
        SemanticMappingTable table;
        // The '#' is optional here: "#red" and "red" both give "red".
        table.mMatName = target[0] == '#' ? target + 1 : target;
        if (!mReader->isEmptyElement()) ReadMaterialVertexInputBinding(table);
        // A symbol bound twice in one instance keeps the later binding.
        instance.mMaterials[symbol] = std::move(table);
    });

    node->mMeshes.push_back(std::move(instance));
}

// Records which vertex input a material's semantic name stands for. With semantic "UV0",
// input_semantic "TEXCOORD" and input_set "1", the table maps "UV0" to the texture coordinate type
// and set 1. Without input_set the entry keeps its default set.
void ColladaParser::ReadMaterialVertexInputBinding(SemanticMappingTable& table) {
    ForEachChild("instance_material", OtherEnd::PassOver, [this, &table] {
        if (IsCurrentElement("bind_vertex_input")) {
            const std::string semantic = AttributeText(GetAttribute("semantic"));
            const std::string inputSemantic = AttributeText(GetAttribute("input_semantic"));
            const int setAttr = TestAttribute("input_set");
            InputSemanticMapEntry entry;
            if (setAttr >= 0) entry.mSet = static_cast<unsigned int>(GetUnsignedAttribute(setAttr, "input_set"));
            entry.mType = GetTypeForSemantic(inputSemantic);
            table.mMap[semantic] = entry;
        } else if (IsCurrentElement("bind")) {
            ColladaImporter::LogWarn("Found unsupported <bind> element");
        }
    });
}

// ---------------------------------------------------------------------------
// Controllers

void ColladaParser::ReadControllerLibrary() {
    ReadLibrary("library_controllers", "controller", [this](const std::string& id) {
        Controller& controller = mControllerLibrary[id];
        // Resets the record, so a second controller with the same id replaces the first completely
        // instead of mixing with its leftovers.
        controller = Controller();
        ReadController(controller);
    });
}

// Handles <skin> and <morph> in one flat loop: their start tags only set the type and mesh, and
// their children then arrive as further elements. Both names are listed at the end so that their
// end tags pass, while other unexpected end tags throw.
void ColladaParser::ReadController(Controller& controller) {
    ForEachChild(
        "controller", OtherEnd::Throw,
        [this, &controller] {
            if (IsCurrentElement("morph")) {
                const char* source = AttributeText(GetAttribute("source"));
                controller.mType = ControllerType::Morph;
                // Drops the first character, so "#body" becomes "body". An empty string is kept as
                // it is, because one step further would pass its terminator.
                controller.mMeshId = *source ? source + 1 : source;
                const int method = TestAttribute("method");
                // Only the exact text "RELATIVE" selects relative morphing; a missing or different
                // method means normalized, which is COLLADA's default.
                controller.mMethod = method >= 0 && !std::strcmp(AttributeText(method), "RELATIVE")
                                         ? MorphMethod::Relative
                                         : MorphMethod::Normalized;
                // The children of <morph> are read by this loop.
            } else if (IsCurrentElement("skin")) {
                const char* source = AttributeText(GetAttribute("source"));
                controller.mType = ControllerType::Skin;
                controller.mMeshId = *source ? source + 1 : source;
                // The children of <skin> are read by this loop.
            } else if (IsCurrentElement("bind_shape_matrix")) {
                ReadFloats(GetTextContent(), controller.mBindShapeMatrix, 16, "bind_shape_matrix");
                TestClosing("bind_shape_matrix");
            } else if (IsCurrentElement("source")) {
                ReadSource();
            } else if (IsCurrentElement("joints")) {
                ReadControllerJoints(controller);
            } else if (IsCurrentElement("vertex_weights")) {
                ReadControllerWeights(controller);
            } else if (IsCurrentElement("targets")) {
                ReadMorphTargets(controller);
            } else {
                SkipElement();
            }
        },
        {"skin", "morph"});
}

// Strict about its inputs: a source without '#' or a semantic other than the two known ones ends
// the import with an exception.
void ColladaParser::ReadControllerJoints(Controller& controller) {
    ForEachChild("joints", OtherEnd::Throw, [this, &controller] {
        if (IsCurrentElement("input")) {
            const std::string semantic = AttributeText(GetAttribute("semantic"));
            const char* source = AttributeText(GetAttribute("source"));
            if (source[0] != '#') {
                ThrowException(std::string("Unsupported URL format in \"") + source +
                               "\" in source attribute of <joints> data <input> element");
            }
            if (semantic == "JOINT") {
                controller.mJointNameSource = source + 1;
            } else if (semantic == "INV_BIND_MATRIX") {
                controller.mJointOffsetMatrixSource = source + 1;
            } else {
                ThrowException("Unknown semantic \"" + semantic + "\" in <joints> data <input> element");
            }
        }
        SkipElement();
    });
}

// More lenient than the joints reader: the '#' may be absent, and inputs with other semantics are
// ignored.
void ColladaParser::ReadMorphTargets(Controller& controller) {
    ForEachChild("targets", OtherEnd::Throw, [this, &controller] {
        if (IsCurrentElement("input")) {
            const std::string semantic = AttributeText(GetAttribute("semantic"));
            const char* source = AttributeText(GetAttribute("source"));
            if (source[0] == '#') ++source;
            if (semantic == "MORPH_TARGET") {
                controller.mMorphTarget = source;
            } else if (semantic == "MORPH_WEIGHT") {
                controller.mMorphWeight = source;
            }
        }
        // Runs for inputs too, once their attribute values have been copied into the controller.
        SkipElement();
    });
}

// Reads the influences as one flat list, with a count per vertex that tells how to cut it. For
// <vcount> "2 1" and <v> "0 0 1 1 0 2", numPairs is 3 and the pairs are (0,0), (1,1) and (0,2):
// the first two belong to vertex 0, the last to vertex 1. <vcount> must come before <v>, which
// takes its length from that sum.
void ColladaParser::ReadControllerWeights(Controller& controller) {
    const size_t count = GetUnsignedAttribute(GetAttribute("count"), "count");
    // Counts and pairs are stored as their texts deliver them: the vertex
    // count and the vcount sum are not used to size anything in advance.
    controller.mWeightCounts.clear();
    controller.mWeights.clear();
    size_t numPairs = 0;

    ForEachChild("vertex_weights", OtherEnd::Throw, [&] {
        // With no vertices the children are skipped unread. Both lists stay empty and numPairs
        // stays 0, so the final check passes.
        if (count == 0) {
            SkipElement();
            return;
        }

        if (IsCurrentElement("input")) {
            const std::string semantic = AttributeText(GetAttribute("semantic"));
            const char* source = AttributeText(GetAttribute("source"));
            const int offsetAttr = TestAttribute("offset");
            if (source[0] != '#') {
                ThrowException(std::string("Unsupported URL format in \"") + source +
                               "\" in source attribute of <vertex_weights> data <input> element");
            }
            InputChannel channel;
            channel.mAccessor = source + 1;
            if (offsetAttr >= 0) channel.mOffset = GetUnsignedAttribute(offsetAttr, "offset");
            if (semantic == "JOINT") {
                controller.mWeightInputJoints = channel;
            } else if (semantic == "WEIGHT") {
                controller.mWeightInputWeights = channel;
            } else {
                ThrowException("Unknown semantic \"" + semantic + "\" in <vertex_weights> data <input> element");
            }
            SkipElement();
        } else if (IsCurrentElement("vcount")) {
            const char* text = GetTextContent();
            // The most values the text can hold: one digit and one separator each, with no
            // separator after the last. "1 2 3" has 5 characters, giving 5 / 2 + 1 = 3.
            const size_t bound = std::strlen(text) / 2 + 1;
            // A repeated <vcount> starts afresh, which is why the list and the sum are reset
            // together.
            controller.mWeightCounts.clear();
            BoundedReserve(controller.mWeightCounts, count, bound);
            numPairs = 0;
            for (size_t i = 0; i < count; ++i) {
                if (*text == '\0') ThrowException("Out of data while reading <vcount>");
                const size_t value = ReadIndex(text, "vcount");
                // Compared by subtraction so that the test itself can't wrap. If numPairs is the
                // maximum minus 2, a value of 2 is still accepted and 3 throws.
                if (value > std::numeric_limits<size_t>::max() - numPairs) {
                    ThrowException("Too many influences in <vcount> element.");
                }
                controller.mWeightCounts.push_back(value);
                numPairs += value;
            }
            TestClosing("vcount");
        } else if (IsCurrentElement("v")) {
            if (numPairs > 0) {
                const char* text = GetTextContent();
                // A pair takes at least four characters with its separators, the last one three.
                // "0 1 1 2" has 7 characters, giving 7 / 4 + 1 = 2 pairs.
                const size_t bound = std::strlen(text) / 4 + 1;
                controller.mWeights.clear();
                BoundedReserve(controller.mWeights, numPairs, bound);
                for (size_t i = 0; i < numPairs; ++i) {
                    if (*text == '\0') ThrowException("Out of data while reading <vertex_weights>");
                    const size_t joint = ReadIndex(text, "v");
                    // Checked again between the two numbers, so a text that stops after a joint
                    // index throws instead of producing half a pair.
                    if (*text == '\0') ThrowException("Out of data while reading <vertex_weights>");
                    const size_t weight = ReadIndex(text, "v");
                    controller.mWeights.emplace_back(joint, weight);
                }
            }
            // An empty <v/> is accepted when no pairs are expected, and it has no end tag to
            // consume.
            if (!mReader->isEmptyElement()) TestClosing("v");
        } else {
            SkipElement();
        }
    });

    // Catches what the loop can't see by itself: a missing <v>, a <v> placed before its <vcount>,
    // or a later <vcount> that changes the sum after the pairs were read.
    if (controller.mWeights.size() != numPairs) {
        ThrowException("Expected <v> with " + std::to_string(numPairs) +
                       " pairs after <vcount> in <vertex_weights> element.");
    }
}

// ---------------------------------------------------------------------------
// Animations

void ColladaParser::ReadAnimationLibrary() {
    ForEachChild("library_animations", OtherEnd::Throw, [this] {
        if (IsCurrentElement("animation")) {
            ReadAnimation(&mAnims);
        } else {
            SkipElement();
        }
    });
}

// Reads one <animation> and those nested in it, with a Level per open element. Channels are
// collected by sampler id and handed over at the end tag: a single one goes straight into the
// parent's list, several go into a record of the level's own. A level without channels or nested
// animations leaves no record.
void ColladaParser::ReadAnimation(Animation* parent) {
    if (mReader->isEmptyElement()) return;

    // One level of <animation> nesting.
    struct Level {
        Animation* parent;
        Animation* own; // created on demand, owned by parent
        // Kept from the start tag, because the record that needs it may be created much later,
        // when the reader stands on another element.
        std::string name;
        std::map<std::string, AnimationChannel> channels; // by sampler id
    };
    // Valid only while the reader is on the <animation> start tag, since it reads that element's
    // attributes.
    auto nameOfCurrent = [this]() -> std::string {
        const int name = TestAttribute("name");
        if (name >= 0) return AttributeText(name);
        const int id = TestAttribute("id");
        if (id >= 0) return AttributeText(id);
        return "animation";
    };
    auto ownRecord = [](Level& level) -> Animation* {
        if (!level.own) {
            std::unique_ptr<Animation> made(new Animation());
            made->mName = level.name;
            // Attached before the release, so a failing push_back still frees the record.
            level.parent->mSubAnims.push_back(made.get());
            level.own = made.release();
        }
        return level.own;
    };

    std::vector<Level> levels;
    levels.push_back(Level{parent, nullptr, nameOfCurrent(), {}});

    while (mReader->read()) {
        const XmlNodeType type = mReader->getNodeType();
        if (type == EXN_ELEMENT_END) {
            // Sources, samplers and channels consume their own end tags, so another name here
            // means broken nesting.
            if (!IsCurrentElement("animation")) ThrowException("Expected end of <animation> element.");
            Level& level = levels.back();
            // Samplers count even when no <channel> named them; such an entry is passed on without
            // a target from this code.
            if (level.channels.size() == 1) {
                level.parent->mChannels.push_back(level.channels.begin()->second);
            } else if (level.channels.size() > 1) {
                Animation* own = ownRecord(level);
                // The map is sorted, so the channels are appended in order of sampler id, not in
                // document order.
                for (const auto& entry : level.channels) own->mChannels.push_back(entry.second);
            }
            levels.pop_back();
            if (levels.empty()) return;
            continue;
        }
        if (type != EXN_ELEMENT) continue;

        Level& level = levels.back();
        if (IsCurrentElement("animation")) {
            // A nested animation needs a record to hang from, even if it turns out to be empty.
            // The level's single channel, if it has one, still goes to the parent.
            Animation* own = ownRecord(level);
            if (!mReader->isEmptyElement()) {
                std::string name = nameOfCurrent();
                // May reallocate the stack and invalidate the level reference, which must not be
                // used after this. The own pointer refers to a heap record and stays valid.
                levels.push_back(Level{own, nullptr, std::move(name), {}});
            }
        } else if (IsCurrentElement("source")) {
            ReadSource();
        } else if (IsCurrentElement("sampler")) {
            const std::string id = AttributeText(GetAttribute("id"));
            ReadAnimationSampler(level.channels[id]);
        } else if (IsCurrentElement("channel")) {
            const std::string target = AttributeText(GetAttribute("target"));
            const char* source = AttributeText(GetAttribute("source"));
            if (source[0] == '#') ++source;
            // Uses find so that an unknown sampler id doesn't create an entry. A <channel>
            // therefore takes effect only after its sampler, within the same <animation>.
            const auto it = level.channels.find(source);
            if (it != level.channels.end()) it->second.mTarget = target;
            SkipElement();
        } else {
            SkipElement();
        }
    }
}

// Stores the ids of the key time and key value sources. Other semantics, such as INTERPOLATION,
// are ignored, but the '#' test comes first, so a source without it throws for them too.
void ColladaParser::ReadAnimationSampler(AnimationChannel& channel) {
    ForEachChild("sampler", OtherEnd::Throw, [this, &channel] {
        if (IsCurrentElement("input")) {
            const std::string semantic = AttributeText(GetAttribute("semantic"));
            const char* source = AttributeText(GetAttribute("source"));
            if (source[0] != '#') ThrowException("Unsupported URL format");
            if (semantic == "INPUT") {
                channel.mSourceTimes = source + 1;
            } else if (semantic == "OUTPUT") {
                channel.mSourceValues = source + 1;
            }
        }
        SkipElement();
    });
}

} // namespace Vorlix
