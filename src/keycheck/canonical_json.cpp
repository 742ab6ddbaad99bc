// SPDX-FileCopyrightText: 2026 Orvantic
// SPDX-License-Identifier: Apache-2.0
#include "canonical_json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "utf8.h"

namespace qkg::keycheck {

// Writes JSON values as one fixed sequence of bytes and reads JSON text back, telling whether it
// was already in that form. The factories build a JsonValue whose type says which of its fields
// counts. CanonicalJson walks such a value recursively and appends to a single string. ParseJson
// runs a recursive-descent Parser over the text, in which one shared position moves forward and
// the first error stops the reading. The Parser then writes its result with CanonicalJson and
// compares, so the writer alone defines what is canonical.
JsonValue JsonValue::Bool(bool b) {
  JsonValue v;
  v.type_ = Type::kBool;
  v.boolean_ = b;
  return v;
}

JsonValue JsonValue::Integer(int64_t n) {
  JsonValue v;
  v.type_ = Type::kInteger;
  v.integer_ = n;
  return v;
}

JsonValue JsonValue::String(std::string s) {
  JsonValue v;
  v.type_ = Type::kString;
  v.string_ = std::move(s);
  return v;
}

JsonValue JsonValue::Array(std::vector<JsonValue> items) {
  JsonValue v;
  v.type_ = Type::kArray;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::Object(std::map<std::string, JsonValue> members) {
  JsonValue v;
  v.type_ = Type::kObject;
  v.members_ = std::move(members);
  return v;
}

// Turns a value of another type into an object. A member of the same name is replaced, and the
// reference returned is to the stored member, which stays valid when more members are added, as a
// std::map does not move its nodes.
JsonValue &JsonValue::Set(const std::string &name, JsonValue value) {
  type_ = Type::kObject;
  return members_[name] = std::move(value);
}

const JsonValue *JsonValue::Find(const std::string &name) const {
  if (type_ != Type::kObject) return nullptr;
  const auto found = members_.find(name);
  return found == members_.end() ? nullptr : &found->second;
}

JsonValue *JsonValue::Find(const std::string &name) {
  // Calls the const overload and casts the const away again, which is allowed because this object
  // was reached through a non-const pointer.
  return const_cast<JsonValue *>(static_cast<const JsonValue *>(this)->Find(name));
}

// Compares only the field that the type selects, so content that Set left behind in another field,
// when it turned the value into an object, does not count. Arrays and objects compare their
// elements through this same operator.
bool JsonValue::operator==(const JsonValue &other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::kNull:
      return true;
    case Type::kBool:
      return boolean_ == other.boolean_;
    case Type::kInteger:
      return integer_ == other.integer_;
    case Type::kString:
      return string_ == other.string_;
    case Type::kArray:
      return items_ == other.items_;
    case Type::kObject:
      return members_ == other.members_;
  }
  return false;
}

namespace {

// Appends s in quotes with one fixed escape for each character that needs one. The slash, 0x7f and
// all bytes from 0x80 up go out as they are, and s is not tested for being UTF-8.
void WriteString(const std::string &s, std::string *out) {
  *out += '"';
  for (const char c : s) {
    // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass for a control
    // character in the comparison below; the unsigned copy prevents that.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\b':
        *out += "\\b";
        break;
      case '\f':
        *out += "\\f";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          *out += escaped;
        } else {
          *out += c;
        }
    }
  }
  *out += '"';
}

// Appends the canonical form of value, calling itself for items and members. Members come out
// sorted with no extra step, as the map already keeps them by the bytes of their names.
void Write(const JsonValue &value, std::string *out) {
  switch (value.type()) {
    case JsonValue::Type::kNull:
      *out += "null";
      return;
    case JsonValue::Type::kBool:
      *out += value.boolean() ? "true" : "false";
      return;
    case JsonValue::Type::kInteger:
      *out += std::to_string(value.integer());
      return;
    case JsonValue::Type::kString:
      WriteString(value.string(), out);
      return;
    case JsonValue::Type::kArray: {
      *out += '[';
      bool first = true;
      for (const JsonValue &item : value.items()) {
        if (!first) *out += ',';
        first = false;
        Write(item, out);
      }
      *out += ']';
      return;
    }
    case JsonValue::Type::kObject: {
      *out += '{';
      bool first = true;
      for (const auto &[name, member] : value.members()) {
        if (!first) *out += ',';
        first = false;
        WriteString(name, out);
        *out += ':';
        Write(member, out);
      }
      *out += '}';
      return;
    }
  }
}

