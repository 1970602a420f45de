// minizip's file callbacks over an IOSystem, so archives are read through the
// import's file system (a memory one too).
#pragma once

namespace Vorlix {

class IOSystem;

class IOSystem2Unzip {
public:
    /** Fills a zlib_filefunc_def (passed as void* so minizip stays out of this header). */
    static void get(IOSystem* io, void* table);
};

} // namespace Vorlix
