#include "common/StreamReader.h"

namespace Vorlix {

namespace Intern {
void ThrowStreamReaderError(const char* message) {
    throw DeadlyImportError(message);
}
} // namespace Intern

template class StreamReader<false, false>;
template class StreamReader<true, false>;
template class StreamReader<true, true>;

} // namespace Vorlix
