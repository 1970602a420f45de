#include "formats/fbx/FBXGeometry.h"

namespace Vorlix {
namespace FBX {

Geometry::Geometry(uint64_t id, const Element& element, const std::string& name, const Document& /*doc*/)
    : Object(id, element, name) {}

Geometry::~Geometry() = default;

} // namespace FBX
} // namespace Vorlix
