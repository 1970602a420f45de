/*
 * Runs one processing step over the scene an importer holds and turns standard exceptions from it
 * into an error text on the importer's state. ExecuteOnScene stores the progress handler and lets
 * the step read its settings before Execute runs. A failure deletes the scene and nulls its
 * pointer, so a half-processed scene is not handed on.
 */
#include <vorlix/BaseProcess.h>

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>

#include "common/MemoryAccount.h"
#include "core/ImporterState.h"

#include <new>

namespace Vorlix {

BaseProcess::BaseProcess() : mSharedData(nullptr), mProgressHandler(nullptr) {}

BaseProcess::~BaseProcess() = default;

bool BaseProcess::RequireVerboseFormat() const {
    return true;
}

void BaseProcess::SetupProperties(const Importer* /*importer*/) {}

void BaseProcess::ExecuteOnScene(Importer* importer) {
    ImporterState* state = importer->Pimpl();
    mProgressHandler = importer->GetProgressHandler();
    SetupProperties(importer);
    try {
        Execute(state->mScene);
        MemoryAccount::PassRefusedAllocation();
    } catch (const std::bad_alloc&) {
        MemoryAccount::NoteRefusedAllocation();
        state->mErrorString = kOutOfMemoryText;
        DefaultLogger::get()->error(state->mErrorString.c_str());
        delete state->mScene;
        state->mScene = nullptr;
    } catch (const std::exception& e) {
        // A refused allocation can surface as another exception type, so the account is asked
        // before e.what() is used.
        state->mErrorString = MemoryAccount::AllocationRefused() ? kOutOfMemoryText : e.what();
        DefaultLogger::get()->error(state->mErrorString.c_str());
        delete state->mScene;
        state->mScene = nullptr;
    }
}

} // namespace Vorlix
