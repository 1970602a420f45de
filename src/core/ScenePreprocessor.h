// Completes what readers leave out: UV component counts, primitive types,
// bitangents, animation durations, dummy key tracks and a default material.
#pragma once

struct vxScene;
struct vxMesh;
struct vxAnimation;

namespace Vorlix {

class ScenePreprocessor {
public:
    explicit ScenePreprocessor(vxScene* scene) : scene(scene) {}

    void ProcessScene();
    void ProcessMesh(vxMesh* mesh);
    void ProcessAnimation(vxAnimation* anim);

private:
    vxScene* scene;
};

} // namespace Vorlix
