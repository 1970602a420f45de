// The C interface: import, property stores and log streams.
#include <vorlix/cimport.h>

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/LogStream.h>
#include <vorlix/scene.h>

#include "core/BatchLoader.h"
#include "core/CIOSystem.h"
#include "core/GenericProperty.h"
#include "core/ImporterState.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>

using namespace Vorlix;

/** What a vxPropertyStore handle points to. */
struct vxPropertyStore {
    // Filled by the vxSetImportProperty functions, one map per value type, and handed to an
    // importer by CopyProperties.
    BatchLoader::PropertyMap map;
};

// Declared ahead of the unnamed namespace because LogStreamMap holds pointers to it before the
// class is defined.
class LogToCallbackRedirector;

namespace {

/** Orders C log streams by callback, then by user pointer. */
struct mpred {
    // Two streams are the same key only when both callback and user pointer match, so one callback
    // may be attached several times with different user pointers. std::less gives a total order
    // even for unrelated pointers, which a plain < does not promise.
    bool operator()(const vxLogStream& a, const vxLogStream& b) const {
        if (a.callback != b.callback) return std::less<vxLogStreamCallback>()(a.callback, b.callback);
        return std::less<char*>()(a.user, b.user);
    }
};

typedef std::map<vxLogStream, LogToCallbackRedirector*, mpred> LogStreamMap;

// The text of the last failed import, per thread.
thread_local std::string gLastErrorString;

// Process-wide state of the C interface: log streams and verbosity are set up
// while no import runs.
LogStreamMap gActiveLogStreams;
// Streams made by vxGetPredefinedLogStream, found again by address. A stream stays listed until
// the redirector that serves it is destroyed.
std::list<LogStream*> gPredefinedStreams;
// Holds the last value given to vxEnableVerboseLogging, so a logger created later by
// vxAttachLogStream starts with that severity.
int gVerboseLogging = 0;

const char* const kSceneNotFound =
    "Unable to find the Vorlix::Importer for this vxScene. The C-API does not accept scenes produced by the C++ API "
    "and vice versa";

// Goes to the logger only; the text vxGetErrorString returns does not change.
void ReportSceneNotFoundError() {
    DefaultLogger::get()->error(kSceneNotFound);
}

/** The importer that owns a scene from a C import, or null. */
Importer* OwningImporter(const vxScene* scene) {
    if (!scene || !scene->mPrivate) return nullptr;
    Importer* importer = scene->mPrivate->mOrigImporter;
    // The back pointer alone is not enough: the importer must still hold this very scene.
    // Otherwise vxReleaseImport would delete an importer together with some other scene.
    if (!importer || importer->GetScene() != scene) return nullptr;
    return importer;
}

// Replaces the importer's four maps as a whole instead of merging into them. It has to run before
// the read, which is when loaders look at the properties.
void CopyProperties(Importer& importer, const vxPropertyStore& props) {
    ImporterState* st = importer.Pimpl();
    st->mIntProperties = props.map.ints;
    st->mFloatProperties = props.map.floats;
    st->mStringProperties = props.map.strings;
    st->mMatrixProperties = props.map.matrices;
}

/** Ties a successful import to its importer, or records the failure. */
const vxScene* FinishImport(std::unique_ptr<Importer>& importer, const vxScene* scene) {
    // On failure the importer stays in the caller's unique_ptr and dies there, so its error text
    // is saved first.
    if (!scene) {
        gLastErrorString = importer->GetErrorString();
        return nullptr;
    }
    // The importer's own pointer is used because the private data must be written and the scene
    // passed in is const.
    vxScene* owned = importer->Pimpl()->mScene;
    if (!owned->mPrivate) owned->mPrivate = new ScenePrivateData();
    // Ownership turns around here: the scene now leads to its importer, and vxReleaseImport
    // deletes both through it. The release comes after the allocation above, so if that throws,
    // the unique_ptr still frees the importer.
    owned->mPrivate->mOrigImporter = importer.release();
    return owned;
}

// Attaching and detaching use this same mask. Detaching with fewer kinds would leave the logger
// holding a redirector that is about to be deleted.
const unsigned int kAllMessageKinds =
    Logger::DEBUG_MSG | Logger::INFO_MSG | Logger::WARN_MSG | Logger::ERROR_MSG;

} // namespace

