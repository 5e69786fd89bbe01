// logging printf: Go-like printf-style formatting; see printf.h for why it is hand-written.
#include "logging/printf.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"

namespace logging {

// ---------------------------------------------------------------- UTF-8 helpers

namespace {

// Renders printf-style formats over Arg values and appends the text to a string. A format is split
// into literal text and directives by parseDirective; applyDirective takes the values a directive
// needs, and a Printer writes one value under it. Sprintf parses while it writes, whereas
// CompiledFormat keeps the parsed pieces for repeated use, and both share the same steps after
// parsing. A mistake in a format or its values does not stop the rendering: it shows in the output
// as a note that starts with "%!". The argument index moves only forward, and values left over at
// the end are listed.
constexpr char32_t kRuneError = 0xFFFD;

// Decodes one code point at s[i]; an ill-formed byte gives (U+FFFD, 1), so that every byte
// of a text is accounted for.
std::pair<char32_t, std::size_t> decodeRune(std::string_view s, std::size_t i) {
  const base::utf8::Decoded decoded = base::utf8::decode(s, i);
  // Stepping one byte over bad input also keeps the loops that advance by this length moving.
  if (decoded.length == 0) return {kRuneError, 1};
  return {static_cast<char32_t>(decoded.codePoint), static_cast<std::size_t>(decoded.length)};
}

// Surrogates and values above U+10FFFF have no UTF-8 form, so they are written as U+FFFD. The
// branches pick one to four bytes by size: U+20AC falls in the third and gives E2 82 AC.
void appendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += decodeRune(s, i).second) ++n;
  return n;
}

// The first `runes` code points of s.
std::string_view truncateRunes(std::string_view s, int runes) {
  std::size_t i = 0;
  for (int n = 0; n < runes && i < s.size(); ++n) i += decodeRune(s, i).second;
  return s.substr(0, i);
}

// Printable, close enough for log text: controls, the C1 range, the soft hyphen,
// the line and paragraph separators and the non-characters are not printable.
bool isPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  // Matches the last two code points of every plane, for example U+FFFE and U+1FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  return true;
}

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

// ---------------------------------------------------------------- one value, one directive

class Printer {
 public:
  Printer(std::string& out, const Directive& d) : out_(out), d_(d) {}

  void print(const Arg& arg);

 private:
  void padding(std::size_t n, bool zeros) { out_.append(n, zeros ? '0' : ' '); }
  // Writes s, padded to the width (counted in code points) on the side the flags ask for.
  void pad(std::string_view s, bool allowZero = true);
  void badVerb(const Arg& arg);
  void fmtString(std::string_view s);
  void fmtStringHex(std::string_view s, bool upper);
  void fmtQuoted(std::string_view s);
  void fmtInteger(std::uint64_t u, bool isSigned);
  void fmtRuneVerb(std::uint64_t u, bool isSigned);
  void fmtFloat(double v);
  void fmtText(std::string_view s);  // a text under any text verb, or a bad verb
  void fmtBool(bool b);

  // Both are references, so a Printer must not outlive the string and the directive it was made
  // with; the callers here use it as a temporary.
  std::string& out_;
  const Directive& d_;
};

// The code points are counted only when a width is set. Width 5 with "abc" gives a fill of 2,
// placed after the text with the minus flag and before it otherwise. Padding on the right is
// always spaces, since zeros there would change how a number reads. Callers that handle zeros
// themselves, or must not have them, pass allowZero as false.
void Printer::pad(std::string_view s, bool allowZero) {
  std::size_t count = d_.width > 0 ? runeCount(s) : 0;
  std::size_t fill = d_.width > 0 && static_cast<std::size_t>(d_.width) > count
                         ? static_cast<std::size_t>(d_.width) - count
                         : 0;
  if (d_.minus) {
    out_ += s;
    padding(fill, false);
  } else {
    padding(fill, allowZero && d_.zero);
    out_ += s;
  }
}

std::string_view typeName(const Arg& arg) {
  switch (arg.kind()) {
    case Arg::Kind::Text: return "string";
    case Arg::Kind::Int: return "int";
    case Arg::Kind::Uint: return "uint";
    case Arg::Kind::Float: return "float64";
    case Arg::Kind::Bool: return "bool";
    case Arg::Kind::Error: return "error";
    case Arg::Kind::NilError: return "<nil>";
    case Arg::Kind::Level: return "logging.Level";
    case Arg::Kind::Redactor: return "logging.Redactor";
  }
  return "?";
}

