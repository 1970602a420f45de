// The one memory allowance of an import. Readers and steps book the bytes of
// what they make (scene data, and large working data such as inflated streams
// or a document's vertex streams) before they make them; past the allowance a
// booking fails with one message that names what would exceed, the allowance
// and the property that raises it.
//
// The allowance is VX_CONFIG_IMPORT_MEMORY_LIMIT_MB when the caller sets it (0:
// none), otherwise kDefaultAllowance plus kDefaultBytesPerInputByte for every
// byte the import reads: its file and every file it opens, each counted once,
// as it is opened. An import's account is in force on its thread for the whole
// import; imports nested in it (files that load files) draw from the same one.
#pragma once

#include <vorlix/DeadlyImportError.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

struct vxScene;

namespace Vorlix {

class Importer;

/** A booking the allowance refused; readers that skip records they cannot use let it pass. */
class MemoryLimitError : public DeadlyImportError {
public:
    explicit MemoryLimitError(const std::string& message) : DeadlyImportError(message) {}
};

/** For a handler that skips a record it cannot use: rethrows the exception in flight when it is
 *  an allocation failure or a refused memory booking, which end the import instead. */
inline void PassResourceFailures() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const MemoryLimitError&) {
        throw;
    } catch (...) {
    }
}

/** The error text of an import that an allocation failure ended. */
constexpr const char* kOutOfMemoryText = "The import ran out of memory: the system refused an allocation";

class MemoryAccount {
public:
    static constexpr uint64_t kDefaultAllowance = uint64_t(256) << 20;
    static constexpr uint64_t kDefaultBytesPerInputByte = 64;

    /** The default allowance, for no input yet. */
    MemoryAccount() = default;
    /** The allowance the importer's VX_CONFIG_IMPORT_MEMORY_LIMIT_MB sets; the default when it
     *  is unset or negative; no limit for 0. */
    explicit MemoryAccount(const Importer* importer);
    MemoryAccount(const MemoryAccount&) = delete;
    MemoryAccount& operator=(const MemoryAccount&) = delete;

    /** Counts bytes of input (a buffer, a caller's scene). */
    void AddInput(uint64_t bytes);
    /** Counts a file the import opens; one already counted under this name is not counted again. */
    void AddInputFile(const std::string& name, uint64_t bytes);

    /** Books bytes; false, and nothing booked, past the allowance. */
    bool TryTake(uint64_t bytes);
    /** Books bytes; throws MemoryLimitError (prefix, then Message(what)) past the allowance. */
    void Take(uint64_t bytes, const char* what, const std::string& prefix = std::string());
    /** Returns bytes booked earlier that are no longer held. */
    void Give(uint64_t bytes);
    /** Sets what the account holds to what is left of a stage's work (the scene's size). */
    void Settle(uint64_t bytes) { mUsed = bytes; }

    /** The allowance in bytes; UINT64_MAX without one. */
    uint64_t Limit() const;
    uint64_t Used() const { return mUsed; }
    /** Bytes that may still be booked. */
    uint64_t Left() const;
    bool Unlimited() const { return mUnlimited; }
    uint64_t InputBytes() const { return mInputBytes; }
    /** Bookings refused so far: an import nested in another tells by it whether the allowance
     *  ended or cut it. */
    uint64_t Refusals() const { return mRefusals; }

    /** "<what> would take the import past its memory allowance of N MB (...); ...": the text
     *  of a refused booking. */
    std::string Message(const char* what) const;
    /** "memory allowance of N MB (...); raise it with the importer property ...": the allowance
     *  and how to raise it, for a message that names them. */
    std::string Allowance() const;

    /** The account of the import in progress on this thread; null outside one. */
    static MemoryAccount* Current();

    /** Puts an account in force on this thread for the scope's life, unless one already is
     *  (an import nested in another draws from the outer one's). */
    class Scope {
    public:
        explicit Scope(MemoryAccount& account);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        /** The account in force: the outer one when there was one. */
        MemoryAccount& Account() const { return *mInForce; }
        /** Whether this scope put its account in force. */
        bool Outermost() const { return mInstalled; }

    private:
        MemoryAccount* mInForce;
        bool mInstalled;
    };

private:
    uint64_t mFixedLimit = 0;  // set by the caller, when mFixed
    bool mFixed = false;
    bool mUnlimited = false;
    uint64_t mInputBytes = 0;
    uint64_t mUsed = 0;
    uint64_t mRefusals = 0;
    std::unordered_set<std::string> mFilesCounted;
};

/** The account in force, or one of its own with the default allowance for inputBytes when
 *  no import is in progress on the thread (a reader's parts run on their own by a test). The
 *  account is found, or the own one made, when first used, so that making and assigning
 *  references allocates nothing; copies made after that share it. */
class AccountRef {
public:
    explicit AccountRef(uint64_t inputBytes = 0) : mAccount(MemoryAccount::Current()), mInputBytes(inputBytes) {}
    MemoryAccount& operator*() const { return *Get(); }
    MemoryAccount* operator->() const { return Get(); }
    /** Whether the account is this one's own (no import in progress). */
    bool Owned() const { return mAccount == nullptr || mOwn != nullptr; }

private:
    MemoryAccount* Get() const;

    mutable std::shared_ptr<MemoryAccount> mOwn;
    mutable MemoryAccount* mAccount;
    uint64_t mInputBytes;
};

} // namespace Vorlix