// ---------------------------------------------------------------------------
/** The logger stream behind one attached C stream. */
class LogToCallbackRedirector : public LogStream {
public:
    // Keeps its own copy of the struct, so the caller's may go away; the copy is also the key the
    // destructor looks up.
    explicit LogToCallbackRedirector(const vxLogStream& stream) : mStream(stream) {}

    /** Deletes the predefined stream it served, if any, and leaves the map
     *  of attached streams when it dies with its logger. */
    ~LogToCallbackRedirector() override {
        // The user pointer is only compared with the listed addresses. A caller's own user data is
        // not in the list, so it is neither read nor deleted.
        if (mStream.user) {
            const auto it = std::find(gPredefinedStreams.begin(), gPredefinedStreams.end(),
                                      reinterpret_cast<LogStream*>(mStream.user));
            if (it != gPredefinedStreams.end()) {
                LogStream* predefined = *it;
                gPredefinedStreams.erase(it);
                delete predefined;
            }
        }
        const auto entry = gActiveLogStreams.find(mStream);
        // The entry is removed only if it belongs to this object. After a detach it is already
        // gone, and the lookup finds nothing.
        if (entry != gActiveLogStreams.end() && entry->second == this) gActiveLogStreams.erase(entry);
    }

    void write(const char* message) override {
        if (mStream.callback) mStream.callback(message, mStream.user);
    }

    /** Forgets the stream, so that destroying this object touches nothing. */
    void Disown() {
        // With a null user no predefined stream is deleted, and with a null callback no map entry
        // can match, since vxAttachLogStream refuses such streams.
        mStream.callback = nullptr;
        mStream.user = nullptr;
    }

private:
    vxLogStream mStream;
};

// ---------------------------------------------------------------------------
// Import

const vxScene* vxImportFile(const char* path, unsigned int flags) {
    return vxImportFileEx(path, flags, nullptr);
}

// The shorter import functions all end in the WithProperties variants; null for io or props keeps
// the importer's own file handler or settings.
const vxScene* vxImportFileEx(const char* path, unsigned int flags, vxFileIO* io) {
    return vxImportFileExWithProperties(path, flags, io, nullptr);
}

const vxScene* vxImportFileExWithProperties(const char* path, unsigned int flags, vxFileIO* io,
                                            const vxPropertyStore* props) {
    // No exception may cross into C code. If one is thrown, the unique_ptr frees the importer, the
    // text goes to gLastErrorString and the caller gets null.
    try {
        std::unique_ptr<Importer> importer(new Importer());
        if (props) CopyProperties(*importer, *props);
        if (io) {
            // The wrapper is given up to the importer, while the vxFileIO behind it stays the
            // caller's and must remain valid as long as files are read through it.
            std::unique_ptr<CIOSystemWrapper> wrapper(new CIOSystemWrapper(io));
            importer->SetIOHandler(wrapper.release());
        }
        return FinishImport(importer, importer->ReadFile(path, flags));
    } catch (const std::exception& e) {
        AssignErrorText(gLastErrorString, "std::exception: ", e.what());
    } catch (...) {
        AssignErrorText(gLastErrorString, "Unknown exception during the import");
    }
    return nullptr;
}

const vxScene* vxImportFileFromMemory(const char* buffer, unsigned int length, unsigned int flags,
                                      const char* hint) {
    return vxImportFileFromMemoryWithProperties(buffer, length, flags, hint, nullptr);
}

const vxScene* vxImportFileFromMemoryWithProperties(const char* buffer, unsigned int length, unsigned int flags,
                                                    const char* hint, const vxPropertyStore* props) {
    // Same path as the file import, but without a custom file handler.
    try {
        std::unique_ptr<Importer> importer(new Importer());
        if (props) CopyProperties(*importer, *props);
        return FinishImport(importer, importer->ReadFileFromMemory(buffer, length, flags, hint));
    } catch (const std::exception& e) {
        AssignErrorText(gLastErrorString, "std::exception: ", e.what());
    } catch (...) {
        AssignErrorText(gLastErrorString, "Unknown exception during the import");
    }
    return nullptr;
}

