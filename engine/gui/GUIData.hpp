// One GUI window behind a GUI id: its style, its named widgets in insertion order with their
// laid-out positions, its title and position, and a title-bar drag. Held by the GUI
// component's table through a shared pointer; the widgets are shared with their references.
// Main thread only.
//
// Layout: widgets flow left to right from (0, 0) of the content origin, with no gap, no row
// height of its own and no wrapping; a widget that starts a new row goes below everything
// placed so far, and so does the one after a widget that ends its row.
// Window rectangle: (0, 0, 0, 0) without widgets; else the position and (style width, or
// padding left + content width + padding right) x (content height + padding top + bottom +
// title height). The title height is int(font height * 1.3) with a title, else 0.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/GUIBackend.hpp"
#include "gui/IWidget.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

struct WidgetEntry {
  String name;
  Point position;  // relative to the content origin, set by the layout
  std::shared_ptr<IWidget> widget;
  // The next entry of the same name, in the order they were added; kNoEntry after the last.
  uint32_t nextOfName = kNoEntry;
  static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
};

// How a background texture of size (tw, th) fills a window of size (w, h) for a texture
// mode: the texel part taken from the origin, the size it is drawn with, and whether the
// texture repeats over the part. Mode 0 unscaled part, 1 stretched across, 2 stretched down,
// 3 resized to the window, 4 tiled across, 5 tiled down, 6 tiled both ways; other modes draw
// nothing (`draws` false).
struct BackgroundPlacement {
  bool draws = false;
  RectF source;
  Vec2 size;
  bool repeat = false;
};
BackgroundPlacement PlaceBackground(int32_t mode, const Point& window, const Point& texture);

// The title as drawn when `room` pixels are free for it (window width - title height):
// whole when it fits, else the leading units that fit room - width of "..." followed by
// "...", or "..." alone.
String FitTitle(const String& title, const Font& font, int32_t room);

class GUIData {
 public:
  // A window with the default style; empty only when memory runs out.
  static std::shared_ptr<GUIData> create();

  // Appends the entry (names need not be unique) and places it after the others.
  void addWidget(const String& name, std::shared_ptr<IWidget> widget);
  const Array<WidgetEntry>& getWidgets() const { return widgets_; }
  // The first widget added under `name` whose type name is `typeName`, or null. Found through
  // an index of the names' hashes, so neither a window of many widgets nor the many look-ups
  // of every frame compare names beyond the one that is asked for.
  const std::shared_ptr<IWidget>* findWidget(const String& typeName, const String& name) const;

  String getTitle() const { return title_; }
  void setTitle(const String& title);
  Point getPos() const { return position_; }
  // No clamping until the next update.
  void setPos(const Point& pos) { position_ = pos; }
  Rect getRect() const;
  GUIStyle& getStyle() { return style_; }
  const GUIStyle& getStyle() const { return style_; }

  int32_t titleHeight() const;
  // What the widgets may use: (0, 0) without widgets; the content size, with the width taken
  // as the style width less the side paddings (each at least 0) when a width is set.
  Point availableSize() const;
  Point contentSize() const { return contentSize_; }
  bool dragging() const { return dragOffset_.hasValue(); }

  // Layout again, title-bar drag (movable titled windows only, visible or not), then every
  // widget's update.
  void update();
  // Shadow, background, texture, frame, title bar, widgets; nothing when hidden or empty.
  // The window's own look and each widget whose look has a key are drawn from what the
  // painter recorded of them while their keys stay the same.
  void draw() const;

 private:
  // What was drawn for one key: the look of the window itself or of one widget.
  struct Look {
    LookKey key;
    GUIRecording recording;
    bool recorded = false;
  };

  void layoutWidgets();
  void place(WidgetEntry& entry);
  // The state of the entry's widget in a window whose title is `titleHeight` high.
  WidgetState stateFor(const WidgetEntry& entry, int32_t titleHeight) const;
  // The window's look without its widgets, and what it is drawn from.
  void drawFrame(IGUIPainter& painter, const Rect& r, int32_t t) const;
  void describeFrame(LookKey& key, const Rect& r, int32_t t) const;
  // Draws `look` again when `key` (taking it) is what it was recorded for and the painter can;
  // otherwise `draw` draws it while the painter records it under the key.
  template <class Draw>
  void drawLook(IGUIPainter& painter, Look& look, LookKey& key, Draw&& draw) const;

  GUIStyle style_;
  Array<WidgetEntry> widgets_;
  // The names' index: open addressing over their hashes in a power of two of slots, at most
  // half of them used; a slot holds a name's hash and its first and last entry in widgets_.
  struct NameSlot {
    uint64_t hash = 0;
    uint32_t first = WidgetEntry::kNoEntry;
    uint32_t last = WidgetEntry::kNoEntry;
  };
  // The slot of `name` (its hash `hash`), or the empty slot where it would go.
  size_t slotOf(const String& name, uint64_t hash) const;
  void growIndex();
  Array<NameSlot> names_;
  size_t namesUsed_ = 0;
  String title_;
  Optional<Point> dragOffset_;  // pointer minus position at the start of a drag
  Point position_;
  Point layoutCursor_;
  Point contentSize_;
  // What was drawn of each widget (as widgets_) and of the window itself; the key being made.
  mutable Array<Look> looks_;
  mutable Look frameLook_;
  mutable LookKey key_;
};

}  // namespace qil
