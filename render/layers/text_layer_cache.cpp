#include "text_layer_cache.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <list>
#include <utility>

#include "cache_key.h"

namespace ostrel::render {
namespace {

// A few layers on screen at once; each entry holds a caption-sized surface.
constexpr size_t kMaxEntries = 8;
// As many shadows, and no more than this many bytes of them (a shadow mask
// is at most 16 M pixels).
constexpr size_t kMaxShadowBytes = 64u << 20;

struct KeptShadow {
  std::string key;
  ShadowMask mask;
};

// Most recently painted first.
std::list<KeptShadow>& shadows() {
  static std::list<KeptShadow> kept;
  return kept;
}

struct Entry {
  std::string key;
  cairo_pattern_t* content;
  LayerParameters group;
};

// Most recently drawn first; releases its patterns with the library. Used
// from the rendering thread only, like the rest of the engine.
struct Entries {
  std::list<Entry> list;
  ~Entries() {
    for (Entry& e : list) cairo_pattern_destroy(e.content);
  }
};

std::list<Entry>& entries() {
  static Entries kept;
  return kept.list;
}

// The bytes of a record with its unread fields zeroed, so that whatever a
// host leaves there does not tell equal records apart.
template <typename Record>
Record withoutReserved(const Record& record, std::initializer_list<std::pair<size_t, size_t>> reserved) {
  Record copy = record;
  for (auto [offset, size] : reserved) std::memset(reinterpret_cast<char*>(&copy) + offset, 0, size);
  return copy;
}

}  // namespace

std::string textLayerKey(const TextLayerRecord& layer, const TextCharRecord* chars, int32_t canvasWidth,
                         int32_t canvasHeight) {
  std::string key;
  appendBytes(key, canvasWidth);
  appendBytes(key, canvasHeight);
  appendBytes(key, withoutReserved(layer, {{offsetof(TextLayerRecord, reserved0), sizeof layer.reserved0},
                                      {offsetof(TextLayerRecord, reserved1), sizeof layer.reserved1}}));
  for (int32_t i = 0; chars != nullptr && i < layer.charCount; ++i) {
    const TextCharRecord& c = chars[i];
    appendBytes(key, withoutReserved(c, {{offsetof(TextCharRecord, fontFamily), sizeof c.fontFamily},
                                         {offsetof(TextCharRecord, reserved0), sizeof c.reserved0},
                                         {offsetof(TextCharRecord, reserved1), sizeof c.reserved1}}));
    appendFamily(key, c.fontFamily);
  }
  return key;
}

bool drawKeptTextLayer(DrawingContext& context, const std::string& key) {
  std::list<Entry>& list = entries();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->key != key) continue;
    list.splice(list.begin(), list, it);
    context.setTransform(Affine::identity());
    context.paintLayerContent(list.front().content, list.front().group);
    return true;
  }
  return false;
}

void keepTextLayer(const std::string& key, cairo_pattern_t* content, const LayerParameters& group) {
  if (content == nullptr) return;
  std::list<Entry>& list = entries();
  list.push_front(Entry{key, content, group});
  while (list.size() > kMaxEntries) {
    cairo_pattern_destroy(list.back().content);
    list.pop_back();
  }
}

bool keptTextShadow(const std::string& key, ShadowMask& mask) {
  std::list<KeptShadow>& list = shadows();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->key != key) continue;
    list.splice(list.begin(), list, it);
    mask = list.front().mask;
    return true;
  }
  return false;
}

void keepTextShadow(const std::string& key, const ShadowMask& mask) {
  if (!mask.surface || mask.bytes() > kMaxShadowBytes) return;
  std::list<KeptShadow>& list = shadows();
  list.push_front(KeptShadow{key, mask});
  size_t bytes = 0;
  for (const KeptShadow& k : list) bytes += k.mask.bytes();
  while (list.size() > kMaxEntries || bytes > kMaxShadowBytes) {
    bytes -= list.back().mask.bytes();
    list.pop_back();
  }
}

void clearKeptTextLayers() {
  std::list<Entry>& list = entries();
  for (Entry& e : list) cairo_pattern_destroy(e.content);
  list.clear();
  shadows().clear();
}

}  // namespace ostrel::render