// Uses a fresh directive with the verb v, so the width, precision and flags of the directive being
// reported do not shape the value inside a note.
void appendPlain(std::string& out, const Arg& arg) {
  Directive plain;
  plain.verb = 'v';
  Printer(out, plain).print(arg);
}

// Writes the note for a verb that does not fit the value: %d with the text hi gives
// "%!d(string=hi)". A nil error has no value to show, so only <nil> stands between the brackets.
void Printer::badVerb(const Arg& arg) {
  out_ += "%!";
  appendRune(out_, d_.verb);
  out_ += '(';
  if (arg.kind() == Arg::Kind::NilError) {
    out_ += "<nil>";
  } else {
    out_ += typeName(arg);
    // A Redactor arrives here when redacting it gave another Redactor. Printing it with
    // appendPlain would lead back to this method and recurse without end, so its type name stands
    // alone.
    if (arg.kind() != Arg::Kind::Redactor) {
      out_ += '=';
      appendPlain(out_, arg);
    }
  }
  out_ += ')';
}

void Printer::fmtString(std::string_view s) {
  if (d_.precision >= 0) s = truncateRunes(s, d_.precision);
  pad(s);
}

void Printer::fmtStringHex(std::string_view s, bool upper) {
  const char* digits = upper ? kUpperHex : kLowerHex;
  std::size_t length = s.size();
  // The precision counts bytes here, not code points as in fmtString, because each byte becomes
  // two digits.
  if (d_.precision >= 0 && static_cast<std::size_t>(d_.precision) < length) length = d_.precision;
  std::string buf;
  for (std::size_t i = 0; i < length; ++i) {
    if (d_.space && i > 0) buf += ' ';
    // With the space flag every byte gets its own prefix, otherwise only the first: for "hi", "%
    // #x" gives "0x68 0x69" and "%#x" gives "0x6869".
    if (d_.sharp && (d_.space || i == 0)) buf += upper ? "0X" : "0x";
    auto c = static_cast<unsigned char>(s[i]);
    buf += digits[c >> 4];
    buf += digits[c & 0x0F];
  }
  pad(buf);
}

