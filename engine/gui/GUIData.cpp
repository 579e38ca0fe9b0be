// One GUI window: flow layout, title-bar drag, widget loop and the window's look.
#include "gui/GUIData.hpp"

#include <algorithm>
#include <new>

#include "gui/GUIBackend.hpp"
#include "os/codepage/Surrogates.hpp"

namespace qil {
namespace {

// Keeps one window's widgets, flows them into rows, moves the window by its title bar and paints
// it. addWidget places a new entry at once, and update lays out everything again before it handles
// the drag and passes input to the widgets; draw relies on the positions and content size left by
// that. Drawing compares a key of the current values with the key of the last recording and
// replays on a match, so whatever affects the picture has to be in the key. The name index refers
// to entries by number, which holds because entries are only appended.
RectF ToRectF(const Rect& r) {
  return RectF{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
               static_cast<double>(r.h)};
}

}  // namespace

BackgroundPlacement PlaceBackground(int32_t mode, const Point& window, const Point& texture) {
  BackgroundPlacement p;
  const double w = window.x;
  const double h = window.y;
  const double tw = texture.x;
  const double th = texture.y;
  // Guards the divisions by tw and th below; the placement returned has draws false.
  if (tw <= 0 || th <= 0) return p;
  auto set = [&p](double sw, double sh, double dw, double dh, bool repeat) {
    p.draws = true;
    p.source = RectF{0, 0, sw, sh};
    p.size = Vec2{dw, dh};
    p.repeat = repeat;
  };
  switch (mode) {
    case 0:
      set(std::min(w, tw), std::min(h, th), std::min(w, tw), std::min(h, th), false);
      break;
    // Stretches the width and crops the height: a 100 x 200 texture in a 300 x 150 window takes
    // the source 100 x 150 and draws it 300 x 150.
    case 1:
      set(tw, std::min(h, th), tw * (w / tw), std::min(h, th), false);
      break;
    case 2:
      set(std::min(w, tw), th, std::min(w, tw), th * (h / th), false);
      break;
    case 3:
      set(tw, th, w, h, false);
      break;
    // The source may be wider than the texture, which is where repeat matters: w = 300 over tw =
    // 100 gives three copies side by side.
    case 4:
      set(w, std::min(h, th), w, std::min(h, th), true);
      break;
    case 5:
      set(std::min(w, tw), h, std::min(w, tw), h, true);
      break;
    case 6:
      set(w, h, w, h, true);
      break;
    default:
      break;
  }
  return p;
}

String FitTitle(const String& title, const Font& font, int32_t room) {
  IGUIPainter& painter = CurrentGUIPainter();
  if (painter.textRegion(font, title, Point{}).w <= room) return title;
  const String dots(u"...");
  const int32_t dotsWidth = painter.textRegion(font, dots, Point{}).w;
  // Capped at the title's length so that the index title[n - 1] below stays in range.
  size_t n = std::min(painter.fitChars(font, title, room - dotsWidth), title.length());
  // Never keep half of a surrogate pair.
  if (n > 0 && os::IsHighSurrogate(title[n - 1])) --n;
  return n == 0 ? dots : title.substr(0, n) + dots;
}

// Callers have to check for null, which stands for a failed allocation.
std::shared_ptr<GUIData> GUIData::create() {
  try {
    return std::make_shared<GUIData>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void GUIData::addWidget(const String& name, std::shared_ptr<IWidget> widget) {
  if (!widget) return;
  // Growing first leaves an empty slot for the probe to end on, and the slot reference taken below
  // is not moved by a later growth. With 16 slots, 8 names fit; the next call makes 32, even if it
  // repeats a name.
  if ((namesUsed_ + 1) * 2 > names_.size()) growIndex();
  const uint64_t hash = name.hash();
  NameSlot& slot = names_[slotOf(name, hash)];
  const uint32_t index = static_cast<uint32_t>(widgets_.size());
  if (slot.first == WidgetEntry::kNoEntry) {
    slot = NameSlot{hash, index, index};
    ++namesUsed_;
  } else {
    // Linking at the tail keeps entries of one name in insertion order, which findWidget relies on
    // to return the first match.
    widgets_[slot.last].nextOfName = index;
    slot.last = index;
  }
  widgets_.push_back(WidgetEntry{name, Point{}, std::move(widget)});
  // Kept in step with widgets_, as draw uses one index for both.
  looks_.emplace_back();
  place(widgets_.back());
}

// Needs a non-empty table whose size is a power of two, for the mask, and at least one free slot,
// or a search for an absent name would not end. In 16 slots a probe at 15 goes on at (15 + 1) & 15
// = 0.
size_t GUIData::slotOf(const String& name, uint64_t hash) const {
  const size_t mask = names_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const NameSlot& slot = names_[i];
    if (slot.first == WidgetEntry::kNoEntry) return i;
    // The hash is compared first to spare string comparisons; the name still decides, since
    // different names can share a hash.
    if (slot.hash == hash && widgets_[slot.first].name == name) return i;
  }
}

void GUIData::growIndex() {
  Array<NameSlot> old = std::move(names_);
  names_ = Array<NameSlot>(std::max<size_t>(16, old.size() * 2));
  for (const NameSlot& slot : old) {
    if (slot.first == WidgetEntry::kNoEntry) continue;
    const size_t mask = names_.size() - 1;
    // Old slots hold distinct names, so the stored hash is enough to find a free place, and the
    // first and last entries move along unchanged.
    size_t i = static_cast<size_t>(slot.hash) & mask;
    while (names_[i].first != WidgetEntry::kNoEntry) i = (i + 1) & mask;
    names_[i] = slot;
  }
}

const std::shared_ptr<IWidget>* GUIData::findWidget(const String& typeName,
                                                    const String& name) const {
  if (names_.empty()) return nullptr;
  const NameSlot& slot = names_[slotOf(name, name.hash())];
  // An unknown name yields an empty slot whose first is kNoEntry, so the loop is skipped.
  for (uint32_t index = slot.first; index != WidgetEntry::kNoEntry;
       index = widgets_[index].nextOfName) {
    const std::shared_ptr<IWidget>& widget = widgets_[index].widget;
    // Each class's type name is one string, so the same object is the same name.
    const String& type = widget->typeName();
    // The result points into widgets_, so it should not be kept across an addWidget.
    if (&type == &typeName || type == typeName) return &widget;
  }
  return nullptr;
}

void GUIData::setTitle(const String& title) {
  title_ = title.removedIf([](char16_t u) { return u < 32 || (u >= 127 && u <= 159); });
  // Set even when no characters remain, so an empty title still gets a title bar.
  style_.hasTitle = true;
}

int32_t GUIData::titleHeight() const {
  if (!style_.hasTitle) return 0;
  return static_cast<int32_t>(CurrentGUIPainter().fontHeight(style_.font) * 1.3);
}

Rect GUIData::getRect() const {
  if (widgets_.empty()) return Rect{};
  const Padding& p = style_.padding;
  const int32_t w = style_.width ? style_.width.value() : p.left + contentSize_.x + p.right;
  const int32_t h = contentSize_.y + p.top + p.bottom + titleHeight();
  return Rect{position_.x, position_.y, w, h};
}

Point GUIData::availableSize() const {
  if (widgets_.empty()) return Point{};
  const Padding& p = style_.padding;
  // Width 200 with paddings 10 and -5 leaves 190: the negative side counts as 0 here, though
  // getRect and stateFor use it as it is.
  const int32_t w = style_.width ? style_.width.value() - std::max(p.right, 0) - std::max(p.left, 0)
                                 : contentSize_.x;
  return Point{w, contentSize_.y};
}

void GUIData::layoutWidgets() {
  // Both must restart from zero: place takes new rows from contentSize_.y, and a maximum kept from
  // before would stop the window from shrinking.
  layoutCursor_ = Point{};
  contentSize_ = Point{};
  for (WidgetEntry& entry : widgets_) place(entry);
}

// Sizes 50 x 20 and 30 x 40, then a row-starting 60 x 10, land at (0, 0), (50, 0) and (0, 40),
// with a content size of 80 x 50.
void GUIData::place(WidgetEntry& entry) {
  const IWidget& widget = *entry.widget;
  if (widget.startsNewRow()) layoutCursor_ = Point{0, contentSize_.y};
  entry.position = layoutCursor_;
  const Point size = widget.getSize();
  contentSize_.x = std::max(contentSize_.x, layoutCursor_.x + size.x);
  contentSize_.y = std::max(contentSize_.y, layoutCursor_.y + size.y);
  layoutCursor_.x += size.x;
  // Comes after the maximum is updated, so the next row also clears this widget.
  if (widget.endsRow()) layoutCursor_ = Point{0, contentSize_.y};
}

WidgetState GUIData::stateFor(const WidgetEntry& entry, int32_t titleHeight) const {
  WidgetState state;
  state.position = Point{position_.x + style_.padding.left + entry.position.x,
                         position_.y + titleHeight + style_.padding.top + entry.position.y};
  state.availableSize = availableSize();
  state.showBoxes = style_.showBoxes;
  state.enabled = style_.enabled;
  return state;
}

void GUIData::update() {
  layoutWidgets();
  if (style_.movable && style_.hasTitle) {
    const IGUIInput& input = CurrentGUIInput();
    // Ending the drag before the move leaves the window where the last held frame put it.
    if (GUILeftWentUp()) dragOffset_ = Optional<Point>();
    const Point mouse = input.mousePos();
    if (dragOffset_) {
      position_ = Point{mouse.x - dragOffset_.value().x, mouse.y - dragOffset_.value().y};
    }
    const Rect r = getRect();
    const int32_t t = titleHeight();
    const Point client = input.clientSize();
    // The outer max wins when the window is wider than the client area: 800 - 1000 = -200 becomes
    // 0. Vertically just the title bar is kept inside, so the body may hang below the edge.
    position_.x = std::max(std::min(position_.x, client.x - r.w), 0);
    position_.y = std::max(std::min(position_.y, client.y - t), 0);
    // Tests the clamped position, not r.x and r.y, which predate the clamp. Pressing at (130, 45)
    // on a window at (100, 40) stores (30, 5); a pointer at (150, 60) then moves it to (120, 55).
    if (GUILeftJustPressed(Rect{position_.x, position_.y, r.w, t})) {
      dragOffset_ = Point{mouse.x - position_.x, mouse.y - position_.y};
    }
  }
  // Hidden windows update too: a hidden window's widgets rest because hiding also disables.
  const int32_t t = titleHeight();
  // Runs after the drag, so widgets test the pointer against the window's new place.
  for (const WidgetEntry& entry : widgets_) entry.widget->update(stateFor(entry, t));
}

template <class Draw>
void GUIData::drawLook(IGUIPainter& painter, Look& look, LookKey& key, Draw&& draw) const {
  if (look.recorded && key == look.key && painter.replay(look.recording)) return;
  painter.beginRecording(look.recording);
  draw();
  look.recorded = painter.endRecording();
  // Swapping stores the new key without a copy and hands back the old one, so callers must clear
  // key before filling it again.
  std::swap(look.key, key);
}

void GUIData::draw() const {
  if (widgets_.empty() || !style_.visible) return;
  IGUIPainter& painter = CurrentGUIPainter();
  const Rect r = getRect();
  const int32_t t = titleHeight();
  key_.clear();
  describeFrame(key_, r, t);
  drawLook(painter, frameLook_, key_, [&] { drawFrame(painter, r, t); });
  for (size_t i = 0; i < widgets_.size(); ++i) {
    const IWidget& widget = *widgets_[i].widget;
    const WidgetState state = stateFor(widgets_[i], t);
    key_.clear();
    if (!widget.describeLook(key_)) {
      // Drops the old recording, so it cannot be replayed if the widget describes its look again
      // later.
      looks_[i].recorded = false;
      widget.draw(state);
      continue;
    }
    // describeLook covers the widget's own values; these are the rest of what draw receives.
    // Moving the window changes the position and so records its widgets anew.
    key_.add(state.position).add(state.availableSize).add(state.showBoxes).add(state.enabled);
    drawLook(painter, looks_[i], key_, [&] { widget.draw(state); });
  }
}

void GUIData::describeFrame(LookKey& key, const Rect& r, int32_t t) const {
  key.add(r).add(t).add(style_.cornerRadius).add(style_.shadowColor).add(style_.background.color);
  key.add(style_.frameColor).add(style_.hasTitle);
  const Optional<Texture>& texture = style_.background.texture;
  key.add(texture.hasValue());
  if (texture) {
    key.add(texture.value().id()).add(texture.value().size());
    // The default mode has to match the one in drawFrame, or the key would describe another
    // picture.
    key.add(style_.background.textureMode.valueOr(6));
  }
  if (style_.hasTitle) key.add(title_).add(style_.font.id());
}

void GUIData::drawFrame(IGUIPainter& painter, const Rect& r, int32_t t) const {
  const RectF R = ToRectF(r);
  const double radius = style_.cornerRadius;
  if (style_.shadowColor) {
    painter.shadow(RectF{R.x, R.y + 2, R.w + 1, R.h - 1}, Vec2{0, 5}, 20, 2,
                   style_.shadowColor.value());
  }
  if (style_.background.color && style_.background.color.value().a != 0) {
    const Color c = style_.background.color.value();
    if (radius > 0) {
      painter.roundRect(R, radius, c);
    } else {
      painter.rect(R, c);
    }
  }
  if (style_.background.texture) {
    const Texture& texture = style_.background.texture.value();
    const BackgroundPlacement placement =
        PlaceBackground(style_.background.textureMode.valueOr(6), Point{r.w, r.h},
                        Point{texture.width(), texture.height()});
    if (placement.draws) {
      painter.texture(texture, placement.source, placement.size, placement.repeat, Vec2{R.x, R.y});
    }
  }
  if (style_.frameColor) {
    if (radius > 0) {
      painter.roundRectFrame(R, radius, 0, 1, style_.frameColor.value());
    } else {
      painter.rectFrame(R, 0, 1, style_.frameColor.value());
    }
  }
  if (style_.hasTitle) {
    const RectF bar{R.x, R.y, R.w, static_cast<double>(t)};
    const Color barColor(226, 226, 226, 255);
    if (radius > 0) {
      painter.roundRectTopRounded(bar, radius, barColor);
    } else {
      painter.rect(bar, barColor);
    }
    const Color clear(0, 0, 0, 0);
    const Color shade(0, 0, 0, 16);
    const Color shading[4] = {clear, clear, shade, shade};
    painter.rectColors(RectF{R.x, R.y + 7, R.w, static_cast<double>(t - 7)}, shading);
    // Leaving t free in all gives the centred title about t / 2 on each side: 200 wide with t = 26
    // leaves room for 174.
    const String shown = FitTitle(title_, style_.font, r.w - t);
    // Measured at the origin to learn the region's own offset, which is subtracted when centring:
    // with cx = 100, x = 1 and w = 40 the text goes to 79 and covers 80 to 120.
    const Rect region = painter.textRegion(style_.font, shown, Point{});
    const int32_t cx = r.x + r.w / 2;
    const int32_t cy = r.y + t / 2;
    painter.text(style_.font, shown,
                 Vec2{static_cast<double>(cx - (region.w / 2 + region.x)),
                      static_cast<double>(cy - (region.h / 2 + region.y))},
                 Color(0, 0, 0, 255));
    // The half-pixel offset centres the 1-wide line on the bar's last pixel row.
    painter.line(Vec2{R.x + 0.5, R.y + t - 0.5}, Vec2{R.x + R.w - 0.5, R.y + t - 0.5}, 1.0,
                 Color(160, 160, 160, 255));
  }
}

}  // namespace qil