// Appends code point cp as UTF-8.
void AppendUtf8(uint32_t cp, std::string *out) {
  // Picks the shortest form that holds cp. For example 0xe9 takes two bytes: 0xc0 | 3 gives 0xc3,
  // and 0x80 | 0x29 gives 0xa9. Surrogates do not get here, as String refuses or joins them first.
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xc0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xe0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Reads one text once. Each reading method starts with pos_ on the first byte of its part and
// leaves it just behind that part; on a failure it returns false and the callers return at once.
class Parser {
 public:
  explicit Parser(const std::string &text) : text_(text) {}

  ParsedJson Run() {
    ParsedJson result;
    SkipSpace();
    if (!Value(&result.value, 0)) {
      // Nothing moves pos_ after a failure, so it still tells where the reading stopped.
      result.error = error_ + " at byte " + std::to_string(pos_);
      return result;
    }
    SkipSpace();
    if (pos_ != text_.size()) {
      result.error = "more follows the value at byte " + std::to_string(pos_);
      return result;
    }
    result.ok = true;
    result.canonical = CanonicalJson(result.value) == text_;
    return result;
  }

 private:
  // Keeps the first message and returns false, so that a caller can fail and leave in one
  // statement.
  bool Fail(const std::string &what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool Literal(const char *word) {
    const std::string w(word);
    // A text that ends early compares unequal, so "tru" fails here. What follows the word is left
    // to the caller: Run finds it behind the value.
    if (text_.compare(pos_, w.size(), w) != 0) return Fail("not JSON");
    pos_ += w.size();
    return true;
  }

  bool Value(JsonValue *out, int depth) {
    // The outermost value has depth 0 and each array or object adds one, so a value at depth 33 is
    // refused. The limit bounds the recursion, and with it the stack that a hostile or broken text
    // can use.
    if (depth > kMaxJsonDepth) return Fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (pos_ >= text_.size()) return Fail("ends where a value is due");
    const char c = text_[pos_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      std::string s;
      if (!String(&s)) return false;
      *out = JsonValue::String(std::move(s));
      return true;
    }
    // The comma expression stores the value and yields true, but is reached only if the whole word
    // matched.
    if (c == 't') return Literal("true") && (*out = JsonValue::Bool(true), true);
    if (c == 'f') return Literal("false") && (*out = JsonValue::Bool(false), true);
    if (c == 'n') return Literal("null") && (*out = JsonValue::Null(), true);
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    return Fail("not JSON");
  }

  bool Number(JsonValue *out) {
    const size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    const size_t digits = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    if (pos_ == digits) return Fail("a number without digits");
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
      return Fail("a number that is not an integer");
    // A lone 0 passes, while 01 and -01 do not. The sign is skipped first, as digits points behind
    // it.
    if (text_[digits] == '0' && pos_ - digits > 1) return Fail("a number with a leading zero");
    const std::string number = text_.substr(start, pos_ - start);
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number. 9223372036854775807 passes, one more does not.
    errno = 0;
    char *end = nullptr;
    const long long n = strtoll(number.c_str(), &end, 10);
    if (errno == ERANGE || end != number.c_str() + number.size()) return Fail("an integer beyond 64 bits");
    *out = JsonValue::Integer(n);
    return true;
  }

  // Reads four hex digits of either case, the highest first: 00e9 becomes 0xe9. The length is
  // tested before the loop, so the loop cannot run past the end.
  bool Hex4(uint32_t *cp) {
    if (pos_ + 4 > text_.size()) return Fail("a short \\u escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<uint32_t>(h - 'A' + 10);
      else
        return Fail("a \\u escape that is not hex");
    }
    *cp = v;
    return true;
  }

  bool String(std::string *out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= text_.size()) return Fail("a string without its closing quote");
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte == '"') {
        ++pos_;
        return true;
      }
      if (byte < 0x20) return Fail("a control character in a string");
      if (byte != '\\') {
        // Takes a whole UTF-8 sequence at a time; a length of 0 means that none starts here that
        // is well formed.
        const size_t n = Utf8SequenceLength(text_.data(), text_.size(), pos_);
        if (n == 0) return Fail("a string that is not UTF-8");
        out->append(text_, pos_, n);
        pos_ += n;
        continue;
      }
      if (++pos_ >= text_.size()) return Fail("a string without its closing quote");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          // A low surrogate counts only behind a high one, where the branch below reads it, so one
          // met here stands alone.
          if (cp >= 0xdc00 && cp <= 0xdfff) return Fail("a lone low surrogate");
          if (cp >= 0xd800 && cp <= 0xdbff) {
            uint32_t low = 0;
            if (text_.compare(pos_, 2, "\\u") != 0) return Fail("a lone high surrogate");
            pos_ += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xdc00 || low > 0xdfff) return Fail("a lone high surrogate");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          return Fail("an unknown escape in a string");
      }
    }
  }

  bool Array(JsonValue *out, int depth) {
    ++pos_;
    std::vector<JsonValue> items;
    SkipSpace();
    // The empty array is settled before the loop, because in the loop a value is due after each
    // comma: [1,] fails on its closing bracket.
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      *out = JsonValue::Array();
      return true;
    }
    for (;;) {
      SkipSpace();
      JsonValue item;
      if (!Value(&item, depth + 1)) return false;
      items.push_back(std::move(item));
      SkipSpace();
      if (pos_ >= text_.size()) return Fail("an array without its closing bracket");
      if (text_[pos_] == ']') break;
      if (text_[pos_] != ',') return Fail("not JSON");
      ++pos_;
    }
    ++pos_;
    *out = JsonValue::Array(std::move(items));
    return true;
  }

  bool Object(JsonValue *out, int depth) {
    ++pos_;
    std::map<std::string, JsonValue> members;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      *out = JsonValue::Object();
      return true;
    }
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("an object member without a name");
      std::string name;
      if (!String(&name)) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("not JSON");
      ++pos_;
      SkipSpace();
      JsonValue member;
      if (!Value(&member, depth + 1)) return false;
      if (!members.emplace(name, std::move(member)).second) return Fail("a member name twice in one object");
      SkipSpace();
      if (pos_ >= text_.size()) return Fail("an object without its closing brace");
      if (text_[pos_] == '}') break;
      if (text_[pos_] != ',') return Fail("not JSON");
      ++pos_;
    }
    ++pos_;
    *out = JsonValue::Object(std::move(members));
    return true;
  }

  // Only a reference, so the text must outlive the parser; in ParseJson the parser is gone before
  // the call returns.
  const std::string &text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string CanonicalJson(const JsonValue &value) {
  std::string out;
  Write(value, &out);
  return out;
}

ParsedJson ParseJson(const std::string &text) { return Parser(text).Run(); }

}  // namespace qkg::keycheck
