// Completes what readers leave out: UV component counts, primitive types,
// bitangents, animation durations, dummy key tracks and a default material.
#pragma once

struct vxScene;
struct vxMesh;
struct vxAnimation;

namespace Vorlix {

class NodesByName;

class ScenePreprocessor {
public:
    explicit ScenePreprocessor(vxScene* scene) : scene(scene) {}

    void ProcessScene();
    void ProcessMesh(vxMesh* mesh);
    /** Duration and dummy tracks of one animation; nodes are looked up by name in `nodes`. */
    void ProcessAnimation(vxAnimation* anim, NodesByName& nodes);
    void ProcessAnimation(vxAnimation* anim);

private:
    vxScene* scene;
};

} // namespace Vorlix