// One code point in escaped form; quote is the quotation mark to escape, or 0 for none.
void appendQuotedRune(std::string& buf, char32_t r, std::size_t width, unsigned char byte,
                      char quote, bool asciiOnly) {
  // The width tells a bad byte from a genuine U+FFFD in the text, which takes three bytes. The bad
  // byte is shown by its own value, so nothing is lost in the escaped form.
  if (width == 1 && r == kRuneError) {
    buf += "\\x";
    buf += kLowerHex[byte >> 4];
    buf += kLowerHex[byte & 0x0F];
    return;
  }
  // Only the surrounding quotation mark is escaped; the other kind stays as it is. The backslash
  // is doubled in every case, or escapes could not be told from plain text.
  if ((quote != 0 && r == static_cast<char32_t>(quote)) || r == '\\') {
    buf += '\\';
    buf += static_cast<char>(r);
    return;
  }
  if (asciiOnly ? (r < 0x80 && isPrint(r)) : isPrint(r)) {
    appendRune(buf, r);
    return;
  }
  switch (r) {
    case '\a': buf += "\\a"; return;
    case '\b': buf += "\\b"; return;
    case '\f': buf += "\\f"; return;
    case '\n': buf += "\\n"; return;
    case '\r': buf += "\\r"; return;
    case '\t': buf += "\\t"; return;
    case '\v': buf += "\\v"; return;
    default: break;
  }
  // The longest form, \U with eight digits, needs ten characters and the terminator.
  char tmp[16];
  if (r < ' ' || r == 0x7F) {
    std::snprintf(tmp, sizeof tmp, "\\x%02x", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    std::snprintf(tmp, sizeof tmp, "\\u%04x", static_cast<unsigned>(r));
  } else {
    std::snprintf(tmp, sizeof tmp, "\\U%08x", static_cast<unsigned>(r));
  }
  buf += tmp;
}

void appendEscapedText(std::string& buf, std::string_view s, char quote, bool asciiOnly) {
  for (std::size_t i = 0; i < s.size();) {
    auto [r, width] = decodeRune(s, i);
    appendQuotedRune(buf, r, width, static_cast<unsigned char>(s[i]), quote, asciiOnly);
    i += width;
  }
}

void Printer::fmtQuoted(std::string_view s) {
  // Cutting comes before quoting, so the precision counts code points of the source, and neither
  // the quotation marks nor a part of an escape is cut off.
  if (d_.precision >= 0) s = truncateRunes(s, d_.precision);
  std::string buf = "\"";
  appendEscapedText(buf, s, '"', d_.plus);
  buf += '"';
  pad(buf);
}

// Builds the number backwards, lowest digit first, then the prefix and the sign, and reverses it
// at the end. For "%#x" and 255 the buffer grows from "ff" to "ffx0" and reads 0xff after the
// reversal.
void Printer::fmtInteger(std::uint64_t u, bool isSigned) {
  bool negative = isSigned && static_cast<std::int64_t>(u) < 0;
  // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose magnitude
  // does not fit the signed type.
  if (negative) u = ~u + 1;
  int base = 10;
  const char* digits = kLowerHex;
  switch (d_.verb) {
    case 'b': base = 2; break;
    case 'o': case 'O': base = 8; break;
    case 'x': base = 16; break;
    case 'X': base = 16; digits = kUpperHex; break;
    default: break;
  }
  int precision = 0;
  if (d_.precision >= 0) {
    precision = d_.precision;
    // An explicit precision of 0 prints the value 0 as no digits at all, leaving only the width in
    // spaces.
    if (precision == 0 && u == 0) {
      padding(d_.width > 0 ? d_.width : 0, false);
      return;
    }
  } else if (d_.zero && d_.width > 0 && !d_.minus) {
    // Zero padding is done as a minimum digit count, so that the sign lands before the zeros. For
    // "%+06d" and 42 the precision becomes 5, and the result is +00042. An explicit precision
    // takes the other branch, which makes the zero flag ineffective.
    precision = d_.width;
    if (negative || d_.plus || d_.space) --precision;
  }
  std::string num;
  // The test comes after the body, so the value 0 still yields one digit.
  do {
    num += digits[u % base];
    u /= base;
  } while (u != 0);
  while (static_cast<int>(num.size()) < precision) num += '0';
  if (d_.sharp) {
    if (base == 2) num += "b0";
    // The last character in the buffer is the leading digit; if it is already 0, from the value or
    // from padding, no second 0 is added.
    if (base == 8 && num.back() != '0') num += '0';
    if (base == 16) num += digits == kUpperHex ? "X0" : "x0";
  }
  if (d_.verb == 'O') num += "o0";
  if (negative) num += '-';
  else if (d_.plus) num += '+';
  else if (d_.space) num += ' ';
  std::string text(num.rbegin(), num.rend());
  pad(text, false);
}

void Printer::fmtRuneVerb(std::uint64_t u, bool isSigned) {
  // A negative or too large number is not a code point and shows as U+FFFD under %c and %q. The
  // verb U prints the number itself, not the replacement.
  bool valid = !(isSigned && static_cast<std::int64_t>(u) < 0) && u <= 0x10FFFF;
  char32_t r = valid ? static_cast<char32_t>(u) : kRuneError;
  std::string buf;
  if (d_.verb == 'c') {
    appendRune(buf, r);
  } else if (d_.verb == 'q') {
    buf += '\'';
    // Width 0 keeps appendQuotedRune from taking U+FFFD for a bad byte, as there is no source byte
    // here.
    appendQuotedRune(buf, r, 0, 0, '\'', d_.plus);
    buf += '\'';
  } else {  // 'U'
    char tmp[24];
    std::snprintf(tmp, sizeof tmp, "U+%04llX", static_cast<unsigned long long>(u));
    buf = tmp;
  }
  pad(buf, false);
}

// The shortest 'g' form, as %v prints floats: the shortest digits
// that read back as the same number, in exponent form when the exponent is below -4 or at
// least 6 (1e+06, 1.5, 0.0001, 1e-05).
std::string shortestG(double v) {
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific);
  std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
  auto e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  std::string out = std::signbit(v) ? "-" : "";
  int nd = static_cast<int>(digits.size());
  // The number of digits before the decimal point. 1234.5 has the digits 12345 and exponent 3, so
  // dp is 4 and the point follows the fourth digit. 0.025 has the digits 25 and dp -1, so one zero
  // goes between "0." and the digits. 100 has the digit 1 and dp 3, so two zeros follow.
  int dp = exp + 1;
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char tmp[16];
    std::snprintf(tmp, sizeof tmp, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += tmp;
  } else if (dp <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dp), '0');
    out += digits;
  } else if (dp >= nd) {
    out += digits;
    out.append(static_cast<std::size_t>(dp - nd), '0');
  } else {
    out += digits.substr(0, dp);
    out += '.';
    out += digits.substr(dp);
  }
  return out;
}

