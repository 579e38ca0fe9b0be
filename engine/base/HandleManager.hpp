// The id table of one resource kind inside its component: ids 1, 2, 3, ... handed out by
// `add`, id 0 for the component's Null object (stored by its init through setNull).
// No lock: the owning component's thread (the main thread unless its header says otherwise).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/IQuillonProfiler.hpp"
#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "text/String.hpp"

namespace qil {

template <class T>
class HandleManager {
 public:
  using Table = std::unordered_map<uint32_t, std::shared_ptr<T>>;

  // `name` is the kind's name in log lines ("Texture", "Font", ...).
  explicit HandleManager(String name) : name_(std::move(name)) {}

  const String& name() const { return name_; }

  // Stores the Null object under id 0.
  void setNull(std::shared_ptr<T> data) { table_[0] = std::move(data); }

  // A new id for `data`; 0 (nothing stored, one fail line) when every id is in use.
  uint32_t add(std::shared_ptr<T> data) {
    ++counter_;
    if (counter_ == 0) wrapped_ = true;
    if (!wrapped_) {
      table_[counter_] = std::move(data);
      return counter_;
    }
    if (table_.size() - table_.count(0) >= capacity_) {
      Logger::WriteMessage(LogLevel::Fail, msg::HandleManager3, name_);
      return 0;
    }
    while (counter_ == 0 || table_.count(counter_) != 0) ++counter_;
    table_[counter_] = std::move(data);
    return counter_;
  }

  // The data under `id`, or an empty pointer (nothing is inserted).
  std::shared_ptr<T> get(uint32_t id) const {
    auto it = table_.find(id);
    return it == table_.end() ? nullptr : it->second;
  }
  // The same without a share of it, for look-ups made many times a frame: valid until the
  // entry is erased or replaced.
  T* find(uint32_t id) const {
    auto it = table_.find(id);
    return it == table_.end() ? nullptr : it->second.get();
  }

  // Drops the entry of `id` (the data lives on while shared elsewhere) and counts one release
  // for the profiler. Id 0 is ignored. The profiler may already be gone during teardown.
  void erase(uint32_t id) {
    if (id == 0) return;
    table_.erase(id);
    if (IQuillonProfiler* profiler = QuillonEngine::Find<IQuillonProfiler>()) {
      profiler->reportAssetRelease();
    }
  }

  bool contains(uint32_t id) const { return table_.count(id) != 0; }
  // Entries, the Null object included.
  size_t size() const { return table_.size(); }
  const Table& entries() const { return table_; }
  typename Table::const_iterator begin() const { return table_.begin(); }
  typename Table::const_iterator end() const { return table_.end(); }

  // Test hooks: start the counter elsewhere, or pretend only `ids` non-zero ids exist.
  void setCounterForTest(uint32_t counter) { counter_ = counter; }
  void setCapacityForTest(uint64_t ids) { capacity_ = ids; }

 private:
  String name_;
  uint32_t counter_ = 0;
  bool wrapped_ = false;  // set for good once the counter has wrapped
  Table table_;
  uint64_t capacity_ = 0xFFFFFFFFu;  // non-zero ids; id 0 belongs to the Null object
};

}  // namespace qil
