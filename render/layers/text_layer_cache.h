// Finished text layers, kept so that a layer drawn again with the same
// records (a title held over many frames, a typewriter between two letters)
// composes its kept content instead of outlining, stroking, filling and
// blurring it all again. The content is the layer's group before its
// opacity is applied: it does not depend on what lies below on the canvas,
// only on the records and the canvas size, which make up the key.
#pragma once

#include <ostrel/render.h>

#include <cairo.h>

#include <string>

#include "../draw/drawing_context.h"
#include "../draw/shadow.h"

namespace ostrel::render {

// What decides the layer's content: every field of the records that is read
// (the family names by their text, not their address) and the canvas size.
std::string textLayerKey(const TextLayerRecord& layer, const TextCharRecord* chars, int32_t canvasWidth,
                         int32_t canvasHeight);

// Composes the content kept under `key` onto the context as the layer's
// group would; false when none is kept.
bool drawKeptTextLayer(DrawingContext& context, const std::string& key);

// Keeps `content` (the cache takes over the reference) with the group's
// parameters under `key`; the least recently drawn entry goes when full.
void keepTextLayer(const std::string& key, cairo_pattern_t* content, const LayerParameters& group);

// Shadows of text layers, kept by what decides their silhouette and place
// (the outlines, the outermost edge, the blur, the offset, the transform)
// and not by their colour: a title whose colours change, or a layer kept
// no more, paints its shadow again instead of blurring it again.
bool keptTextShadow(const std::string& key, ShadowMask& mask);
void keepTextShadow(const std::string& key, const ShadowMask& mask);

// Drops every kept layer and shadow.
void clearKeptTextLayers();

}  // namespace ostrel::render