void Printer::fmtFloat(double v) {
  char verb = static_cast<char>(d_.verb == 'v' ? 'g' : d_.verb);
  std::string num;
  if (std::isnan(v)) {
    num = d_.plus ? "+NaN" : d_.space ? " NaN" : "NaN";
  } else if (std::isinf(v)) {
    num = v < 0 ? "-Inf" : d_.space && !d_.plus ? " Inf" : "+Inf";
  }
  // NaN and the infinities are padded with spaces even under the zero flag, since they are words
  // and not digits.
  if (!num.empty()) {
    pad(num, false);
    return;
  }
  int precision = d_.precision;
  // Without a precision, f and e forms use six decimals, while g forms take the shortest digits
  // that read back as the same number.
  if (precision < 0 && (verb == 'f' || verb == 'F' || verb == 'e' || verb == 'E')) precision = 6;
  if (precision < 0) {
    num = shortestG(v);
    if (verb == 'G') {
      for (char& c : num) {
        if (c == 'e') c = 'E';
      }
    }
  } else {
    char tmp[512];
    char conv[8] = {'%', '.', '*', verb == 'F' ? 'f' : verb, 0};
    std::snprintf(tmp, sizeof tmp, conv, precision, v);
    num = tmp;
  }
  bool negative = !num.empty() && num[0] == '-';
  std::string_view body = negative ? std::string_view(num).substr(1) : std::string_view(num);
  char sign = negative ? '-' : d_.plus ? '+' : d_.space ? ' ' : 0;
  std::size_t length = body.size() + (sign ? 1 : 0);
  // The sign must come before the zeros, so this case bypasses pad. For "%06.1f" and -2.5 the body
  // is "2.5" and the length 4, so the output is the minus sign, two zeros and the body: -002.5.
  if (d_.zero && !d_.minus && d_.width > 0 && static_cast<std::size_t>(d_.width) > length) {
    if (sign) out_ += sign;
    padding(static_cast<std::size_t>(d_.width) - length, true);
    out_ += body;
    return;
  }
  std::string full = sign ? std::string(1, sign) : std::string();
  full += body;
  pad(full, false);
}

void Printer::fmtText(std::string_view s) {
  switch (d_.verb) {
    case 'v': case 's': fmtString(s); return;
    case 'x': fmtStringHex(s, false); return;
    case 'X': fmtStringHex(s, true); return;
    case 'q': fmtQuoted(s); return;
    default: break;
  }
}

void Printer::fmtBool(bool b) { pad(b ? "true" : "false", false); }

