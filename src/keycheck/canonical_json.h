// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#pragma once
// JSON in one canonical form, written and read here byte by byte: object
// members sorted by the bytes of their names, no whitespace, integers only
// (no leading zero, no fraction or exponent), strings in UTF-8 with only '"',
// '\' and the control characters escaped (\b \f \n \r \t, the others as
// \u00xx in lower case). A signed record must read back to the same bytes, so
// its writer and its reader are one unit.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utf8.h"  // IsUtf8: the one test of UTF-8, for the texts a record holds

namespace qkg::keycheck {

class JsonValue {
 public:
  enum class Type { kNull, kBool, kInteger, kString, kArray, kObject };

  JsonValue() = default;
  static JsonValue Null() { return JsonValue(); }
  static JsonValue Bool(bool b);
  static JsonValue Integer(int64_t n);
  static JsonValue String(std::string s);  ///< s: UTF-8
  static JsonValue Array(std::vector<JsonValue> items = {});
  static JsonValue Object(std::map<std::string, JsonValue> members = {});

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }
  bool boolean() const { return boolean_; }
  int64_t integer() const { return integer_; }
  const std::string &string() const { return string_; }
  const std::vector<JsonValue> &items() const { return items_; }
  std::vector<JsonValue> &items() { return items_; }
  const std::map<std::string, JsonValue> &members() const { return members_; }
  /// Sets (or replaces) a member of an object.
  JsonValue &Set(const std::string &name, JsonValue value);
  /// The member name, or null when this is no object or has none.
  const JsonValue *Find(const std::string &name) const;
  JsonValue *Find(const std::string &name);

  bool operator==(const JsonValue &other) const;
  bool operator!=(const JsonValue &other) const { return !(*this == other); }

 private:
  Type type_ = Type::kNull;
  bool boolean_ = false;
  int64_t integer_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::map<std::string, JsonValue> members_;  // std::string orders by unsigned bytes
};

/// The canonical bytes of value.
std::string CanonicalJson(const JsonValue &value);

/// The most nesting the reader takes: a record nests four deep.
constexpr int kMaxJsonDepth = 32;

struct ParsedJson {
  bool ok = false;
  JsonValue value;
  std::string error;  ///< what is wrong and at which byte, when not ok
  /// The text is JSON but not in the canonical form (whitespace, member
  /// order, another escape or number form): its canonical bytes differ.
  bool canonical = false;
};

/// Reads one JSON value that fills text (any whitespace, escapes and
/// member order JSON allows; strict UTF-8; a name twice in one object, a
/// number that is not an integer of 64 bits, or more than kMaxJsonDepth
/// levels are errors), and tells whether text is its canonical form.
ParsedJson ParseJson(const std::string &text);

}  // namespace qkg::keycheck
