#include "formats/blend/BlenderDNA.h"

namespace Vorlix {
namespace Blender {

void DNA::RegisterConverters() {
    // The scene structures register here as they are added.
}

} // namespace Blender
} // namespace Vorlix