// Chooses the rendering by the kind of the value and then by the verb. A case that finds no
// matching verb breaks out of the switch and ends in badVerb, so every pairing produces some
// output.
void Printer::print(const Arg& arg) {
  char32_t verb = d_.verb;
  bool textVerb = verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q';
  bool intVerb = verb == 'v' || verb == 'd' || verb == 'b' || verb == 'o' || verb == 'O' ||
                 verb == 'x' || verb == 'X' || verb == 'c' || verb == 'q' || verb == 'U';
  switch (arg.kind()) {
    case Arg::Kind::Text:
      if (textVerb) return fmtText(arg.text());
      break;
    case Arg::Kind::Error:
      if (textVerb) {
        std::string text;
        arg.appendError(text);
        return fmtText(text);
      }
      break;
    case Arg::Kind::NilError:
      if (verb == 'v') return pad("<nil>", false);
      break;
    case Arg::Kind::Level:
      // The text verbs are tested first, so %x on a level gives the hex of its name, while %d
      // gives its number.
      if (textVerb) return fmtText(String(arg.level()));
      if (intVerb) {
        if (verb == 'c' || verb == 'q' || verb == 'U') return fmtRuneVerb(arg.uintValue(), true);
        return fmtInteger(arg.uintValue(), true);
      }
      break;
    case Arg::Kind::Int:
    case Arg::Kind::Uint: {
      bool isSigned = arg.kind() == Arg::Kind::Int;
      if (verb == 'c' || verb == 'q' || verb == 'U') return fmtRuneVerb(arg.uintValue(), isSigned);
      if (intVerb) return fmtInteger(arg.uintValue(), isSigned);
      break;
    }
    case Arg::Kind::Float:
      if (verb == 'v' || verb == 'f' || verb == 'F' || verb == 'e' || verb == 'E' ||
          verb == 'g' || verb == 'G')
        return fmtFloat(arg.floatValue());
      break;
    case Arg::Kind::Bool:
      if (verb == 'v' || verb == 't') return fmtBool(arg.boolValue());
      break;
    case Arg::Kind::Redactor: {
      Arg value = Redact(arg);
      // The redacted value is printed under the same directive, so the width, the flags and the
      // verb apply to what replaces the original.
      if (value.kind() != Arg::Kind::Redactor) return print(value);
      // A chain without end: written by its type name alone (badVerb), not asked again.
      break;
    }
  }
  badVerb(arg);
}

// Reads a width or precision given as an argument. Only integers strictly between -1000000 and
// 1000000 count, and value is left untouched on failure.
bool isInteger(const Arg& arg, int& value) {
  constexpr std::int64_t kTooLarge = 1000000;  // a width or precision above it is bad
  if (arg.kind() == Arg::Kind::Int && arg.intValue() > -kTooLarge && arg.intValue() < kTooLarge) {
    value = static_cast<int>(arg.intValue());
    return true;
  }
  if (arg.kind() == Arg::Kind::Uint && arg.uintValue() < static_cast<std::uint64_t>(kTooLarge)) {
    value = static_cast<int>(arg.uintValue());
    return true;
  }
  return false;
}

// Parses the directive after a '%' at format[i]; returns the index after it.
std::size_t parseDirective(std::string_view format, std::size_t i, Directive& d) {
  for (; i < format.size(); ++i) {
    char c = format[i];
    if (c == '#') d.sharp = true;
    else if (c == '0') d.zero = !d.minus;
    else if (c == '+') d.plus = true;
    else if (c == '-') { d.minus = true; d.zero = false; }
    else if (c == ' ') d.space = true;
    else break;
  }
  auto number = [&](int& value) {
    std::size_t start = i;
    long long n = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      // Digits past this limit are still consumed but no longer added, so n stays at 9999999 or
      // below and fits an int.
      if (n < 1000000) n = n * 10 + (format[i] - '0');
      ++i;
    }
    if (i > start) value = static_cast<int>(n);
    return i > start;
  };
  if (i < format.size() && format[i] == '*') {
    d.widthFromArg = true;
    ++i;
  } else {
    number(d.width);
  }
  if (i < format.size() && format[i] == '.') {
    ++i;
    if (i < format.size() && format[i] == '*') {
      d.precisionFromArg = true;
      ++i;
    } else if (!number(d.precision)) {
      // A point without digits means precision 0, so "%.s" prints an empty text.
      d.precision = 0;
    }
  }
  if (i < format.size()) {
    // The verb is decoded as a whole code point, so a note about an unknown one shows the
    // character and not its first byte. If the format ends before it, the verb stays unset and
    // applyDirective reports NOVERB.
    auto [r, width] = decodeRune(format, i);
    d.verb = r;
    i += width;
  }
  return i;
}

