# The reader lists of the test programs (cmake/VorlixReaderLists.cmake), run
# as a script: a folder counts only with a registered reader, and a narrower
# list keeps the registry's conditions around what it keeps.
#   cmake -DVORLIX_SOURCE_DIR=<source> -DWORK_DIR=<scratch folder> -P ReaderListsTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${VORLIX_SOURCE_DIR}/cmake/VorlixReaderLists.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})

set(failures 0)
macro(fail what)
  message(SEND_ERROR "not so: ${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

# A registry as the library writes one: one reader under a build option, one
# whose header is included but which is not registered.
set(registry ${WORK_DIR}/ImporterRegistry.cpp)
file(WRITE ${registry} [=[
#include "core/ImporterRegistry.h"

#include <vorlix/BaseImporter.h>

#include "formats/obj/ObjFileImporter.h"
#include "formats/old/OldImporter.h"
#ifndef VORLIX_NO_PLY
#include "formats/ply/PLYImporter.h"
#endif

namespace Vorlix {

void GetImporterInstanceList(std::vector<BaseImporter*>& out) {
    out.reserve(64);
#ifndef VORLIX_NO_PLY
    out.push_back(new PLYImporter());
#endif
    out.push_back(new ObjFileImporter());
}

} // namespace Vorlix
]=])
vorlix_read_reader_registry(${registry} REG)
if(NOT (REG_ERROR STREQUAL ""))
  fail("the registry reads without error, got '${REG_ERROR}'")
endif()
if(NOT ("obj" IN_LIST REG_FAMILIES AND "ply" IN_LIST REG_FAMILIES))
  fail("obj and ply hold readers")
endif()
if(NOT (NOT "old" IN_LIST REG_FAMILIES))
  fail("a header alone makes no reader folder")
endif()

vorlix_reader_list_source(REG test_x source old)
if(NOT (source_ERROR MATCHES "src/formats/old holds no reader"))
  fail("a folder without registration is refused")
endif()

vorlix_reader_list_source(REG test_x source ply)
if(NOT (source_ERROR STREQUAL ""))
  fail("ply is a reader folder")
endif()
string(FIND "${source}" "#ifndef VORLIX_NO_PLY\n    out.push_back(new PLYImporter());\n#endif\n" guarded)
if(NOT (guarded GREATER -1))
  fail("the registration keeps its condition:\n${source}")
endif()
string(FIND "${source}" "#ifndef VORLIX_NO_PLY\n#include \"formats/ply/PLYImporter.h\"\n#endif\n" header)
if(NOT (header GREATER -1))
  fail("the include keeps its condition")
endif()
string(FIND "${source}" "ObjFileImporter" obj)
if(NOT (obj EQUAL -1))
  fail("a folder not asked for is left out")
endif()

vorlix_reader_list_source(REG test_x source ply obj)
string(FIND "${source}" "PLYImporter());\n#endif\n    out.push_back(new ObjFileImporter());" order)
if(NOT (order GREATER -1))
  fail("the registry's order is kept")
endif()

vorlix_reader_list_source(REG test_x source)
string(FIND "${source}" "(void)out;" none)
if(NOT (none GREATER -1))
  fail("an empty list uses its argument")
endif()

# A registration without its header is refused.
file(WRITE ${WORK_DIR}/Headless.cpp "void GetImporterInstanceList(std::vector<BaseImporter*>& out) {\n    out.push_back(new LostImporter());\n}\n")
vorlix_read_reader_registry(${WORK_DIR}/Headless.cpp HEADLESS)
if(NOT (HEADLESS_ERROR MATCHES "no header found for reader LostImporter"))
  fail("a registration needs its header")
endif()

# The library's own registry reads cleanly.
vorlix_read_reader_registry(${VORLIX_SOURCE_DIR}/src/core/ImporterRegistry.cpp LIB)
if(NOT (LIB_ERROR STREQUAL ""))
  fail("the library's registry reads: '${LIB_ERROR}'")
endif()
if(NOT ("obj" IN_LIST LIB_FAMILIES AND NOT "step" IN_LIST LIB_FAMILIES))
  fail("the library's reader folders")
endif()

if(failures)
  message(FATAL_ERROR "${failures} reader list checks failed")
endif()
message(STATUS "reader lists: all checks passed")
