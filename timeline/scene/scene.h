// The scene file of `ostrel export`: a source clip with an in and out frame,
// the canvas size (1920 x 1080 unless the scene names one), the output size
// and fit mode, and the layers drawn in order on the canvas; or, instead of
// the source, "tracks" of clips (timeline/timeline.h). JSON; see examples/demo.json and the README.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/same_file.h"
#include "scene/scene_values.h"
#include "model/scene_model.h"

namespace ostrel::host {

// The placement keys of a layer or a clip (x, y, width, height, rotation,
// scale, opacity), and with them those of a picture (crop, upright, fit).
void readPlacement(const SceneObject& o, Placement& p);
void readVideo(const SceneObject& o, VideoLayer& v);

// The files an export of the scene reads: the scene file, the source and
// the image layers' pictures.
std::vector<CommandInput> sceneInputs(const std::string& scenePath, const Scene& scene);

// Reads a scene file. On failure returns false and sets `error` to a message
// that names the file and the field.
bool loadScene(const std::string& path, Scene& scene, std::string& error);
// Reads a scene held in memory; relative file names are resolved against
// `baseDir`. Messages start with the key path.
bool loadSceneText(const std::string& json, const std::string& baseDir, Scene& scene, std::string& error);

// "fps" as the scene writes it at `path`: a number, or a string "N/D" (or
// "N") of whole numbers up to 2147483647 each, 1 to 240 frames per second;
// refuses anything else with a SceneError naming `path`.
WrittenRate readWrittenRate(const Json& v, const std::string& path);

}  // namespace ostrel::host
