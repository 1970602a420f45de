/*
 * Builds the reader's error texts and throws them as DeadlyImportError, outside the header's
 * templates, and instantiates the three reader variants that the header declares extern.
 */
#include "common/StreamReader.h"

#include <string>

namespace Vorlix {

namespace Intern {

namespace {

std::string Bytes(size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

void ThrowStreamReaderError(const char* message) {
    throw DeadlyImportError(message);
}

// A four-byte read at offset 10 with 3 bytes before the limit ends in "at offset 10: 4 bytes
// asked, 3 left".
void ThrowStreamReaderOverrun(const char* message, size_t offset, size_t asked, size_t left) {
    throw DeadlyImportError(std::string(message) + " at offset " + std::to_string(offset) + ": " + Bytes(asked) +
                            " asked, " + std::to_string(left) + " left");
}

// The position is signed because IncPtr can be asked to step before the buffer start: from offset
// 2, a step of (size_t)-5 reports position -3.
void ThrowStreamReaderMove(const char* message, size_t offset, long long position, size_t limit) {
    throw DeadlyImportError(std::string(message) + " at offset " + std::to_string(offset) + ": position " +
                            std::to_string(position) + " asked, limit " + std::to_string(limit));
}

void ThrowStreamReaderLimit(size_t asked, size_t size) {
    throw DeadlyImportError("StreamReader: Invalid read limit " + std::to_string(asked) + ": the data holds " +
                            Bytes(size));
}

void ThrowStreamReaderTooLarge(size_t offset, size_t size, size_t max) {
    throw DeadlyImportError("StreamReader: File is too large: " + Bytes(size) + " from offset " +
                            std::to_string(offset) + ", at most " + std::to_string(max) + " can be read");
}

} // namespace Intern

// Each extern declaration in the header needs its definition here, or users of that variant fail
// to link.
template class StreamReader<false, false>;
template class StreamReader<true, false>;
template class StreamReader<true, true>;

} // namespace Vorlix
