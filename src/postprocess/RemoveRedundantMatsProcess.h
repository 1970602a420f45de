// Joins materials whose properties (names aside) are equal and deletes
// materials no mesh uses. Materials named in an exclusion list survive even
// when unused and are never joined with materials outside the list.
#pragma once

#include <vorlix/BaseProcess.h>

#include <string>

namespace Vorlix {

class RemoveRedundantMatsProcess : public BaseProcess {
public:
    RemoveRedundantMatsProcess() = default;
    ~RemoveRedundantMatsProcess() override = default;

    /** Active for vxProcess_RemoveRedundantMats. */
    bool IsActive(unsigned int flags) const override;
    /** Reads the name list VX_CONFIG_PP_RRM_EXCLUDE_LIST (default empty). */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Names separated by blanks; a name holding blanks goes between single quotes. */
    void SetFixedMaterialsString(const std::string& list) { mConfigFixedMaterials = list; }
    const std::string& GetFixedMaterialsString() const { return mConfigFixedMaterials; }

private:
    std::string mConfigFixedMaterials;
};

} // namespace Vorlix
