// The exporter: format table, post-processing of the scene copy and blob export.
#include <vorlix/Exporter.h>

#include <vorlix/BaseProcess.h>
#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/SceneCombiner.h"
#include "core/BlobIOSystem.h"
#include "core/DefaultIOSystem.h"
#include "core/ImporterRegistry.h"
#include "core/MaterialIndex.h"
#include "formats/collada/ColladaExporter.h"
#include "formats/obj/ObjExporter.h"
#include "formats/ply/PlyExporter.h"
#include "formats/stl/STLExporter.h"
#include "postprocess/FlipUVsProcess.h"
#include "postprocess/FlipWindingOrderProcess.h"
#include "postprocess/MakeLeftHandedProcess.h"
#include "postprocess/JoinVerticesProcess.h"
#include "postprocess/MakeVerboseFormatProcess.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Vorlix {

namespace {

// The built-in formats, in table order. Each writer adds one row:
//     {"id", "description", "extension", &ExportFunction, enforcedSteps},
const std::vector<Exporter::ExportFormatEntry>& BuiltInFormats() {
    // Built on the first call and shared. Each Exporter copies the table, so registering or
    // removing a format affects that exporter alone. Two formats may share an extension, as stl
    // and stlb do, because they are looked up by id.
    static const std::vector<Exporter::ExportFormatEntry> rows = {
        {"collada", "COLLADA - Digital Asset Exchange Schema", "dae", &ExportSceneCollada, 0},
        {"obj", "Wavefront OBJ format", "obj", &ExportSceneObj, vxProcess_GenSmoothNormals},
        {"stl", "Stereolithography", "stl", &ExportSceneSTL,
         vxProcess_PreTransformVertices | vxProcess_GenNormals | vxProcess_Triangulate},
        {"stlb", "Stereolithography (binary)", "stl", &ExportSceneSTLBinary,
         vxProcess_PreTransformVertices | vxProcess_GenNormals | vxProcess_Triangulate},
        {"ply", "Stanford Polygon Library", "ply", &ExportScenePly, vxProcess_PreTransformVertices},
    };
    return rows;
}

// Steps whose bits stay requested even when the scene went through them.
const unsigned int kAlwaysRequested = vxProcess_MakeLeftHanded | vxProcess_FlipUVs | vxProcess_FlipWindingOrder;

const char* const kNoMasterError = "BlobIOSystem: no data written or master file was not closed properly.";

// ---------------------------------------------------------------------------
// The writers do not look at what their writes return, so the exporter hands
// them a view of its file system that notes every short write and every file
// that could not be opened for writing.

struct WriteRecord {
    bool failed = false;
    std::string file;

    void Fail(const char* name) {
        // Keeps the first failure only, so the error text names the file where the trouble
        // started.
        if (failed) return;
        failed = true;
        file = name ? name : "";
    }
};

class CheckedIOStream : public IOStream {
public:
    // The record is shared, so it stays alive for a stream that outlives the CheckedIOSystem.
    CheckedIOStream(IOStream* inner, const char* name, std::shared_ptr<WriteRecord> record)
        : mInner(inner), mName(name ? name : ""), mRecord(std::move(record)) {}
    // Covers a stream that is deleted without Close. After Release the pointer is null and nothing
    // is deleted.
    ~CheckedIOStream() override { delete mInner; }

    size_t Read(void* buffer, size_t size, size_t count) override { return mInner->Read(buffer, size, count); }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        const size_t n = mInner->Write(buffer, size, count);
        // Writing 10 items and getting 7 back is a failure. A size or count of 0 writes nothing
        // and returns 0 by design, so it is not recorded.
        if (size && count && n < count) mRecord->Fail(mName.c_str());
        return n;
    }
    vxReturn Seek(size_t offset, vxOrigin origin) override { return mInner->Seek(offset, origin); }
    size_t Tell() const override { return mInner->Tell(); }
    size_t FileSize() const override { return mInner->FileSize(); }
    void Flush() override { mInner->Flush(); }

    // Hands the wrapped stream back to Close. The wrapper has nothing to forward to afterwards and
    // may only be deleted.
    IOStream* Release() {
        IOStream* s = mInner;
        mInner = nullptr;
        return s;
    }

private:
    IOStream* mInner;
    std::string mName;
    std::shared_ptr<WriteRecord> mRecord;
};

class CheckedIOSystem : public IOSystem {
public:
    // The wrapped system is borrowed: it must outlive this object and is not deleted by it.
    explicit CheckedIOSystem(IOSystem* inner) : mInner(inner), mRecord(std::make_shared<WriteRecord>()) {}