void vxReleaseImport(const vxScene* scene) {
    if (!scene) return;
    try {
        // A scene from a C import goes together with its importer. Any other scene has no importer
        // to free it and is deleted directly.
        if (Importer* importer = OwningImporter(scene)) {
            delete importer;
        } else {
            delete scene;
        }
    } catch (...) {
    }
}

const vxScene* vxApplyPostProcessing(const vxScene* scene, unsigned int flags) {
    try {
        // A null or foreign scene gives no importer; it is reported and left as it was.
        Importer* importer = OwningImporter(scene);
        if (!importer) {
            ReportSceneNotFoundError();
            return nullptr;
        }
        const vxScene* result = importer->ApplyPostProcessing(flags);
        if (!result) {
            // The scene is gone or broken; it goes with its importer.
            delete importer;
            return nullptr;
        }
        // Callers must go on with this pointer. After a failed step the old scene pointer is dead,
        // as its importer has been deleted.
        return result;
    } catch (...) {
        return nullptr;
    }
}

const char* vxGetErrorString() {
    // Points into this thread's string, so it is valid until a later failed import on the same
    // thread changes it. A successful import does not clear the text; before the first failure it
    // is empty, not null.
    return gLastErrorString.c_str();
}

vxBool vxIsExtensionSupported(const char* extension) {
    if (!extension) return VX_FALSE;
    try {
        // Builds a temporary importer for each query, so the answer reflects what a newly created
        // one supports and needs no scene.
        Importer importer;
        return importer.IsExtensionSupported(extension) ? VX_TRUE : VX_FALSE;
    } catch (...) {
        return VX_FALSE;
    }
}

void vxGetExtensionList(vxString* out) {
    if (!out) return;
    try {
        // Cleared before the importer is built, so a failure there leaves an empty list rather
        // than old contents.
        out->Clear();
        Importer importer;
        importer.GetExtensionList(*out);
    } catch (...) {
    }
}

