// One time step of a score: its note (the operations always build exactly one), one TAB cell
// per string slot, and the note value and dots used for timing and layout. Plain data owned
// by the score's column list. Main thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "text/Array.hpp"

namespace qil {

enum NoteState : int32_t {
  kNoteSound = 0,
  kNoteRest = 1,
  // Takes no time in playback.
  kNoteBlank = 2,
};

struct LkNote {
  // MIDI note number, kept in 0..127 by the operations.
  uint8_t pitch = 60;
  // Denominator of a whole note: 1 whole, 2 half, 4 quarter ...; at least 1.
  int32_t length = 4;
  // A NoteState.
  int32_t state = kNoteSound;
  int32_t dots = 0;
};

// A column's notes, used as an array of them. The first note is kept inside the list itself,
// so a column of one note, which is every column the operations and the score file make, needs
// no block of its own and its note lies in the column list beside the others: the views read
// every column's notes whenever they lay a score out. More notes move to a block of their own.
class LkNoteList {
 public:
  LkNoteList() noexcept : many_(nullptr) {}
  LkNoteList(const LkNoteList& other) : many_(nullptr) { assignFrom(other); }
  LkNoteList(LkNoteList&& other) noexcept : many_(nullptr) { takeFrom(other); }
  LkNoteList& operator=(const LkNoteList& other) {
    if (this != &other) {
      clear();
      assignFrom(other);
    }
    return *this;
  }
  LkNoteList& operator=(LkNoteList&& other) noexcept {
    if (this != &other) {
      release();
      takeFrom(other);
    }
    return *this;
  }
  ~LkNoteList() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  LkNote* data() { return onHeap() ? many_ : &one_; }
  const LkNote* data() const { return onHeap() ? many_ : &one_; }
  LkNote* begin() { return data(); }
  LkNote* end() { return data() + size_; }
  const LkNote* begin() const { return data(); }
  const LkNote* end() const { return data() + size_; }
  LkNote& operator[](size_t index) { return data()[index]; }
  const LkNote& operator[](size_t index) const { return data()[index]; }

  // By value, so that a note of this list can be appended to it.
  void push_back(LkNote note) {
    if (size_ == capacity_) grow();
    std::construct_at(data() + size_, note);
    ++size_;
  }
  // No notes; a block stays for the notes that follow.
  void clear() { size_ = 0; }

 private:
  bool onHeap() const { return capacity_ > 1; }

  void grow() {
    const uint32_t capacity = capacity_ * 2;
    LkNote* block = std::allocator<LkNote>().allocate(capacity);
    std::uninitialized_copy(begin(), end(), block);
    const uint32_t size = size_;
    release();
    many_ = block;
    capacity_ = capacity;
    size_ = size;
  }

  void assignFrom(const LkNoteList& other) {
    for (const LkNote& note : other) push_back(note);
  }

  void takeFrom(LkNoteList& other) noexcept {
    if (other.onHeap()) {
      many_ = other.many_;
      capacity_ = other.capacity_;
      other.many_ = nullptr;
      other.capacity_ = 1;
    } else if (other.size_ == 1) {
      std::construct_at(&one_, other.one_);
    }
    size_ = other.size_;
    other.size_ = 0;
  }

  // Frees the block, if any; the list is then empty with room for one note.
  void release() {
    if (onHeap()) std::allocator<LkNote>().deallocate(many_, capacity_);
    many_ = nullptr;
    capacity_ = 1;
    size_ = 0;
  }

  union {
    LkNote one_;
    LkNote* many_;
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = 1;
};

// Packed, as a long score holds twelve a column: five bytes instead of eight.
struct [[gnu::packed]] LkTabCell {
  // Index of the column's note that this string plays; no operation changes it.
  int32_t refScoreNum = 0;
  bool muted = true;
};

// A column's TAB cells, used as an array of them. Up to twelve, the number every score has, lie
// inside the list itself, so making a column allocates nothing and a long score's columns lie
// end to end in the column list; more move to a block of their own.
class LkCellList {
 public:
  static constexpr size_t kInline = 12;

  LkCellList() noexcept : many_(nullptr) {}
  LkCellList(const LkCellList& other) : many_(nullptr) { assignFrom(other); }
  LkCellList(LkCellList&& other) noexcept : many_(nullptr) { takeFrom(other); }
  LkCellList& operator=(const LkCellList& other) {
    if (this != &other) assignFrom(other);
    return *this;
  }
  LkCellList& operator=(LkCellList&& other) noexcept {
    if (this != &other) {
      release();
      takeFrom(other);
    }
    return *this;
  }
  ~LkCellList() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  LkTabCell* data() { return onHeap() ? many_ : inline_; }
  const LkTabCell* data() const { return onHeap() ? many_ : inline_; }
  LkTabCell* begin() { return data(); }
  LkTabCell* end() { return data() + size_; }
  const LkTabCell* begin() const { return data(); }
  const LkTabCell* end() const { return data() + size_; }
  LkTabCell& operator[](size_t index) { return data()[index]; }
  const LkTabCell& operator[](size_t index) const { return data()[index]; }

  // `count` copies of `cell`, which may be one of this list's.
  void assign(size_t count, LkTabCell cell) {
    std::uninitialized_fill_n(prepare(count), count, cell);
  }

 private:
  // The list holds its cells in a block of its own exactly when there are more than kInline;
  // the block holds size_ cells.
  bool onHeap() const { return size_ > kInline; }

  // Room for `count` cells, not yet filled; an earlier block is freed.
  LkTabCell* prepare(size_t count) {
    release();
    if (count > kInline) many_ = std::allocator<LkTabCell>().allocate(count);
    size_ = static_cast<uint32_t>(count);
    return data();
  }

  void assignFrom(const LkCellList& other) {
    std::uninitialized_copy(other.begin(), other.end(), prepare(other.size_));
  }

  void takeFrom(LkCellList& other) noexcept {
    if (other.onHeap()) {
      many_ = other.many_;
    } else {
      std::uninitialized_copy(other.begin(), other.end(), inline_);
    }
    size_ = other.size_;
    other.many_ = nullptr;
    other.size_ = 0;
  }

  // Frees the block, if any; the list is then empty.
  void release() {
    if (onHeap()) std::allocator<LkTabCell>().deallocate(many_, size_);
    size_ = 0;
  }

  // Packed, so that the list takes the twelve cells and the count, 64 bytes, with the block's
  // pointer kept in the same bytes.
  union [[gnu::packed]] {
    LkTabCell inline_[kInline];
    LkTabCell* many_;
  };
  uint32_t size_ = 0;
};

struct LkScoreColumn {
  LkNoteList notes;
  // cellsPerColumn (12) cells, string 1 first, whatever the number of strings in use.
  LkCellList cells;
  // Follow note 0's length and dots.
  int32_t length = 4;
  int32_t dots = 0;
  // The display line the staff view's layout puts the column on; written by the staff view
  // whenever it lays the columns out.
  int32_t lineIndex = 0;
};

}  // namespace qil
