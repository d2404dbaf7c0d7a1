// The result type every fallible operation returns: either a value or an
// error of the caller's enumerated kind. Errors travel as values; nothing in
// the library throws across a component boundary.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace dadavid {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> err(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                  !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class F>
  Result(Unexpected<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}
  // A result of a lower layer converts when its error converts.
  template <class F,
            class = std::enable_if_t<!std::is_same_v<F, E> && std::is_constructible_v<E, F&&>>>
  Result(Result<T, F>&& o)
      : v_(o.ok() ? std::variant<T, E>(std::in_place_index<0>, std::move(o).value())
                  : std::variant<T, E>(std::in_place_index<1>, E(std::move(o).error()))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // By value: a reference into a temporary result would dangle, for example
  // in `for (auto& x : f().value())`.
  T value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E error() && { return std::get<1>(std::move(v_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
  Result(Unexpected<F> e) : error_(std::move(e.error)), ok_(false) {}
  template <class F,
            class = std::enable_if_t<!std::is_same_v<F, E> && std::is_constructible_v<E, F&&>>>
  Result(Result<void, F>&& o) : ok_(o.ok()) {
    if (!ok_) error_ = E(std::move(o).error());
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E error() && { return std::move(error_); }

 private:
  E error_{};
  bool ok_ = true;
};

}  // namespace dadavid

// Evaluates a Result expression; on error returns it from the enclosing
// function (converted to that function's error type), else yields the value.
#define DADAVID_TRY(expr)                                                               \
  ({                                                                                    \
    auto&& dadavid_try_r_ = (expr);                                                     \
    if (!dadavid_try_r_.ok()) return ::dadavid::err(std::move(dadavid_try_r_).error()); \
    std::move(dadavid_try_r_).value();                                                  \
  })
