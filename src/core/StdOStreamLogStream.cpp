// Log stream over a standard output stream (std::cout, std::cerr).
#include "core/StdOStreamLogStream.h"

namespace Vorlix {

StdOStreamLogStream::~StdOStreamLogStream() = default;

void StdOStreamLogStream::write(const char* message) {
    if (!message) {
        // What inserting a null text does with the standard library, without relying on it.
        mOstream.setstate(std::ios_base::badbit);
        return;
    }
    mOstream << message;
    mOstream.flush();
}

} // namespace Vorlix
