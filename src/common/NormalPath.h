// One spelling of a path for every way of writing it: files named under
// several spellings ("b/./m.mtl", "a/../b/m.mtl", "b\\m.mtl") are read and
// counted once.
#pragma once

#include <string>

namespace Vorlix {

/** The path with '\\' as '/', runs of separators as one, "." steps dropped and each "name/.."
 *  pair resolved (leading ".." steps stay; ".." above a root is dropped). Lexical only: links
 *  are not followed and case is kept. */
std::string NormalPath(const std::string& path);

} // namespace Vorlix
