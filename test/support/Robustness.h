// The robustness loop of the format tests: copies of one good file, cut short
// or with single bytes changed, must each import without a crash (ASan shows
// one) and end cleanly: no scene and an error text, or a scene with a root
// node and no error text. Each copy is read once with no flags, as a user's
// first call does, and a scene read so must pass the validator, since nothing
// else checks it for that user. An import whose flags run more steps than the
// validation is read as written too.
#pragma once

#include <vorlix/scene.h>

#include "core/ValidateDataStructure.h"
#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace VorlixTest {

/** One changed copy of the good file. */
struct Corruption {
    enum Kind { Prefix, Xor, Set };
    Kind kind;
    /** The length of a prefix, or the position of the changed byte. */
    size_t at;
    /** The mask a byte was xor-ed with, or the value it was set to. */
    unsigned char value;

    std::string Describe() const {
        if (kind == Prefix) return "prefix of " + std::to_string(at) + " bytes";
        return "byte " + std::to_string(at) + (kind == Xor ? " xor " : " set to ") + std::to_string(value);
    }
};

/** The copies a loop reads: every prefixStep-th prefix from prefixFrom bytes on, and every byteStep-th byte
 *  from byteFrom on, xor-ed with each mask or set to each value (a value the byte has is left out), or with
 *  one of them in turn. A step of 0 leaves that kind out. */
struct Corruptions {
    size_t prefixFrom = 0, prefixStep = 1;
    size_t byteFrom = 0, byteStep = 1;
    std::vector<unsigned char> masks = MaskList(0x80);
    /** Bytes set to these values instead of xor-ed. */
    std::vector<unsigned char> values;
    /** The k-th byte of the sample gets the k-th mask or value only, round the list. */
    bool inTurn = false;

    /** All bits, the given bit, the low bit. (Built from an array: GCC's -O2 flow analysis
     *  misreads an initializer list inlined here as uninitialized.) */
    static std::vector<unsigned char> MaskList(unsigned char bit) {
        const unsigned char list[] = {0xFF, bit, 0x01};
        return std::vector<unsigned char>(list, list + 3);
    }
    /** Binary files: all bits, the top bit, the low bit. */
    static Corruptions Binary() { return Corruptions(); }
    /** Text files: all bits, the case bit, the low bit. */
    static Corruptions Text() { return Corruptions().Masks(MaskList(0x20)); }

    Corruptions& Prefixes(size_t step, size_t from = 0) {
        prefixStep = step;
        prefixFrom = from;
        return *this;
    }
    Corruptions& NoPrefixes() { return Prefixes(0); }
    Corruptions& Bytes(size_t step, size_t from = 0) {
        byteStep = step;
        byteFrom = from;
        return *this;
    }
    Corruptions& NoBytes() { return Bytes(0); }
    Corruptions& Masks(std::vector<unsigned char> m, bool oneInTurn = false) {
        masks = std::move(m);
        values.clear();
        inTurn = oneInTurn;
        return *this;
    }
    Corruptions& SetTo(std::vector<unsigned char> v, bool oneInTurn = false) {
        values = std::move(v);
        masks.clear();
        inTurn = oneInTurn;
        return *this;
    }
};

/** Calls f(data, corruption) with every copy of `good` that `which` names. */
template <typename F>
void ForEachCorruption(const std::string& good, const Corruptions& which, F f) {
    if (which.prefixStep) {
        for (size_t n = which.prefixFrom; n < good.size(); n += which.prefixStep) {
            f(good.substr(0, n), Corruption{Corruption::Prefix, n, 0});
        }
    }
    if (!which.byteStep) return;
    const bool set = !which.values.empty();
    const std::vector<unsigned char>& list = set ? which.values : which.masks;
    std::string data = good;
    size_t sampled = 0;
    for (size_t i = which.byteFrom; i < good.size(); i += which.byteStep, ++sampled) {
        const unsigned char original = static_cast<unsigned char>(good[i]);
        for (size_t k = 0; k < list.size(); ++k) {
            if (which.inTurn && k != sampled % list.size()) continue;
            if (set && list[k] == original) continue;
            data[i] = static_cast<char>(set ? list[k] : original ^ list[k]);
            f(data, Corruption{set ? Corruption::Set : Corruption::Xor, i, list[k]});
        }
        data[i] = good[i];
    }
}

/** The scene of an import's result: a scene pointer, an owned scene, or none for the results of a parser. */
template <typename Result>
const vxScene* SceneOf(const Result& result) {
    if constexpr (std::is_convertible<const Result&, const vxScene*>::value) {
        return result;
    } else if constexpr (std::is_same<Result, std::unique_ptr<vxScene>>::value) {
        return result.get();
    } else {
        return nullptr;
    }
}

/** The validator's message on the scene, or "" when it passes. */
inline std::string ValidationError(const vxScene& scene) {
    try {
        Vorlix::ValidateDSProcess validator;
        validator.Execute(const_cast<vxScene*>(&scene));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

/** A scene an importer returned to a read with no flags passes the validator. */
template <typename Import>
void ExpectValidWithNoFlags(const Import& imp) {
    const vxScene* scene = SceneOf(imp.scene);
    if (!scene || !scene->mRootNode) return;
    EXPECT_EQ("", ValidationError(*scene)) << "a scene read with no flags fails the validator";
}

/** Where the import of a broken file must end: no scene and an error text, or a scene with a root node and
 *  no error text. */
template <typename Import>
void ExpectEndsCleanly(const Import& imp) {
    if (!imp.scene) {
        EXPECT_FALSE(imp.error.empty()) << "no scene and no error text";
        return;
    }
    EXPECT_EQ("", imp.error) << "a scene and an error text";
    if (const vxScene* scene = SceneOf(imp.scene)) {
        EXPECT_NE(nullptr, scene->mRootNode) << "a scene without a root node";
    }
}

/** Reads every copy of `good` that `which` names with read(data), which gives an import with `scene` and
 *  `error` (as MemoryImport; `scene` may be a parser's own flag of success), expects each to end cleanly,
 *  and calls check(imp, corruption) for a test's own expectations. */
template <typename Read, typename Check>
void ExpectCorruptionsEndCleanly(const std::string& good, const Corruptions& which, Read read, Check check) {
    ForEachCorruption(good, which, [&](const std::string& data, const Corruption& c) {
        SCOPED_TRACE(c.Describe());
        bool asWritten = false;
        {
            SCOPED_TRACE("no flags");
            DefaultPathImports noFlags;
            auto imp = read(data);
            ExpectValidWithNoFlags(imp);
            ExpectEndsCleanly(imp);
            check(imp, c);
            asWritten = noFlags.droppedSteps();
        }
        if (asWritten) {
            const auto imp = read(data);
            ExpectEndsCleanly(imp);
            check(imp, c);
        }
    });
}

template <typename Read>
void ExpectCorruptionsEndCleanly(const std::string& good, const Corruptions& which, Read read) {
    ExpectCorruptionsEndCleanly(good, which, read, [](const auto&, const Corruption&) {});
}

/** The read of an import type built from the bytes alone. */
template <typename Import>
Import ReadAs(const std::string& data) {
    return Import(data);
}

template <typename Import>
void ExpectCorruptionsEndCleanly(const std::string& good, const Corruptions& which = Corruptions::Binary()) {
    ExpectCorruptionsEndCleanly(good, which, ReadAs<Import>);
}

} // namespace VorlixTest
