// logging::Arg: one log value of any supported type, as a small trivially copyable view.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "logging/level.h"

namespace logging {

class Arg;

// Redactor: a log value that offers this operation is replaced, in the record's
// list of values, by what Redacted returns before the message is built (see Redact below).
// The returned Arg may view memory of this object (it lives for the whole log call) or
// static memory; it may be another Redactor.
class Redactor {
 public:
  virtual Arg Redacted() const = 0;

 protected:
  ~Redactor() = default;
};

// A log value. It views its source (the caller's value lives until the log call returns),
// so building an array of them costs no allocation. Errors are kept as the object and a
// function that appends their text, so their text is only made when a message is built.
class Arg {
 public:
  enum class Kind : std::uint8_t { Text, Int, Uint, Float, Bool, Error, NilError, Level, Redactor };
  using AppendFn = void (*)(const void* object, std::string& out);

  constexpr Arg() : kind_(Kind::Text), text_{"", 0} {}
  constexpr Arg(std::string_view s) : kind_(Kind::Text), text_{s.data(), s.size()} {}
  constexpr Arg(const std::string& s) : Arg(std::string_view(s)) {}
  constexpr Arg(const char* s) : Arg(s ? std::string_view(s) : std::string_view("<nil>")) {}
  constexpr Arg(bool b) : kind_(Kind::Bool), bool_(b) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  constexpr Arg(T v) : kind_(Kind::Int), int_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool> && !std::same_as<T, char8_t> &&
             !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
  constexpr Arg(T v) : kind_(Kind::Uint), uint_(v) {}
  constexpr Arg(double v) : kind_(Kind::Float), float_(v) {}
  constexpr Arg(float v) : kind_(Kind::Float), float_(v) {}
  constexpr Arg(Level v) : kind_(Kind::Level), int_(static_cast<int>(v)) {}
  Arg(const base::Error& e)
      : kind_(e ? Kind::Error : Kind::NilError), object_{&e, &appendBaseError} {}
  // Any type with a member Error() that returns text (the charset errors, for example).
  template <class T>
    requires requires(const T& t) { std::string_view(t.Error()); }
  Arg(const T& e) : kind_(Kind::Error), object_{&e, &appendErrorMethod<T>} {}
  // Any value that offers Redactor.
  template <class T>
    requires std::derived_from<T, Redactor>
  Arg(const T& r) : kind_(Kind::Redactor), redactor_(&r) {}

  Kind kind() const { return kind_; }
  std::string_view text() const { return {text_.data, text_.size}; }
  std::int64_t intValue() const { return int_; }
  std::uint64_t uintValue() const { return uint_; }
  double floatValue() const { return float_; }
  bool boolValue() const { return bool_; }
  Level level() const { return static_cast<Level>(int_); }
  const Redactor* redactor() const { return redactor_; }
  // Appends the text of an error value (Kind::Error).
  void appendError(std::string& out) const { object_.append(object_.object, out); }
  // Text values and error values are the two kinds that format as text with %s.
  bool isText() const { return kind_ == Kind::Text; }

 private:
  static void appendBaseError(const void* e, std::string& out) {
    out += static_cast<const base::Error*>(e)->Text();
  }
  template <class T>
  static void appendErrorMethod(const void* e, std::string& out) {
    out += std::string_view(static_cast<const T*>(e)->Error());
  }

  struct TextView {
    const char* data;
    std::size_t size;
  };
  struct ObjectView {
    const void* object;
    AppendFn append;
  };

  Kind kind_;
  union {
    TextView text_;
    std::int64_t int_;
    std::uint64_t uint_;
    double float_;
    bool bool_;
    ObjectView object_;
    const Redactor* redactor_;
  };
};

static_assert(std::is_trivially_copyable_v<Arg>);

// How far a chain of Redactors that return Redactors is followed. Real nestings are one or
// two deep; the limit keeps a Redactor that returns itself, or a cycle, from looping forever.
inline constexpr int kMaxRedactions = 8;

// The value `arg` stands for in a message: a Redactor's substitute, followed through
// substitutes that are Redactors themselves, in a loop. A chain longer than kMaxRedactions
// is left a Redactor, which the printer writes by its type name alone.
inline Arg Redact(Arg arg) {
  for (int i = 0; i < kMaxRedactions && arg.kind() == Arg::Kind::Redactor; ++i) {
    arg = arg.redactor()->Redacted();
  }
  return arg;
}

}  // namespace logging
