#pragma once
// The dictation library's error value and the result type of its operations. Failures are
// returned, never thrown; the messages are for logs only (the app maps each to a sentence).

#include <string>
#include <utility>
#include <variant>

namespace tarvo_voice_core {

enum class ErrorKind { Audio, Transcription, Model };

struct CoreError {
  ErrorKind kind;
  std::string message;

  static CoreError audio(std::string m) { return {ErrorKind::Audio, std::move(m)}; }
  static CoreError transcription(std::string m) { return {ErrorKind::Transcription, std::move(m)}; }
  static CoreError model(std::string m) { return {ErrorKind::Model, std::move(m)}; }
};

// A value or a CoreError.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(CoreError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const CoreError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, CoreError> v_;
};

struct Nothing {};  // the value of an operation that only succeeds or fails

}  // namespace tarvo_voice_core
