#include "core/BatchLoader.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "core/ImporterState.h"

#include <string>
#include <vector>

namespace Vorlix {

namespace {
// Batch loads in progress on this thread: a file that names itself, directly or
// through others, would otherwise nest imports without end, and files that name
// each other many times would multiply them.
struct Nesting {
    std::vector<std::string> files;  // the files being read, outermost first
    unsigned int depth = 0;
    size_t started = 0;              // nested imports since the outermost batch began
};
thread_local Nesting tNesting;
} // namespace

BatchLoader::BatchLoader(IOSystem* io, const std::string& owner) : io(io), owner(owner), importer(new Importer()) {
    importer->SetIOHandler(io);
}

BatchLoader::~BatchLoader() {
    for (LoadRequest& r : requests) delete r.scene;
    // Take the borrowed file system back before the importer would delete it; putting a
    // default one in its place would allocate.
    importer->Pimpl()->mIOHandler = nullptr;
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
    struct Level {
        explicit Level(const std::string& owner) : pushed(!owner.empty()) {
            if (pushed) tNesting.files.push_back(owner);
            ++tNesting.depth;
        }
        ~Level() {
            if (pushed) tNesting.files.pop_back();
            if (--tNesting.depth == 0) tNesting.started = 0;
        }
        bool pushed;
    } level(owner);
    for (LoadRequest& r : requests) {
        if (r.loaded) continue;
        bool refused = tNesting.depth > Limits::kMaxNestedImports || tNesting.started >= Limits::kMaxNestedImportFiles;
        for (const std::string& f : tNesting.files) refused = refused || f == r.file || io->ComparePaths(f, r.file);
        if (refused) {
            DefaultLogger::get()->error(("Files nest too deeply or load themselves, not loading " + r.file).c_str());
            r.loaded = true;
            continue;
        }
        ++tNesting.started;
        state->mIntProperties = r.map.ints;
        state->mFloatProperties = r.map.floats;
        state->mStringProperties = r.map.strings;
        state->mMatrixProperties = r.map.matrices;

        if (!DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->info("%%% BEGIN EXTERNAL FILE %%%");
            DefaultLogger::get()->info(("File: " + r.file).c_str());
        }
        tNesting.files.push_back(r.file);
        struct Pop {
            ~Pop() { tNesting.files.pop_back(); }
        } pop;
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