    bool Exists(const char* path) const override { return mInner->Exists(path); }
    char getOsSeparator() const override { return mInner->getOsSeparator(); }
    bool ComparePaths(const char* one, const char* second) const override {
        return mInner->ComparePaths(one, second);
    }

    IOStream* Open(const char* path, const char* mode) override {
        IOStream* s = mInner->Open(path, mode);
        // Modes such as "wb" or "a" count as writing; "rb" or a null mode does not. Streams for
        // reading are returned unwrapped, and a missing input file is not recorded as a failure.
        const bool writing = mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a'));
        if (!s) {
            if (writing) mRecord->Fail(path);
            return nullptr;
        }
        if (!writing) return s;
        try {
            return new CheckedIOStream(s, path, mRecord);
        } catch (...) {
            // Without a wrapper nobody else would close the stream that is already open.
            mInner->Close(s);
            throw;
        }
    }

    void Close(IOStream* stream) override {
        if (CheckedIOStream* checked = dynamic_cast<CheckedIOStream*>(stream)) {
            // The inner system must get back the stream it opened itself. CIOSystemWrapper::Close,
            // for example, recognises its streams by type and would not close the file behind a
            // wrapper.
            mInner->Close(checked->Release());
            delete checked;
        } else {
            mInner->Close(stream);
        }
    }

    const WriteRecord& Record() const { return *mRecord; }

private:
    IOSystem* mInner;
    std::shared_ptr<WriteRecord> mRecord;
};

// Picks out, by type, the three steps Export runs ahead of the others, so that its loop does not
// run them again. A second flip would undo the first.
bool IsCoordinateStep(const BaseProcess* p) {
    return dynamic_cast<const FlipWindingOrderProcess*>(p) || dynamic_cast<const FlipUVsProcess*>(p) ||
           dynamic_cast<const MakeLeftHandedProcess*>(p);
}

template <class Step>
void RunIfActive(vxScene* scene, unsigned int pp) {
    // Uses a fresh instance rather than the one in the exporter's list.
    Step step;
    if (step.IsActive(pp)) step.Execute(scene);
}

} // namespace

// ---------------------------------------------------------------------------
class ExporterState {
public:
    ExporterState() = default;
    ~ExporterState() {
        delete mBlob;
        for (BaseProcess* p : mPostProcessingSteps) delete p;
    }
    // The blob and the steps are raw owning pointers, so a copy would free them twice.
    ExporterState(const ExporterState&) = delete;
    ExporterState& operator=(const ExporterState&) = delete;

    vxExportDataBlob* mBlob = nullptr;
    // Shared so that ExportToBlob can hold on to the current handler while another one is
    // installed.
    std::shared_ptr<IOSystem> mIOSystem;
    bool mIsDefaultIOHandler = true;
    std::vector<BaseProcess*> mPostProcessingSteps;
    std::string mErrorString;
    std::vector<Exporter::ExportFormatEntry> mExporters;
};

Exporter::Exporter() : pimpl(nullptr) {
    // If a later line throws, ~Exporter does not run; the unique_ptr then frees the state with the
    // steps collected so far.
    std::unique_ptr<ExporterState> state(new ExporterState());
    state->mIOSystem.reset(new DefaultIOSystem());
    GetPostProcessingStepInstanceList(state->mPostProcessingSteps);
    state->mExporters = BuiltInFormats();
    pimpl = state.release();
}

Exporter::~Exporter() {
    delete pimpl;
}

void Exporter::SetIOHandler(IOSystem* io) {
    // Setting the installed handler again must do nothing: reset would delete it and keep the dead
    // pointer.
    if (io && io == pimpl->mIOSystem.get()) return;
    // The exporter takes ownership of io. Null brings back a default file system.
    pimpl->mIOSystem.reset(io ? io : new DefaultIOSystem());
    pimpl->mIsDefaultIOHandler = !io;
}

IOSystem* Exporter::GetIOHandler() const {
    return pimpl->mIOSystem.get();
}

bool Exporter::IsDefaultIOHandler() const {
    return pimpl->mIsDefaultIOHandler;
}

vxReturn Exporter::RegisterExporter(const ExportFormatEntry& desc) {
    // The id is the key of the table: it must be set, and unique, since Export takes the first
    // match.
    if (!desc.mDescription.id) return vxReturn_FAILURE;
    for (const ExportFormatEntry& e : pimpl->mExporters) {
        if (!std::strcmp(e.mDescription.id, desc.mDescription.id)) return vxReturn_FAILURE;
    }
    pimpl->mExporters.push_back(desc);
    return vxReturn_SUCCESS;
}

