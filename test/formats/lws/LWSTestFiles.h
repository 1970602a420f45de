// LightWave scenes for the reader tests, written by hand, with the objects they load.
#pragma once

#include "support/LWOWriter.h"

#include <map>
#include <string>

namespace LWSTest {

/** A version 3 scene: an object loaded twice, a null object, a light and a camera. */
inline const char* const kVersion3 =
    "LWSC\n"
    "3\n"
    "\n"
    "FirstFrame 1\n"
    "LastFrame 61\n"
    "FramesPerSecond 25\n"
    "\n"
    "LoadObject Objects/box.lwo\n"
    "ShowObject 8 2\n"
    "NumChannels 9\n"
    "Channel 0\n"
    "{ Envelope\n"
    "  2\n"
    "  Key 0 0 3\n"
    "  Key 2 1 3\n"
    "  Behaviors 1 1\n"
    "}\n"
    "Channel 1\n"
    "{ Envelope\n"
    "  1\n"
    "  Key 5 0 3\n"
    "  Behaviors 1 1\n"
    "}\n"
    "\n"
    "LoadObject Objects/box.lwo\n"
    "ParentItem 10000000\n"
    "\n"
    "AddNullObject Helper\n"
    "\n"
    "AddLight\n"
    "LightName Sun\n"
    "LightColor 1 0.5 0\n"
    "LightIntensity 2\n"
    "LightType 2\n"
    "LightConeAngle 30\n"
    "LightEdgeAngle 10\n"
    "ParentItem 10000002\n"
    "\n"
    "AddCamera\n"
    "Plugin CameraHandler 1 Perspective\n"
    "EndPlugin\n";

/** The scene as the file `name` and the object it loads. */
inline std::map<std::string, std::string> SceneFiles(const std::string& scene, const std::string& name = "scene.lws") {
    return {{name, scene}, {"Objects/box.lwo", VorlixTest::Iff::Cube().Write2()}};
}

} // namespace LWSTest
