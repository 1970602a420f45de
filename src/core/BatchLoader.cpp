/*
 * Queues the model files a reader refers to, merges equal requests and reads them one after
 * another through a single private importer. AddLoadRequest gives out ids, LoadAll has to run
 * before GetImport can return a scene, and the last counted fetch gives that scene away. Nested
 * batches on one thread share tNesting, which stops files that load themselves and bounds the
 * depth and number of imports.
 */
#include "core/BatchLoader.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "common/MemoryAccount.h"
#include "core/FileSystemFilter.h"
#include "core/ImporterState.h"

#include <new>
#include <string>
#include <vector>

namespace Vorlix {

namespace {
// Batch loads in progress on this thread: a file that names itself, directly or
// through others, would otherwise nest imports without end, and files that name
// each other many times would multiply them.
struct Nesting {
    std::vector<std::string> files;  // the files being read (their FileKey), outermost first
    unsigned int depth = 0;
    size_t started = 0;              // nested imports since the outermost batch began
};
thread_local Nesting tNesting;
} // namespace

BatchLoader::BatchLoader(IOSystem* io, const std::string& owner)
    : io(io), owner(owner.empty() ? owner : FileKey(io, owner)), importer(new Importer()) {
    importer->SetIOHandler(io);
}

BatchLoader::~BatchLoader() {
    // Scenes still listed here were not fetched as often as they were requested, so the loader
    // still owns them.
    for (LoadRequest& r : requests) delete r.scene;
    // Take the borrowed file system back before the importer would delete it; putting a
    // default one in its place would allocate.
    importer->Pimpl()->mIOHandler = nullptr;
}

unsigned int BatchLoader::AddLoadRequest(const std::string& file, unsigned int steps, const PropertyMap* map) {
    std::string key = FileKey(io, file);
    const auto sameMap = [map](const LoadRequest& r) { return map ? r.map == *map : r.map.empty(); };
    LoadRequest* shared = nullptr;
    std::string name, place;
    const bool indexed = PathIdentity(io, key, name, place);
    if (indexed) {
        // The earliest equal request, as the walk below finds it.
        const auto earliest = [&](const std::unordered_multimap<std::string, LoadRequest*>& index,
                                  const std::string& identity) {
            const auto range = index.equal_range(identity);
            for (auto it = range.first; it != range.second; ++it) {
                // Ids only rise, so the lowest id among the matches is the request queued first.
                if (sameMap(*it->second) && (!shared || it->second->id < shared->id)) shared = it->second;
            }
        };
        earliest(byName, name);
        if (!place.empty()) earliest(byPlace, place);
    } else {
        for (LoadRequest& r : requests) {
            if ((r.key == key || io->ComparePaths(r.key, key)) && sameMap(r)) {
                shared = &r;
                break;
            }
        }
    }
    if (shared) {
        // Each sharing caller adds one fetch to the count. The steps are not compared, so the
        // request keeps the flags it was first queued with.
        ++shared->refCount;
        return shared->id;
    }
    requests.emplace_back(file, std::move(key), steps, map, nextId);
    if (indexed) {
        byName.emplace(std::move(name), &requests.back());
        if (!place.empty()) byPlace.emplace(std::move(place), &requests.back());
    }
    return nextId++;
}

void BatchLoader::LoadAll() {
    ImporterState* state = importer->Pimpl();
    // Undoes its changes on every way out, including the throws below. The count of started
    // imports falls back to zero only when the outermost batch ends, so nested batches draw on one
    // common limit.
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
        const bool tooMany = tNesting.started >= Limits::kMaxNestedImportFiles;
        // Level has already counted this batch, so the outermost one runs at depth 1. With a limit
        // of N, depths 1 to N load and depth N + 1 is refused.
        bool refused = tooMany || tNesting.depth > Limits::kMaxNestedImports;
        for (const std::string& f : tNesting.files) refused = refused || f == r.key || io->ComparePaths(f, r.key);
        if (refused) {
            DefaultLogger::get()->error(("Files nest too deeply or load themselves, not loading " + r.file).c_str());
            cut = cut || tooMany;
            // Marked as loaded with a null scene, so a later LoadAll does not try it again and
            // GetImport returns null for it.
            r.loaded = true;
            continue;
        }
        ++tNesting.started;
        // Whole maps are replaced, so no property of the previous request carries over to this
        // file.
        state->mIntProperties = r.map.ints;
        state->mFloatProperties = r.map.floats;
        state->mStringProperties = r.map.strings;
        state->mMatrixProperties = r.map.matrices;

        if (!DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->info("%%% BEGIN EXTERNAL FILE %%%");
            DefaultLogger::get()->info(("File: " + r.file).c_str());
        }
        // While the file is being read, a nested batch that asks for it finds its key here and
        // refuses it. Pop is declared after the push, so a push that throws leaves nothing to
        // remove.
        tNesting.files.push_back(r.key);
        struct Pop {
            ~Pop() { tNesting.files.pop_back(); }
        } pop;
        // The nested import draws from the account in force; its refusals show there.
        const MemoryAccount* account = MemoryAccount::Current();
        const uint64_t refusals = account ? account->Refusals() : 0;
        importer->ReadFile(r.file.c_str(), r.flags);
        const std::string error = importer->GetErrorString();
        r.scene = importer->GetOrphanedScene();
        r.loaded = true;
        DefaultLogger::get()->info("%%% END EXTERNAL FILE %%%");
        // The importer reports failure as text, which is turned back into an exception here. If
        // the count goes from 2 to 3 and no scene came back, the allowance ended the load; with a
        // scene flagged incomplete, it only cut it.
        if (account && account->Refusals() != refusals) {
            if (!r.scene) throw MemoryLimitError(error);
            if (r.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE) cut = true;
        } else if (!r.scene && error == kOutOfMemoryText) {
            throw std::bad_alloc();
        }
    }
}

// With a count of 2, the first fetch returns the scene and leaves it with the loader; the second
// removes the request and passes ownership on. Unknown ids and requests not yet loaded give null.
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
