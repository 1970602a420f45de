// Reads one Quake III BSP map ("IBSP") from a pk3 archive into a Q3BSPModel.
#pragma once

#include "formats/q3bsp/Q3BSPFileData.h"

#include <memory>
#include <string>
#include <vector>

namespace Vorlix {
namespace Q3BSP {

class Q3BSPZipArchive;

class Q3BSPFileParser {
public:
    /** Reads and parses the entry; getModel() is null when that failed. */
    Q3BSPFileParser(const std::string& mapName, Q3BSPZipArchive* archive);

    Q3BSPModel* getModel() const { return mModel.get(); }

    /** Parses a map held in memory (the archive reader hands its entry here). */
    static std::unique_ptr<Q3BSPModel> Parse(const std::vector<uint8_t>& data, const std::string& name);

private:
    bool readData(const std::string& mapName);

    std::vector<uint8_t> mData;
    std::unique_ptr<Q3BSPModel> mModel;
    Q3BSPZipArchive* mArchive;
};

} // namespace Q3BSP
} // namespace Vorlix
