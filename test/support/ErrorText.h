// The text of the DeadlyImportError a piece of code throws.
#pragma once

#include <vorlix/DeadlyImportError.h>

#include <string>

namespace VorlixTest {

/** The DeadlyImportError text f throws, or "" when it throws none. */
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const DeadlyImportError& e) {
        return e.what();
    }
    return "";
}

} // namespace VorlixTest