void Exporter::UnregisterExporter(const char* id) {
    if (!id) return;
    auto& list = pimpl->mExporters;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!std::strcmp(it->mDescription.id, id)) {
            list.erase(it);
            // Stops at once, because erase invalidates the iterator and RegisterExporter admits
            // each id only once.
            return;
        }
    }
}

size_t Exporter::GetExportFormatCount() const {
    return pimpl->mExporters.size();
}

const vxExportFormatDesc* Exporter::GetExportFormatDescription(size_t index) const {
    if (index >= pimpl->mExporters.size()) return nullptr;
    // Points into the table, so registering or removing a format can invalidate it. Do not keep it
    // across such calls.
    return &pimpl->mExporters[index].mDescription;
}

// Finds the format, copies the scene, works out which steps are still needed, runs them on the
// copy and calls the writer. The caller's scene is not changed by the steps.
vxReturn Exporter::Export(const vxScene* scene, const char* formatId, const char* path, unsigned int flags) {
    ExporterState& st = *pimpl;
    st.mErrorString.clear();
    if (!scene) {
        st.mErrorString = "export: no scene given";
        return vxReturn_FAILURE;
    }
    try {
        // The flag only prompts a look at the faces, as it may be stale. A scene without the flag
        // is taken as verbose unchecked.
        const bool verbose = (scene->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT) ? IsVerboseFormat(scene) : true;

        const ExportFormatEntry* entry = nullptr;
        if (formatId) {
            for (const ExportFormatEntry& e : st.mExporters) {
                if (!std::strcmp(e.mDescription.id, formatId)) {
                    entry = &e;
                    break;
                }
            }
        }
        if (!entry) {
            st.mErrorString = std::string("Found no exporter to handle this file format: ") + (formatId ? formatId : "");
            return vxReturn_FAILURE;
        }
        if (!entry->mExportFunction) {
            st.mErrorString = std::string("export: no export function for the file format: ") + formatId;
            return vxReturn_FAILURE;
        }

        std::unique_ptr<vxScene> copy;
        {
            vxScene* made = nullptr;
            SceneCombiner::CopyScene(&made, scene);
            copy.reset(made);
        }
        if (!copy) throw std::bad_alloc();

        unsigned int pp = entry->mEnforcePP | flags;
        const ScenePrivateData* priv = scene->mPrivate;
        // Steps the scene has already been through are dropped. Example: obj enforces
        // GenSmoothNormals, the caller asks for FlipUVs and the import did both; pp ends up as
        // FlipUVs alone. For private data marked mIsCopy the record is not used and everything
        // runs.
        if (priv && !priv->mIsCopy) pp &= ~(priv->mPPStepsApplied & ~kAlwaysRequested);

        // Verbose input is needed if the format enforces JoinVertices or if one active step
        // requires it; the loop stops at the first such step.
        bool needVerbose = (entry->mEnforcePP & vxProcess_JoinVertices) != 0;
        for (const BaseProcess* p : st.mPostProcessingSteps) {
            if (needVerbose) break;
            needVerbose = p->IsActive(pp) && p->RequireVerboseFormat();
        }
        bool mustJoin = false;
        // The steps change a copy of the caller's scene that only they see.
        const MaterialIndexScope steps(true);
        if (needVerbose && !verbose) {
            DefaultLogger::get()->debug("export: Scene data not in verbose format, applying MakeVerboseFormat step first");
            MakeVerboseFormatProcess().Execute(copy.get());
            // Vertices split only for the steps are joined again before writing, unless the format
            // enforces JoinVertices anyway.
            mustJoin = (entry->mEnforcePP & vxProcess_JoinVertices) == 0;
        } else if (needVerbose) {
            // Flagged as sharing vertices, but none are shared: the flag is
            // stale and would make the steps that need verbose input refuse.
            copy->mFlags &= ~VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
        }

        if (pp) {
            // These three run first and in this fixed order, wherever they stand in the step list.
            RunIfActive<FlipWindingOrderProcess>(copy.get(), pp);
            RunIfActive<FlipUVsProcess>(copy.get(), pp);
            RunIfActive<MakeLeftHandedProcess>(copy.get(), pp);
            for (BaseProcess* p : st.mPostProcessingSteps) {
                if (p->IsActive(pp) && !IsCoordinateStep(p)) p->Execute(copy.get());
            }
            if (!copy->mPrivate) copy->mPrivate = new ScenePrivateData();
            // Recorded on the copy, so the writer can see what was applied.
            copy->mPrivate->mPPStepsApplied |= pp;
        }

        // Must come after all steps, since those needing verbose input would refuse shared
        // vertices.
        if (mustJoin) JoinVerticesProcess().Execute(copy.get());

        CheckedIOSystem io(st.mIOSystem.get());
        {
            // A caller may register the writer.
            const MaterialIndexScope writer(false);
            // The writer returns no status. It reports errors by throwing, and the record in io
            // catches failed opens and short writes.
            entry->mExportFunction(path, &io, copy.get());
        }
        // Turns a writer's normal return into a failure when some output did not reach its file.
        if (io.Record().failed) {
            st.mErrorString = "export: failed to write the output file " + io.Record().file;
            return vxReturn_FAILURE;
        }
        return vxReturn_SUCCESS;
    } catch (const DeadlyImportError& e) {
        // Only this kind of exception supplies a text. The handlers below leave mErrorString as it
        // was cleared at the start, so callers must check the return value too.
        st.mErrorString = e.what();
        return vxReturn_FAILURE;
    } catch (const std::bad_alloc&) {
        return vxReturn_OUTOFMEMORY;
    } catch (...) {
        return vxReturn_FAILURE;
    }
}

