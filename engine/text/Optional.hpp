// The engine's holder of one value or of nothing. A value type: any thread may use its own
// Optionals. The Optional owns its value; it exists exactly while hasValue() is true.
#pragma once

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qil {

// Thrown by Optional::value on an empty Optional. Nothing catches it: reaching it is a fault.
class bad_optional_access : public std::logic_error {
 public:
  bad_optional_access() : std::logic_error("bad Optional access") {}
};

template <class T>
class Optional {
 public:
  using value_type = T;

  Optional() noexcept {}
  Optional(const T& value) { construct(value); }
  Optional(T&& value) { construct(std::move(value)); }
  // Engaged from anything T can be made of ("Optional<String> name = u\"x\"").
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Optional> &&
           !std::is_same_v<std::remove_cvref_t<U>, T>) Optional(U&& value) {
    construct(std::forward<U>(value));
  }
  Optional(const Optional& other) {
    if (other.engaged_) construct(*other.pointer());
  }
  Optional(Optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.engaged_) construct(std::move(*other.pointer()));
  }
  ~Optional() { reset(); }

  Optional& operator=(const Optional& other) {
    if (this == &other) return *this;
    if (other.engaged_) {
      *this = *other.pointer();
    } else {
      reset();
    }
    return *this;
  }
  Optional& operator=(Optional&& other) noexcept(
      std::is_nothrow_move_assignable_v<T>&& std::is_nothrow_move_constructible_v<T>) {
    if (this == &other) return *this;
    if (other.engaged_) {
      *this = std::move(*other.pointer());
    } else {
      reset();
    }
    return *this;
  }
  // Assigns over the value when engaged; otherwise constructs it and becomes engaged.
  Optional& operator=(const T& value) {
    if (engaged_) {
      *pointer() = value;
    } else {
      construct(value);
    }
    return *this;
  }
  Optional& operator=(T&& value) {
    if (engaged_) {
      *pointer() = std::move(value);
    } else {
      construct(std::move(value));
    }
    return *this;
  }

  bool hasValue() const noexcept { return engaged_; }
  explicit operator bool() const noexcept { return engaged_; }

  // Throws bad_optional_access when empty.
  T& value() & {
    check();
    return *pointer();
  }
  const T& value() const& {
    check();
    return *pointer();
  }
  T&& value() && {
    check();
    return std::move(*pointer());
  }

  // The value when engaged, else `fallback` converted to T.
  template <class U>
  T valueOr(U&& fallback) const& {
    return engaged_ ? *pointer() : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T valueOr(U&& fallback) && {
    return engaged_ ? std::move(*pointer()) : static_cast<T>(std::forward<U>(fallback));
  }

  void reset() noexcept {
    if (engaged_) {
      pointer()->~T();
      engaged_ = false;
    }
  }

 private:
  template <class... Args>
  void construct(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    engaged_ = true;
  }
  void check() const {
    if (!engaged_) throw bad_optional_access();
  }
  T* pointer() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* pointer() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }

  bool engaged_ = false;
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace qil
