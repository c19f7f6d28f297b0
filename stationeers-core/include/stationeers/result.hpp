/*
 * Carries either a value or an error back to the caller. A function returns a plain T, or wraps
 * its error with unexpected(), and either converts to the Result implicitly. The caller tests
 * has_value() before reading value() or error(), since reading the wrong side trips an assert.
 */
#pragma once

// Errors are values: every fallible core call returns Result<T, E>. The member
// names follow std::expected so that moving to C++23 is one alias.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace stationeers {

template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

// The argument is decayed so the wrapper owns its error: unexpected("bad") gives Unexpected<const
// char*>, which a Result whose E is std::string then accepts.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // A default-constructed Result is a success holding T().
  Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  // The wrapper type selects alternative 1 by index, so success and failure stay distinct even
  // when T and E are the same type.
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Unexpected<G> error) : v_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return v_.index() == 0; }
  // Tests success, not the value: a Result<bool, E> holding false still converts to true.
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  E& error() & { assert(!has_value()); return std::get<1>(v_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
  // Moves the error out but leaves the variant on alternative 1, so has_value() stays false
  // afterwards.
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> v_;
};

// A fallible call without a value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Unexpected<G> error) : error_(std::in_place, std::move(error).error()) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  E& error() & { assert(!has_value()); return *error_; }
  const E& error() const& { assert(!has_value()); return *error_; }
  E&& error() && { assert(!has_value()); return std::move(*error_); }

 private:
  // Empty means success, which is why the defaulted constructor reports one.
  std::optional<E> error_;
};

}  // namespace stationeers
