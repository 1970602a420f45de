/*
 * Keeps the memory budget of an import: bookings count against a limit that, unless set by the
 * caller, grows with the input counted so far. The limit is worked out anew for each booking, so
 * input has to be counted before the bookings it should pay for. Scope publishes an account
 * through a thread-local pointer, where AccountRef finds it or else makes its own.
 */
#include "common/MemoryAccount.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <limits>

namespace Vorlix {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kMB = uint64_t(1) << 20;

thread_local MemoryAccount* tCurrent = nullptr;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    // Compares with the room left because a + b could wrap: for a = kMax - 1 and b = 5 the room is
    // 1, so the result is kMax.
    return b > kMax - a ? kMax : a + b;
}

std::string Megabytes(uint64_t bytes) {
    // Rounds to the nearest MB, halves upwards; testing the remainder avoids an addition that
    // could overflow near kMax.
    return std::to_string(bytes / kMB + (bytes % kMB >= kMB / 2 ? 1 : 0));
}

} // namespace

MemoryAccount::MemoryAccount(const Importer* importer) {
    const int mb = importer ? importer->GetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, -1) : -1;
    if (mb == 0) {
        mUnlimited = true;
    } else if (mb > 0) {
        mFixed = true;
        mFixedLimit = uint64_t(mb) * kMB;
    }
}

void MemoryAccount::AddInput(uint64_t bytes) {
    mInputBytes = SaturatingAdd(mInputBytes, bytes);
}

void MemoryAccount::AddInputFile(const std::string& name, uint64_t bytes) {
    try {
        if (!mFilesCounted.insert(name).second) return;
    } catch (...) {
        // Counted as new: the allowance only grows by it.
    }
    AddInput(bytes);
}

uint64_t MemoryAccount::Limit() const {
    if (mUnlimited) return kMax;
    if (mFixed) return mFixedLimit;
    const uint64_t rate = kDefaultBytesPerInputByte;
    // The division tests for overflow before multiplying. 1 MB of input gives 256 + 64 = 320 MB.
    return SaturatingAdd(kDefaultAllowance, mInputBytes > kMax / rate ? kMax : mInputBytes * rate);
}

uint64_t MemoryAccount::Left() const {
    const uint64_t limit = Limit();
    // Settle can set mUsed above the limit, where the subtraction would wrap.
    return mUsed >= limit ? 0 : limit - mUsed;
}

bool MemoryAccount::TryTake(uint64_t bytes) {
    if (mUnlimited) {
        mUsed = SaturatingAdd(mUsed, bytes);
        return true;
    }
    // As bytes fit into Left(), the addition below cannot pass the limit or wrap.
    if (bytes > Left()) {
        ++mRefusals;
        return false;
    }
    mUsed += bytes;
    return true;
}

void MemoryAccount::Take(uint64_t bytes, const char* what, const std::string& prefix) {
    if (!TryTake(bytes)) throw MemoryLimitError(prefix + Message(what));
}

void MemoryAccount::Give(uint64_t bytes) {
    mUsed = bytes > mUsed ? 0 : mUsed - bytes;
}

std::string MemoryAccount::Message(const char* what) const {
    return std::string(what) + " would take the import past its " + Allowance();
}

std::string MemoryAccount::Allowance() const {
    std::string basis;
    if (mFixed) {
        basis = std::string(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB) + " = " + std::to_string(mFixedLimit / kMB);
    } else {
        basis = Megabytes(kDefaultAllowance) + " MB + " + std::to_string(kDefaultBytesPerInputByte) +
                " x the " + std::to_string(mInputBytes) + " bytes it read";
    }
    return "memory allowance of " + Megabytes(Limit()) + " MB (" + basis + "); raise it with the importer property " +
           VX_CONFIG_IMPORT_MEMORY_LIMIT_MB + " (0: no limit)";
}

MemoryAccount* MemoryAccount::Current() {
    return tCurrent;
}

// Both members read tCurrent before the body changes it, so a nested scope takes the outer
// account.
MemoryAccount::Scope::Scope(MemoryAccount& account) : mInForce(tCurrent ? tCurrent : &account), mInstalled(!tCurrent) {
    if (mInstalled) tCurrent = &account;
}

MemoryAccount::Scope::~Scope() {
    // A nested scope leaves the pointer alone, keeping the outer account in force.
    if (mInstalled) tCurrent = nullptr;
}

MemoryAccount* AccountRef::Get() const {
    if (mAccount) return mAccount;
    // Made outside an import and used inside one: the import's account.
    mAccount = MemoryAccount::Current();
    if (mAccount) return mAccount;
    mOwn = std::make_shared<MemoryAccount>();
    mOwn->AddInput(mInputBytes);
    // mOwn keeps the account alive for this raw pointer, also in copies of the reference.
    mAccount = mOwn.get();
    return mAccount;
}

} // namespace Vorlix
