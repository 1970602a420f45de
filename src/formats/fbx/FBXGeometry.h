// FBX geometry objects.
#pragma once

#include "formats/fbx/FBXDocument.h"

namespace Vorlix {
namespace FBX {

class Geometry : public Object {
public:
    Geometry(uint64_t id, const Element& element, const std::string& name, const Document& doc);
    ~Geometry() override;
};

} // namespace FBX
} // namespace Vorlix
