// Imports under a memory allowance the caller sets (IMPORT_MEMORY_LIMIT_MB), and
// what an import past its allowance leaves: a refusal whose text names what
// would exceed, the allowance and the property that raises it, or a scene
// marked incomplete that says the same in one warning.
#pragma once

#include "common/MemoryAccount.h"

#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <vorlix/config.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace VorlixTest {

/** The keys of an import whose allowance is mb megabytes (0: none). */
inline IntegerKeys AllowanceKeys(int mb) {
    return {{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, mb}};
}

/** The same, for the imports that take a setup. */
inline ImporterSetup AllowanceSetup(int mb) {
    return [mb](Vorlix::Importer& importer) { importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, mb); };
}

/** How a refusal names an allowance the caller set to mb megabytes. */
inline std::string SetAllowance(int mb) {
    return "allowance of " + std::to_string(mb) + " MB (" + VX_CONFIG_IMPORT_MEMORY_LIMIT_MB + " = " +
           std::to_string(mb) + ")";
}

/** How a refusal names the default allowance of an import that read `bytes`. */
inline std::string DefaultAllowance(uint64_t bytes) {
    return "(256 MB + 64 x the " + std::to_string(bytes) + " bytes it read)";
}

/** An account of mb megabytes in force on the thread while it lives: the imports in its time
 *  draw from it (and are not settled), so a test sees what they booked. */
class WatchedAccount {
public:
    explicit WatchedAccount(int mb) : mAccount(WithAllowance(mSettings, mb)), mScope(mAccount) {}
    const Vorlix::MemoryAccount& operator*() const { return mAccount; }
    const Vorlix::MemoryAccount* operator->() const { return &mAccount; }

private:
    static const Vorlix::Importer* WithAllowance(Vorlix::Importer& importer, int mb) {
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, mb);
        return &importer;
    }

    Vorlix::Importer mSettings;
    Vorlix::MemoryAccount mAccount;
    Vorlix::MemoryAccount::Scope mScope;
};

/** Bytes in a megabyte. */
constexpr uint64_t kAllowanceMB = uint64_t(1) << 20;

/** Whether text says that `what` would take the import past its allowance, names the allowance
 *  (SetAllowance, DefaultAllowance) and the property that raises it. */
inline ::testing::AssertionResult NamesTheAllowance(const std::string& text, const std::string& what,
                                                    const std::string& allowance) {
    const std::string past = what + " would take the import past its memory allowance";
    const std::string raise = std::string("raise it with the importer property ") + VX_CONFIG_IMPORT_MEMORY_LIMIT_MB;
    for (const std::string* part : {&past, &allowance, &raise}) {
        if (text.find(*part) == std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << text << "\" does not say \"" << *part << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

/** An import that failed at its allowance: no scene, and an error naming what and the allowance. */
inline ::testing::AssertionResult RefusedAtTheAllowance(const vxScene* scene, const std::string& error,
                                                        const std::string& what, const std::string& allowance) {
    if (scene) return ::testing::AssertionFailure() << "a scene of " << scene->mNumMeshes << " meshes";
    return NamesTheAllowance(error, what, allowance);
}

/** A buffer that Reader imports whole under the default allowance and refuses under an allowance
 *  of mb megabytes, saying that `what` would pass it. */
template <typename Reader>
::testing::AssertionResult RefusedOnlyBelowTheDefault(const std::string& data, const char* hint, int mb,
                                                      const std::string& what) {
    const MemoryImport<Reader> whole(data, hint, 0);
    if (!whole.scene) return ::testing::AssertionFailure() << "refused under the default allowance: " << whole.error;
    if (whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE) {
        return ::testing::AssertionFailure() << "incomplete under the default allowance";
    }
    const MemoryImport<Reader> lowered(data, hint, 0, AllowanceKeys(mb));
    return RefusedAtTheAllowance(lowered.scene, lowered.error, what, SetAllowance(mb));
}

/** An import that kept what fit in its allowance: a scene marked incomplete, exactly one log line
 *  that says `what` would take it past its allowance, which names the allowance and what was left
 *  out (leftOut), and no error line. */
inline ::testing::AssertionResult CutAtTheAllowance(const vxScene* scene, const std::string& error,
                                                    const LogRecord& log, const std::string& what,
                                                    const std::string& allowance, const std::string& leftOut) {
    if (!scene) return ::testing::AssertionFailure() << "no scene: " << error;
    if (!(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE)) return ::testing::AssertionFailure() << "not marked incomplete";
    const std::string past = what + " would take the import past its memory allowance";
    const std::string* warning = nullptr;
    for (const std::string& line : log.lines) {
        if (line.rfind("Error,", 0) == 0) return ::testing::AssertionFailure() << "an error logged: " << line;
        if (line.find(past) == std::string::npos) continue;
        if (warning) return ::testing::AssertionFailure() << "said twice: " << *warning << line;
        warning = &line;
    }
    if (!warning) return ::testing::AssertionFailure() << "\"" << past << "\" not logged";
    if (warning->rfind("Warn,", 0) != 0) return ::testing::AssertionFailure() << "not a warning: " << *warning;
    if (warning->find(leftOut) == std::string::npos) {
        return ::testing::AssertionFailure() << "\"" << *warning << "\" does not say \"" << leftOut << "\"";
    }
    return NamesTheAllowance(*warning, what, allowance);
}

} // namespace VorlixTest