const vxExportDataBlob* Exporter::ExportToBlob(const vxScene* scene, const char* formatId, unsigned int flags) {
    ExporterState& st = *pimpl;
    // Ends the life of the previous result: pointers from an earlier ExportToBlob or GetBlob are
    // dead from here on. GetOrphanedBlob has to be called first to keep one.
    delete st.mBlob;
    st.mBlob = nullptr;

    // The blob system replaces the current one for this export only; leaving
    // this function in any way reinstalls the kept one and deletes the blob
    // system with whatever it still holds.
    struct Restore {
        ExporterState& st;
        std::shared_ptr<IOSystem> kept;
        ~Restore() { st.mIOSystem = std::move(kept); }
    } restore{st, st.mIOSystem};

    BlobIOSystem* blobIO = nullptr;
    try {
        blobIO = new BlobIOSystem();
        // The former handler survives this reset because restore already holds a reference to it.
        st.mIOSystem.reset(blobIO);
    } catch (const std::bad_alloc&) {
        st.mErrorString.clear();
        return nullptr;
    }

    // Export does all the work, with the magic name as its path, and has set the error text when
    // it fails.
    if (Export(scene, formatId, VX_BLOBIO_MAGIC, flags) != vxReturn_SUCCESS) return nullptr;

    // Must be fetched before returning, as the blob system is deleted on the way out.
    st.mBlob = blobIO->GetBlobChain();
    // The writer succeeded but left no finished master file, so the caller gets null together with
    // this text.
    if (!st.mBlob) st.mErrorString = kNoMasterError;
    return st.mBlob;
}

const char* Exporter::GetErrorString() const {
    return pimpl->mErrorString.c_str();
}

const vxExportDataBlob* Exporter::GetBlob() const {
    return pimpl->mBlob;
}

const vxExportDataBlob* Exporter::GetOrphanedBlob() {
    const vxExportDataBlob* blob = pimpl->mBlob;
    // Gives the blob away: the caller must now free it, and later calls here no longer touch it.
    pimpl->mBlob = nullptr;
    return blob;
}

void Exporter::FreeBlob() {
    delete pimpl->mBlob;
    pimpl->mBlob = nullptr;
    // Also drops the last error text, so read GetErrorString before calling this.
    pimpl->mErrorString.clear();
}

// ---------------------------------------------------------------------------
bool IsVerboseFormat(const vxMesh* mesh) {
    // A missing mesh, or one without faces, shares nothing and counts as verbose.
    if (!mesh || !mesh->mFaces || !mesh->mNumFaces) return true;
    // Indices at or past the vertex count address no vertex and are not counted.
    std::vector<unsigned char> used(mesh->mNumVertices, 0);
    for (unsigned int i = 0; i < mesh->mNumFaces; ++i) {
        const vxFace& face = mesh->mFaces[i];
        if (!face.mIndices) continue;
        for (unsigned int j = 0; j < face.mNumIndices; ++j) {
            const unsigned int idx = face.mIndices[j];
            if (idx >= mesh->mNumVertices) continue;
            // A vertex used twice ends the search. With triangles 0,1,2 and 0,2,3 the second one
            // meets index 0 again, so the mesh is not verbose. A repeat within a single face
            // counts as well.
            if (used[idx]) return false;
            used[idx] = 1;
        }
    }
    return true;
}

bool IsVerboseFormat(const vxScene* scene) {
    if (!scene || !scene->mMeshes) return true;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        // One mesh with shared vertices is enough to make the whole scene non-verbose.
        if (!IsVerboseFormat(scene->mMeshes[i])) return false;
    }
    return true;
}

} // namespace Vorlix
