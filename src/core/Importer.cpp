// Importer construction, handlers and the import pipeline.
#include <vorlix/Importer.h>

#include <vorlix/BaseImporter.h>
#include <vorlix/BaseProcess.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/scene.h>
#include <vorlix/version.h>

#include "common/MemoryAccount.h"
#include "common/SceneBytes.h"
#include "common/SharedPostProcessInfo.h"
#include "core/DefaultIOSystem.h"
#include "core/DefaultProgressHandler.h"
#include "core/ImporterRegistry.h"
#include "core/ImporterState.h"
#include "core/MaterialIndex.h"
#include "core/MemoryIOSystem.h"
#include "core/Profiler.h"
#include "core/ScenePreprocessor.h"
#include "core/ValidateDataStructure.h"

#include <cstring>
#include <exception>
#include <new>
#include <memory>

namespace Vorlix {

namespace {

// The words of the opening debug line.
#if defined(__x86_64__) || defined(_M_X64)
const char* const kProcessor = "amd64";
#elif defined(__i386__) || defined(_M_IX86)
const char* const kProcessor = "x86";
#elif defined(__aarch64__)
const char* const kProcessor = "arm64";
#else
const char* const kProcessor = "unknown";
#endif

#if defined(_MSC_VER)
const char* const kCompiler = "msvc";
#elif defined(__clang__)
const char* const kCompiler = "clang";
#else
const char* const kCompiler = "gcc";
#endif

void WriteLogOpening(const std::string& file) {
    Logger* l = DefaultLogger::get();
    // With the null logger installed, the text below would be built for nobody.
    if (DefaultLogger::isNullLogger()) return;
    l->info(("Load " + file).c_str());
    std::string line = "Vorlix " + std::to_string(VX_VERSION_MAJOR) + "." + std::to_string(VX_VERSION_MINOR) + "." +
                       std::to_string(VX_VERSION_REVISION) + " " + kProcessor + " " + kCompiler;
    line += " noboost shared singlethreaded";
    l->debug(line.c_str());
}

/** Sets and logs the error text first + second; never throws. */
void SetErrorText(ImporterState& st, const char* first, const char* second = "") noexcept {
    // The text is stored before it is logged, so a logger that throws can't lose it.
    AssignErrorText(st.mErrorString, first, second);
    try {
        DefaultLogger::get()->error(st.mErrorString.c_str());
    } catch (...) {
    }
}

/** Ends an import in failure: no scene, the error text set and logged. */
void FailImport(ImporterState& st, const char* first, const char* second = "") noexcept {
    // The pointer is cleared along with the scene, so that neither GetScene nor DeleteState meets
    // a freed one.
    delete st.mScene;
    st.mScene = nullptr;
    SetErrorText(st, first, second);
}

/** True when the scene has a root node. A scene without one is no result, whatever
 *  the reader or a step left: the import fails. */
bool CheckRootNode(ImporterState& st, const std::string& path) {
    // st.mScene must not be null here; both calls in ReadFile check it first.
    if (st.mScene->mRootNode) return true;
    FailImport(st, ("The import of \"" + path + "\" gave a scene without a root node").c_str());
    return false;
}

/** Frees an importer's state with everything it owns. */
void DeleteState(ImporterState* st) noexcept {
    // Handlers given to SetIOHandler and SetProgressHandler die here too, unless they were taken
    // back before. The constructor also calls this on a half-filled state, which works because
    // deleting a null pointer does nothing.
    for (BaseImporter* r : st->mImporter) delete r;
    for (BaseProcess* p : st->mPostProcessingSteps) delete p;
    delete st->mIOHandler;
    delete st->mProgressHandler;
    delete st->mScene;
    delete st->mPPShared;
    delete st;
}

} // namespace

Importer::Importer() : pimpl(new ImporterState()) {
    try {
        pimpl->mIOHandler = new DefaultIOSystem();
        pimpl->mProgressHandler = new DefaultProgressHandler();
        GetImporterInstanceList(pimpl->mImporter);
        GetPostProcessingStepInstanceList(pimpl->mPostProcessingSteps);
        pimpl->mPPShared = new SharedPostProcessInfo();
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        DeleteState(pimpl);
        throw;
    }
    // The steps are created before the shared data, so they get their pointer to it only now. The
    // importer keeps ownership; the steps just use it.
    for (BaseProcess* p : pimpl->mPostProcessingSteps) p->SetSharedData(pimpl->mPPShared);
}

// Copies the four property maps and nothing else: the new importer has its own default handlers,
// readers and steps, and no scene. As the delegated constructor has finished by then, the
// destructor still frees the state if copying a map throws.
Importer::Importer(const Importer& other) : Importer() {
    pimpl->mIntProperties = other.pimpl->mIntProperties;
    pimpl->mFloatProperties = other.pimpl->mFloatProperties;
    pimpl->mStringProperties = other.pimpl->mStringProperties;
    pimpl->mMatrixProperties = other.pimpl->mMatrixProperties;
}

Importer::~Importer() {
    DeleteState(pimpl);
}

// A handler passed in becomes the importer's and replaces the old one, which is deleted. Null
// installs a new default handler and leaves the old one undeleted, so whoever installed it owns it
// again. If that allocation fails, the old handler simply stays installed.
void Importer::SetIOHandler(IOSystem* io) {
    try {
        if (!io) {
            pimpl->mIOHandler = new DefaultIOSystem();
            pimpl->mIsDefaultHandler = true;
        } else if (pimpl->mIOHandler != io) {
            // Reached only when io differs from the installed handler; otherwise this would delete
            // the very object being installed.
            delete pimpl->mIOHandler;
            pimpl->mIOHandler = io;
            pimpl->mIsDefaultHandler = false;
        }
    } catch (...) {
    }
}

IOSystem* Importer::GetIOHandler() const {
    return pimpl->mIOHandler;
}

bool Importer::IsDefaultIOHandler() const {
    return pimpl->mIsDefaultHandler;
}

// Follows the ownership rules of SetIOHandler: a handler passed in is owned, and null releases the
// installed one without deleting it.
void Importer::SetProgressHandler(ProgressHandler* handler) {
    try {
        if (!handler) {
            pimpl->mProgressHandler = new DefaultProgressHandler();
            pimpl->mIsDefaultProgressHandler = true;
        } else if (pimpl->mProgressHandler != handler) {
            delete pimpl->mProgressHandler;
            pimpl->mProgressHandler = handler;
            pimpl->mIsDefaultProgressHandler = false;
        }
    } catch (...) {
    }
}

ProgressHandler* Importer::GetProgressHandler() const {
    return pimpl->mProgressHandler;
}

bool Importer::IsDefaultProgressHandler() const {
    return pimpl->mIsDefaultProgressHandler;
}

// Clears the error text too, so a message has to be read before this call.
void Importer::FreeScene() {
    delete pimpl->mScene;
    pimpl->mScene = nullptr;
    pimpl->mErrorString.clear();
}

const char* Importer::GetErrorString() const {
    // Points into the stored text, so it holds only until that text next changes, for example in
    // FreeScene or a failed import.
    return pimpl->mErrorString.c_str();
}

void Importer::SetExtraVerbose(bool verbose) {
    pimpl->bExtraVerbose = verbose;
}

const vxScene* Importer::GetScene() const {
    // The importer still owns this scene; FreeScene, the next successful lookup in ReadFile or the
    // destructor may end it. GetOrphanedScene is the way to keep it.
    return pimpl->mScene;
}

// Hands the scene over: the importer forgets it, and the caller has to delete it.
vxScene* Importer::GetOrphanedScene() {
    vxScene* s = pimpl->mScene;
    pimpl->mScene = nullptr;
    pimpl->mErrorString.clear();
    return s;
}

const vxScene* Importer::ReadFileFromMemory(const void* buffer, size_t length, unsigned int flags, const char* hint) {
    try {
        if (!hint) hint = "";
        // Returns before any state but the error text changes, so a scene from an earlier import
        // survives a call with bad parameters.
        if (!buffer || !length || std::strlen(hint) > 100) {
            pimpl->mErrorString = "Invalid parameters passed to ReadFileFromMemory()";
            return nullptr;
        }

        // Everything that may fail is made before the installed system is taken out.
        std::string name = VX_MEMORYIO_MAGIC_FILENAME;
        name += '.';
        // The hint takes the place of a file extension: "obj" gives the magic name followed by
        // ".obj", which the readers see in CanRead. An empty hint leaves the name ending in a dot.
        name += hint;
        std::unique_ptr<MemoryIOSystem> memory(new MemoryIOSystem(static_cast<const uint8_t*>(buffer), length));

        // Borrow the installed system for the time of the read; SetIOHandler(nullptr)
        // hands it back to us without deleting it.
        IOSystem* previous = pimpl->mIOHandler;
        // Without this, SetIOHandler below would delete the borrowed system as the one being
        // replaced.
        pimpl->mIOHandler = nullptr;
        SetIOHandler(memory.release());

        const vxScene* scene = ReadFile(name.c_str(), flags);

        // Deletes the memory system and puts the borrowed one back. ReadFile catches every
        // exception itself, so a failed import gets here as well.
        SetIOHandler(previous);
        return scene;
    } catch (const std::bad_alloc&) {
        FailImport(*pimpl, kOutOfMemoryText);
    } catch (const std::exception& e) {
        FailImport(*pimpl, "std::exception: ", e.what());
    } catch (...) {
        FailImport(*pimpl, "Unknown exception while reading from memory");
    }
    return nullptr;
}

const vxScene* Importer::ReadFile(const char* file, unsigned int flags) {
    try {
        const std::string path = file ? file : "";
        WriteLogOpening(path);

        // Pointers into the former scene end here, even if the new import fails.
        if (pimpl->mScene) {
            DefaultLogger::get()->debug("(Deleting previous scene)");
            FreeScene();
        }

        if (!pimpl->mIOHandler->Exists(path.c_str())) {
            pimpl->mErrorString = "Unable to open file \"" + path + "\".";
            DefaultLogger::get()->error(pimpl->mErrorString.c_str());
            return nullptr;
        }

        // Stays null unless time is to be measured, hence the test before each use.
        std::unique_ptr<Profiling::Profiler> profiler;
        if (GetPropertyInteger(VX_CONFIG_GLOB_MEASURE_TIME, 0)) {
            profiler.reset(new Profiling::Profiler());
            profiler->BeginRegion("total");
        }

        // The first reader to accept wins, so the order of mImporter decides between readers that
        // claim the same file. This pass asks with the last argument false; the next one asks
        // again with true.
        BaseImporter* reader = nullptr;
        for (BaseImporter* r : pimpl->mImporter) {
            if (r->CanRead(path, pimpl->mIOHandler, false)) {
                reader = r;
                break;
            }
        }
        // A dot anywhere in the path will do, even in a folder name. Names made by
        // ReadFileFromMemory always have one, so a buffer without a hint still gets this second
        // pass.
        if (!reader && path.find('.') != std::string::npos) {
            DefaultLogger::get()->info("File extension not known, trying signature-based detection");
            for (BaseImporter* r : pimpl->mImporter) {
                if (r->CanRead(path, pimpl->mIOHandler, true)) {
                    reader = r;
                    break;
                }
            }
        }
        if (!reader) {
            pimpl->mErrorString = "No suitable reader found for the file format of file \"" + path + "\".";
            DefaultLogger::get()->error(pimpl->mErrorString.c_str());
            return nullptr;
        }

        DefaultLogger::get()->info("Found a matching importer for this file format");
        pimpl->mProgressHandler->Update(-1.f);
        if (profiler) profiler->BeginRegion("import");

        // One allowance for the reader and the steps; an import nested in another uses the outer one's.
        MemoryAccount ownAccount(this);
        const MemoryAccount::Scope accountScope(ownAccount);

        {
            // The flag is true for the library's own readers and false for those the caller
            // registered. The block ends the scope right after the read, before the steps open
            // scopes of their own.
            const MaterialIndexScope scope(!IsCallers(pimpl->mCallerReaders, static_cast<const BaseImporter*>(reader)));
            pimpl->mScene = reader->ReadFile(this, path, pimpl->mIOHandler);
        }
        // What the reader held beside the scene is gone; the steps start from what the scene holds.
        if (pimpl->mScene && accountScope.Outermost()) ownAccount.Settle(SceneBytes(pimpl->mScene));
        pimpl->mProgressHandler->Update(-1.f);
        if (profiler) profiler->EndRegion("import");

        if (!pimpl->mScene) {
            // The reader's own reason is passed on; the text below only fills in when it gave
            // none, so a null result never comes without a message.
            pimpl->mErrorString = reader->GetErrorString();
            if (pimpl->mErrorString.empty()) {
                pimpl->mErrorString = "The reader gave no scene and no reason for file \"" + path + "\".";
            }
        } else if (CheckRootNode(*pimpl, path)) {
            const MaterialIndexScope scope(true);
            // Validation runs on the scene as the reader left it, before the preprocessor changes
            // it. The flag is masked out of the later ApplyPostProcessing call, so the check isn't
            // repeated there.
            if (flags & vxProcess_ValidateDataStructure) {
                ValidateDSProcess validator;
                validator.ExecuteOnScene(this);
                // The validator may drop the scene, and the preprocessor needs one.
                if (!pimpl->mScene) return nullptr;
            }

            if (profiler) profiler->BeginRegion("preprocess");
            ScenePreprocessor pre(pimpl->mScene);
            pre.ProcessScene();
            pimpl->mProgressHandler->Update(-1.f);
            if (profiler) profiler->EndRegion("preprocess");

            // A pipeline ended by an exception leaves the scene half processed.
            if (!ApplyPostProcessing(flags & ~vxProcess_ValidateDataStructure) && pimpl->mScene) {
                // Null from ApplyPostProcessing with the scene still present means that an
                // exception ended it. If a step dropped the scene itself, neither branch runs and
                // the error text stays as it is.
                delete pimpl->mScene;
                pimpl->mScene = nullptr;
            } else if (pimpl->mScene) {
                // Checked a second time because a step may have removed the root node.
                CheckRootNode(*pimpl, path);
            }
        }

        pimpl->mPPShared->Clear();
        if (profiler) profiler->EndRegion("total");
    } catch (const std::bad_alloc&) {
        FailImport(*pimpl, kOutOfMemoryText);
    } catch (const std::exception& e) {
        FailImport(*pimpl, "std::exception: ", e.what());
    } catch (...) {
        FailImport(*pimpl, "Unknown exception during the import");
    }
    return pimpl->mScene;
}

// Runs the active steps on the current scene, either from ReadFile or called directly. Null means
// that there was no scene, that a step dropped it or that an exception ended the run; without
// flags the scene comes back untouched.
const vxScene* Importer::ApplyPostProcessing(unsigned int flags) {
    if (!pimpl->mScene) return nullptr;
    if (!flags) return pimpl->mScene;

    try {
        const MaterialIndexScope scope(true);
        DefaultLogger::get()->info("Entering post processing pipeline");

        // A scene of the caller's counts as the input of the steps' allowance.
        MemoryAccount ownAccount(this);
        const MemoryAccount::Scope accountScope(ownAccount);
        // Within ReadFile the account there is the outermost, so the scene isn't counted as input
        // again. Only a direct call gets here with an account of its own.
        if (accountScope.Outermost()) {
            const uint64_t sceneBytes = SceneBytes(pimpl->mScene);
            ownAccount.AddInput(sceneBytes);
            ownAccount.Settle(sceneBytes);
        }

        // ReadFile has masked this flag out, so this serves direct calls.
        if (flags & vxProcess_ValidateDataStructure) {
            ValidateDSProcess validator;
            validator.ExecuteOnScene(this);
            if (!pimpl->mScene) return nullptr;
        }

        if (pimpl->bExtraVerbose) {
            DefaultLogger::get()->warn("Not a debug build, ignoring extra verbose setting");
        }

        std::unique_ptr<Profiling::Profiler> profiler;
        if (GetPropertyInteger(VX_CONFIG_GLOB_MEASURE_TIME, 0)) profiler.reset(new Profiling::Profiler());

        bool completed = true;
        // Steps run in the order of the list, whatever the order of the flag bits; each decides by
        // IsActive whether it takes part.
        for (BaseProcess* step : pimpl->mPostProcessingSteps) {
            if (step->IsActive(flags)) {
                if (profiler) profiler->BeginRegion("postprocess");
                {
                    // Overrides the outer scope for this one step, with false for steps the caller
                    // registered.
                    const MaterialIndexScope stepScope(
                        !IsCallers(pimpl->mCallerSteps, static_cast<const BaseProcess*>(step)));
                    step->ExecuteOnScene(this);
                }
                pimpl->mProgressHandler->Update(-1.f);
                if (profiler) profiler->EndRegion("postprocess");
            }
            // A step reports failure by leaving no scene; the steps after it would have nothing to
            // work on.
            if (!pimpl->mScene) {
                completed = false;
                break;
            }
        }
        // Adds to the flags of earlier runs on the same scene, and only when the whole list was
        // gone through. All flags passed in are recorded, whether or not a step acted on them.
        if (completed) pimpl->mScene->mPrivate->mPPStepsApplied |= flags;

        pimpl->mPPShared->Clear();
        DefaultLogger::get()->info("Leaving post processing pipeline");
    } catch (const std::bad_alloc&) {
        // SetErrorText, unlike FailImport, keeps the scene. ReadFile relies on that to tell an
        // exception from a dropped scene, and deletes the half-processed scene itself.
        SetErrorText(*pimpl, kOutOfMemoryText);
        return nullptr;
    } catch (const std::exception& e) {
        SetErrorText(*pimpl, "std::exception: ", e.what());
        return nullptr;
    } catch (...) {
        SetErrorText(*pimpl, "Unknown exception in the post processing pipeline");
        return nullptr;
    }
    return pimpl->mScene;
}

} // namespace Vorlix
