#include "core/BatchLoader.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "core/ImporterState.h"

namespace Vorlix {

namespace {
// Batch loads in progress on this thread: a file that names itself, directly or
// through others, would otherwise nest imports until the stack runs out.
thread_local unsigned int tNesting = 0;
} // namespace

BatchLoader::BatchLoader(IOSystem* io) : io(io), importer(new Importer()) {
    importer->SetIOHandler(io);
}

BatchLoader::~BatchLoader() {
    for (LoadRequest& r : requests) delete r.scene;
    // Hand the borrowed file system back before the importer would delete it.
    importer->SetIOHandler(nullptr);
}

unsigned int BatchLoader::AddLoadRequest(const std::string& file, unsigned int steps, const PropertyMap* map) {
    for (LoadRequest& r : requests) {
        if (!io->ComparePaths(r.file, file)) continue;
        if (map ? r.map == *map : r.map.empty()) {
            ++r.refCount;
            return r.id;
        }
    }
    requests.emplace_back(file, steps, map, nextId);
    return nextId++;
}

void BatchLoader::LoadAll() {
    ImporterState* state = importer->Pimpl();
    struct Nesting {
        Nesting() { ++tNesting; }
        ~Nesting() { --tNesting; }
    } nesting;
    for (LoadRequest& r : requests) {
        if (r.loaded) continue;
        if (tNesting > Limits::kMaxNestedImports) {
            DefaultLogger::get()->error(("Files nest too deeply, not loading " + r.file).c_str());
            r.loaded = true;
            continue;
        }
        state->mIntProperties = r.map.ints;
        state->mFloatProperties = r.map.floats;
        state->mStringProperties = r.map.strings;
        state->mMatrixProperties = r.map.matrices;

        if (!DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->info("%%% BEGIN EXTERNAL FILE %%%");
            DefaultLogger::get()->info(("File: " + r.file).c_str());
        }
        importer->ReadFile(r.file.c_str(), r.flags);
        r.scene = importer->GetOrphanedScene();
        r.loaded = true;
        DefaultLogger::get()->info("%%% END EXTERNAL FILE %%%");
    }
}

vxScene* BatchLoader::GetImport(unsigned int which) {
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        if (it->id != which || !it->loaded) continue;
        vxScene* scene = it->scene;
        if (--it->refCount == 0) requests.erase(it);
        return scene;
    }
    return nullptr;
}

} // namespace Vorlix