void vxGetMemoryRequirements(const vxScene* scene, vxMemoryInfo* out) {
    if (!out) return;
    try {
        Importer* importer = OwningImporter(scene);
        // Without an owning importer, out is left untouched, so callers should initialise it
        // themselves.
        if (!importer) {
            ReportSceneNotFoundError();
            return;
        }
        importer->GetMemoryRequirements(*out);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Import properties

vxPropertyStore* vxCreatePropertyStore() {
    // A failed allocation returns null, which the setters below ignore and vxReleasePropertyStore
    // accepts.
    return new (std::nothrow) vxPropertyStore();
}

void vxReleasePropertyStore(vxPropertyStore* store) {
    delete store;
}

void vxSetImportPropertyInteger(vxPropertyStore* store, const char* name, int value) {
    if (!store) return;
    // The setters return nothing, so a failure such as running out of memory is swallowed and the
    // caller is not told.
    try {
        SetGenericProperty(store->map.ints, name, value);
    } catch (...) {
    }
}

void vxSetImportPropertyFloat(vxPropertyStore* store, const char* name, float value) {
    if (!store) return;
    try {
        SetGenericProperty(store->map.floats, name, value);
    } catch (...) {
    }
}

void vxSetImportPropertyString(vxPropertyStore* store, const char* name, const vxString* value) {
    if (!store || !value) return;
    try {
        // A C caller's string need not hold a NUL within the buffer.
        const void* nul = std::memchr(value->data, '\0', VX_MAXLEN);
        // The length comes from the first NUL: data starting with 'a', 'b', NUL gives 2. Without a
        // NUL all VX_MAXLEN bytes are taken.
        const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - value->data) : VX_MAXLEN;
        const std::string text(value->data, length);
        SetGenericProperty(store->map.strings, name, text);
    } catch (...) {
    }
}

void vxSetImportPropertyMatrix(vxPropertyStore* store, const char* name, const vxMatrix4x4* value) {
    if (!store || !value) return;
    try {
        SetGenericProperty(store->map.matrices, name, *value);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Logging

void CallbackToLogRedirector(const char* message, char* user) {
    if (!user) return;
    try {
        // The cast is valid only because vxGetPredefinedLogStream made user from a LogStream
        // pointer; this callback must not be paired with any other user data.
        reinterpret_cast<LogStream*>(user)->write(message);
    } catch (...) {
    }
}

vxLogStream vxGetPredefinedLogStream(vxDefaultLogStream kind, const char* file) {
    vxLogStream out;
    out.callback = nullptr;
    out.user = nullptr;
    try {
        std::unique_ptr<LogStream> stream(LogStream::createDefaultStream(kind, file, nullptr));
        // A kind that is not available, or a file stream without a name, returns with a null
        // callback, which vxAttachLogStream then ignores.
        if (!stream) return out;
        // Listed before release(), since push_back may throw and the unique_ptr must still own the
        // stream then.
        gPredefinedStreams.push_back(stream.get());
        out.callback = &CallbackToLogRedirector;
        out.user = reinterpret_cast<char*>(stream.release());
    } catch (...) {
        out.callback = nullptr;
        out.user = nullptr;
    }
    return out;
}

void vxAttachLogStream(const vxLogStream* stream) {
    // A stream without callback would have nothing to call.
    if (!stream || !stream->callback) return;
    try {
        // Attaching an attached stream again changes nothing: a second
        // redirector would deliver every line twice and outlive the
        // predefined stream the first one deletes.
        if (gActiveLogStreams.count(*stream)) return;

        // The first attached stream brings the logger to life. The null name means no log file is
        // opened, in spite of the FILE bit, so at most a debugger stream is added.
        if (DefaultLogger::isNullLogger()) {
            DefaultLogger::create(nullptr, gVerboseLogging == VX_TRUE ? Logger::VERBOSE_LOGGING : Logger::NORMAL_LOGGING,
                                  vxDefaultLogStream_DEBUGGER | vxDefaultLogStream_FILE, nullptr);
        }

        // The map entry is made first, with a null value, because this step can throw; at that
        // point there is no redirector to clean up yet.
        const auto entry = gActiveLogStreams.emplace(*stream, nullptr).first;
        LogToCallbackRedirector* redirector = new (std::nothrow) LogToCallbackRedirector(*stream);
        if (!redirector) {
            gActiveLogStreams.erase(entry);
            return;
        }
        entry->second = redirector;
        try {
            DefaultLogger::get()->attachStream(redirector, kAllMessageKinds);
        } catch (...) {
            // Not attached: leave the caller's stream as it was.
            gActiveLogStreams.erase(entry);
            redirector->Disown();
            delete redirector;
        }
    } catch (...) {
    }
}

vxReturn vxDetachLogStream(const vxLogStream* stream) {
    if (!stream) return vxReturn_FAILURE;
    try {
        const auto it = gActiveLogStreams.find(*stream);
        if (it == gActiveLogStreams.end()) return vxReturn_FAILURE;

        LogToCallbackRedirector* redirector = it->second;
        // The logger must let go of the redirector before it is deleted below, or it would write
        // to a dead object.
        DefaultLogger::get()->detatchStream(redirector, kAllMessageKinds);
        gActiveLogStreams.erase(it);
        // This also deletes a predefined stream behind the redirector, so that vxLogStream must
        // not be attached again.
        delete redirector;

        // The default logger ends with the last attached C stream; the next attach creates a new
        // one.
        if (gActiveLogStreams.empty()) DefaultLogger::kill();
        return vxReturn_SUCCESS;
    } catch (const std::bad_alloc&) {
        return vxReturn_OUTOFMEMORY;
    } catch (...) {
        return vxReturn_FAILURE;
    }
}

void vxDetachAllLogStreams() {
    try {
        // Taken out first: each redirector's destructor looks at the map.
        LogStreamMap streams;
        // Swapping leaves the global map empty, so the destructors find no entry and cannot erase
        // elements from under the loop below.
        streams.swap(gActiveLogStreams);
        Logger* logger = DefaultLogger::get();
        for (const auto& entry : streams) {
            logger->detatchStream(entry.second, kAllMessageKinds);
            delete entry.second;
        }
        // Runs even when no C stream was attached, so this call ends the default logger in every
        // normal case.
        DefaultLogger::kill();
    } catch (...) {
    }
}

void vxEnableVerboseLogging(vxBool enable) {
    // Without a logger the choice is only remembered. Values other than VX_TRUE select normal
    // logging.
    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->setSeverity(enable == VX_TRUE ? Logger::VERBOSE_LOGGING : Logger::NORMAL_LOGGING);
    }
    gVerboseLogging = enable;
}