// Applies one directive, taking its values from args starting at argNum.
void applyDirective(std::string& out, Directive d, std::span<const Arg> args, std::size_t& argNum) {
  if (d.widthFromArg) {
    if (argNum < args.size() && isInteger(args[argNum], d.width)) {
      // A negative width means left alignment: -5 acts as the minus flag with width 5.
      if (d.width < 0) {
        d.minus = true;
        d.zero = false;
        d.width = -d.width;
      }
    } else {
      d.width = -1;
      out += "%!(BADWIDTH)";
    }
    // An unusable width argument is consumed as well, so the values after it still match their
    // directives.
    if (argNum < args.size()) ++argNum;
  }
  if (d.precisionFromArg) {
    if (argNum < args.size() && isInteger(args[argNum], d.precision)) {
      if (d.precision < 0) d.precision = -1;
    } else {
      d.precision = -1;
      out += "%!(BADPREC)";
    }
    if (argNum < args.size()) ++argNum;
  }
  if (d.verb == 0) {
    out += "%!(NOVERB)";
    return;
  }
  // A percent sign takes no value, though star arguments before it have already been consumed.
  if (d.verb == '%') {
    out += '%';
    return;
  }
  if (argNum >= args.size()) {
    out += "%!";
    appendRune(out, d.verb);
    out += "(MISSING)";
    return;
  }
  Printer(out, d).print(args[argNum++]);
}

// Lists the values no directive took, in order: 3 and the text x left over give "%!(EXTRA int=3,
// string=x)".
void appendExtra(std::string& out, std::span<const Arg> args, std::size_t argNum) {
  if (argNum >= args.size()) return;
  out += "%!(EXTRA ";
  for (std::size_t i = argNum; i < args.size(); ++i) {
    if (i > argNum) out += ", ";
    if (args[i].kind() == Arg::Kind::NilError) {
      out += "<nil>";
      continue;
    }
    out += typeName(args[i]);
    out += '=';
    appendPlain(out, args[i]);
  }
  out += ')';
}

}  // namespace

// ---------------------------------------------------------------- entry points

void Sprintf(std::string& out, std::string_view format, std::span<const Arg> args) {
  // One index runs through all directives, so each starts at the value after the last one taken.
  // With "%d of %d" and the values 1 and 2, the first directive leaves argNum at 1, the second at
  // 2, and nothing is left over.
  std::size_t argNum = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) percent = format.size();
    out.append(format.substr(i, percent - i));
    if (percent >= format.size()) break;
    Directive d;
    i = parseDirective(format, percent + 1, d);
    applyDirective(out, d, args, argNum);
  }
  appendExtra(out, args, argNum);
}

std::string Sprintf(std::string_view format, std::span<const Arg> args) {
  std::string out;
  Sprintf(out, format, args);
  return out;
}

// The quote 0 leaves both kinds of quotation mark as they are, and printable characters outside
// ASCII stay readable; backslashes, control characters and bad bytes are escaped.
void AppendEscaped(std::string& out, std::string_view text) { appendEscapedText(out, text, 0, false); }

void Sprint(std::string& out, std::span<const Arg> args) {
  bool previousText = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool text = args[i].isText();
    // A space goes only between two neighbours that are both not texts: 1, 2, "a" and 3 give "1
    // 2a3".
    if (i > 0 && !text && !previousText) out += ' ';
    appendPlain(out, args[i]);
    previousText = text;
  }
}

// Splits the format as Sprintf does but stores the pieces, with copies of the literal text, so the
// format need not outlive the constructor.
CompiledFormat::CompiledFormat(std::string_view format) {
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) percent = format.size();
    if (percent > i) {
      if (!pieces_.empty() && !pieces_.back().isDirective) {
        pieces_.back().literal.append(format.substr(i, percent - i));
      } else {
        pieces_.push_back({std::string(format.substr(i, percent - i)), {}, false});
      }
    }
    if (percent >= format.size()) break;
    Piece piece;
    piece.isDirective = true;
    i = parseDirective(format, percent + 1, piece.directive);
    pieces_.push_back(std::move(piece));
  }
}

void CompiledFormat::Format(std::string& out, std::span<const Arg> args) const {
  // The position is local and the pieces are only read, so one compiled format can be used again
  // with other values.
  std::size_t argNum = 0;
  for (const Piece& piece : pieces_) {
    if (piece.isDirective) {
      applyDirective(out, piece.directive, args, argNum);
    } else {
      out += piece.literal;
    }
  }
  appendExtra(out, args, argNum);
}

}  // namespace logging
