// XML-RPC text to values.
//
// The values are built while the text is parsed, from the parser's events: each open element
// knows from its parent what it stands for (a value, a member's name, nothing of interest...),
// so no element tree is built and text is only copied where it becomes a value. What is made
// of each element is what converting the finished element tree would make of it: a value
// comes from the first named child of a "value" element, a member takes its last name and its
// last value, and so on. Elements still open where the parse stops are closed in order.
#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "libs/typeshift/ole_typeshift.h"
#include "libs/typeshift/typeshift_internal.h"
#include "libs/typeshift/xml_parser.h"

using namespace typeshift_detail;
using namespace std::literals;

namespace {

bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

bool IsAscii(std::u16string_view t) {
  char16_t any = 0;
  for (char16_t c : t) any |= c;
  return any < 0x80;
}

// Decimal reading without overflow check: the result wraps modulo 2^32.
LONG ReadInteger(std::u16string_view t) {
  std::size_t i = 0;
  while (i < t.size() && IsCSpace(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  std::uint32_t v = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
    v = v * 10u + static_cast<std::uint32_t>(t[i] - u'0');
  if (negative) v = 0u - v;
  return static_cast<LONG>(v);
}

// Number text as the C library reads it, in the C locale whatever the program's locale is.
double ReadDouble(std::u16string_view t) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char small[64];
  std::string large;
  char* narrow = small;
  if (t.size() >= sizeof small) {
    large.resize(t.size() + 1);
    narrow = large.data();
  }
  std::size_t n = 0;
  for (char16_t c : t) {
    if (c == 0) break;
    narrow[n++] = c < 0x80 ? static_cast<char>(c) : '\x7F';  // anything else ends the number
  }
  narrow[n] = '\0';
  return strtod_l(narrow, nullptr, c_locale);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

WORD Digits(const char16_t* p, int n) {
  WORD v = 0;
  for (int i = 0; i < n; ++i) v = static_cast<WORD>(v * 10 + (p[i] - u'0'));
  return v;
}

// "%4u%2u%2uT%2u:%2u:%2u" into a date whose fields start at 0; the common full form is read
// directly, anything else by the C library as the ANSI code page gives it.
ole_variant ReadDate(std::u16string_view t) {
  SYSTEMTIME st{0, 0, 0, 0, 0, 0, 0, 0};
  const char16_t* p = t.data();
  bool plain = t.size() >= 17 && p[8] == u'T' && p[11] == u':' && p[14] == u':';
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 15, 16}) plain = plain && IsDigit(p[i]);
  if (plain) {
    st.wYear = Digits(p, 4);
    st.wMonth = Digits(p + 4, 2);
    st.wDay = Digits(p + 6, 2);
    st.wHour = Digits(p + 9, 2);
    st.wMinute = Digits(p + 12, 2);
    st.wSecond = Digits(p + 15, 2);
  } else {
    std::string text = BstrToMultiByte(t);
    unsigned f[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(text.c_str(), "%4u%2u%2uT%2u:%2u:%2u", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    st = SYSTEMTIME{static_cast<WORD>(f[0]),
                    static_cast<WORD>(f[1]),
                    0,
                    static_cast<WORD>(f[2]),
                    static_cast<WORD>(f[3]),
                    static_cast<WORD>(f[4]),
                    static_cast<WORD>(f[5]),
                    0};
  }
  return ole_variant(st);  // a refused date gives 0.0
}

int Base64Value(unsigned c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes text in the ANSI code page (ASCII text is its own); characters outside the alphabet
// are skipped, and a last group of k characters gives floor(6k/8) bytes.
template <class Char>
ole_variant DecodeBase64(const Char* text, std::size_t size, std::string& bytes) {
  bytes.clear();
  bytes.reserve(size / 4 * 3 + 3);
  std::uint32_t group = 0;
  int k = 0;
  for (std::size_t i = 0; i < size; ++i) {
    int v = Base64Value(static_cast<std::make_unsigned_t<Char>>(text[i]));
    if (v < 0) continue;
    group = group << 6 | static_cast<std::uint32_t>(v);
    if (++k == 4) {
      char out[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                     static_cast<char>(group)};
      bytes.append(out, 3);
      group = 0;
      k = 0;
    }
  }
  if (k >= 2) {
    group <<= 6 * (4 - k);
    bytes += static_cast<char>(group >> 16);
    if (k == 3) bytes += static_cast<char>(group >> 8);
  }
  ole_variant out;
  out.Set(reinterpret_cast<const unsigned char*>(bytes.data()),
          static_cast<unsigned long>(bytes.size()));
  return out;
}

BSTR NewBstr(std::u16string_view s) {
  if (s.size() > 0x3FFFFFF0u) ThrowBadAlloc();
  BSTR out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  if (!out) ThrowBadAlloc();
  return out;
}

// A struct member's name as the ANSI code page gives it back.
BSTR MemberName(std::u16string_view name) {
  if (IsAscii(name)) return NewBstr(name);
  BSTR key = MultiByteToBstr(BstrToMultiByte(name).c_str());
  if (!key) ThrowBadAlloc();
  return key;
}

VARIANT Take(ole_variant&& v) { return v.Detach(); }

VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

// What an open element stands for.
enum class Role : std::uint8_t {
  kIgnored,   // nothing of it is used
  kResponse,  // the methodResponse root: its first params or fault child gives the value
  kPass,      // gives the value of its first named child
  kValue,     // a "value": its first named child's name says how to read it
  kArray,     // its first "data" child gives the array
  kData,      // each "value" child is an element of the array
  kStruct,    // each "member" child adds a member
  kMember,    // its last "name" and "value" children make the member
  kName,      // a member's name: its text
  kString,    // typed values, read from their text
  kInt,
  kBoolean,
  kDouble,
  kDate,
  kBase64,
};

bool ReadsText(Role r) { return r >= Role::kName; }

struct Frame {
  Role role;
  bool taken = false;       // the first (named, data, params or fault) child has been seen
  std::size_t base = 0;     // kData, kStruct: where their elements start on the value stack
  VARIANT value = Empty();  // the result so far; for kMember, its value
  BSTR name = nullptr;      // kMember: its name, null when it has none or an empty one
};

class ReplyReader final : public xml_sink {
 public:
  ReplyReader() { frames_.reserve(xmlrpc_element::max_depth + 1); }

  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  ~ReplyReader() {
    for (Frame& f : frames_) {
      VariantClear(&f.value);
      SysFreeString(f.name);
    }
    for (VARIANT& v : stack_) VariantClear(&v);
    VariantClear(&result_);
  }

  void open(std::u16string_view name) override {
    Role role = Role::kIgnored;
    if (frames_.empty()) {
      if (!root_seen_ && name == u"methodResponse"sv) role = Role::kResponse;
      root_seen_ = true;
    } else {
      role = ChildRole(frames_.back(), name);
    }
    frames_.push_back(Frame{role});
    if (role == Role::kData || role == Role::kStruct) frames_.back().base = stack_.size();
    if (ReadsText(role)) {
      text_.clear();
      single_ = {};
      joined_ = false;
    }
  }

  void close() override {
    Frame f = frames_.back();
    frames_.pop_back();
    // From here f owns what it holds.
    struct Release {
      Frame& f;
      ~Release() {
        VariantClear(&f.value);
        SysFreeString(f.name);
      }
    } release{f};
    switch (f.role) {
      case Role::kIgnored:
        return;
      case Role::kData:
        f.value = MoveIntoArray(f.base, 1);
        break;
      case Role::kStruct:
        f.value = MoveIntoArray(f.base, 2);
        break;
      case Role::kMember:
        if (f.name) {  // a member with an empty name is left out
          stack_.reserve(stack_.size() + 2);
          stack_.push_back(Empty());
          stack_.back().vt = VT_BSTR;
          stack_.back().bstrVal = std::exchange(f.name, nullptr);
          stack_.push_back(std::exchange(f.value, Empty()));
        }
        return;
      case Role::kName: {
        Frame& m = frames_.back();
        std::u16string_view text = Text();
        BSTR key = text.empty() ? nullptr : MemberName(text);
        SysFreeString(m.name);
        m.name = key;
        return;
      }
      case Role::kString: {
        VARIANT v = Empty();
        v.bstrVal = NewBstr(Text());
        v.vt = VT_BSTR;
        f.value = v;
        break;
      }
      case Role::kInt:
      case Role::kBoolean:
      case Role::kDouble:
      case Role::kDate:
      case Role::kBase64:
        f.value = Scalar(f.role, Text());
        break;
      default:  // kResponse, kPass, kValue, kArray: what the child gave
        break;
    }
    Deliver(std::exchange(f.value, Empty()));
  }

  void text(std::u16string_view run) override {
    if (!ReadsText(frames_.back().role) || run.empty()) return;
    // A reference that stands for a character of the markup is that character.
    if (run.front() == u'&') {
      if (run == u"&lt;"sv)
        run = u"<"sv;
      else if (run == u"&amp;"sv)
        run = u"&"sv;
      else if (run == u"&gt;"sv)
        run = u">"sv;
    }
    if (!joined_ && single_.empty()) {
      single_ = run;
      return;
    }
    if (!joined_) {
      text_.assign(single_);
      joined_ = true;
    }
    text_ += run;
  }

  // Closes what is still open; the reply's value, kind telling where it came from.
  ole_variant Finish(int* kind) {
    while (!frames_.empty()) close();
    if (kind_ >= 0 && kind) *kind = kind_;
    ole_variant out;
    out.Attach(result_);
    return out;
  }

 private:
  Role ChildRole(Frame& parent, std::u16string_view name) {
    switch (parent.role) {
      case Role::kResponse:
        if (parent.taken || (name != u"params"sv && name != u"fault"sv)) return Role::kIgnored;
        parent.taken = true;
        pending_kind_ = name == u"params"sv ? 1 : 0;
        return Role::kPass;
      case Role::kPass:
        if (std::exchange(parent.taken, true)) return Role::kIgnored;
        return name == u"value"sv ? Role::kValue : Role::kPass;
      case Role::kValue:
        if (std::exchange(parent.taken, true)) return Role::kIgnored;
        return TypedRole(name);
      case Role::kArray:
        if (parent.taken || name != u"data"sv) return Role::kIgnored;
        parent.taken = true;
        return Role::kData;
      case Role::kData:
        return name == u"value"sv ? Role::kValue : Role::kIgnored;
      case Role::kStruct:
        return name == u"member"sv ? Role::kMember : Role::kIgnored;
      case Role::kMember:
        return name == u"name"sv ? Role::kName : name == u"value"sv ? Role::kValue : Role::kIgnored;
      default:
        return Role::kIgnored;
    }
  }

  static Role TypedRole(std::u16string_view n) {
    if (n == u"array"sv) return Role::kArray;
    if (n == u"struct"sv) return Role::kStruct;
    if (n == u"string"sv) return Role::kString;
    if (n == u"int"sv || n == u"i4"sv) return Role::kInt;
    if (n == u"boolean"sv) return Role::kBoolean;
    if (n == u"double"sv) return Role::kDouble;
    if (n == u"dateTime.iso8601"sv) return Role::kDate;
    if (n == u"base64"sv) return Role::kBase64;
    return Role::kIgnored;  // an unknown type gives no value
  }

  // Hands a closed element's value to the element that asked for it.
  void Deliver(VARIANT v) {
    if (frames_.empty()) {  // the response's value
      VariantClear(&result_);
      result_ = v;
      kind_ = pending_kind_;
      return;
    }
    Frame& parent = frames_.back();
    if (parent.role == Role::kData) {
      try {
        stack_.push_back(v);
      } catch (...) {
        VariantClear(&v);
        throw;
      }
    } else {  // kResponse, kPass, kValue, kArray take their first child's; kMember its last
      VariantClear(&parent.value);
      parent.value = v;
    }
  }

  std::u16string_view Text() const { return joined_ ? std::u16string_view(text_) : single_; }

  ole_variant ScalarOf(Role role, std::u16string_view text) {
    switch (role) {
      case Role::kInt:
        return ole_variant(static_cast<long>(ReadInteger(text)));
      case Role::kBoolean:
        return ole_variant(static_cast<short>(ReadInteger(text) != 0), VT_BOOL);
      case Role::kDouble:
        return ole_variant(ReadDouble(text));
      case Role::kDate:
        return ReadDate(text);
      default:
        if (IsAscii(text)) return DecodeBase64(text.data(), text.size(), bytes_);
        std::string ansi = BstrToMultiByte(text);
        return DecodeBase64(ansi.data(), ansi.size(), bytes_);
    }
  }

  VARIANT Scalar(Role role, std::u16string_view text) {
    if (text.empty()) return Empty();
    return Take(ScalarOf(role, text));
  }

  // The values above base on the stack moved into a VT_VARIANT array: one dimension, or the
  // two of a struct (name and value side by side). None give an empty value.
  VARIANT MoveIntoArray(std::size_t base, UINT dims) {
    std::size_t n = stack_.size() - base;
    if (n == 0) return Empty();
    SAFEARRAYBOUND bounds[2] = {{dims == 1 ? static_cast<ULONG>(n) : 2u, 0},
                                {static_cast<ULONG>(n / 2), 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, dims, bounds);
    if (!psa) ThrowBadAlloc();
    std::memcpy(psa->pvData, stack_.data() + base, n * sizeof(VARIANT));
    stack_.resize(base);
    VARIANT v = Empty();
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = psa;
    return v;
  }

  std::vector<Frame> frames_;
  std::vector<VARIANT> stack_;  // elements and members of the arrays and structs being read
  bool root_seen_ = false;
  int pending_kind_ = -1;  // 1 for params, 0 for fault, once one was found
  int kind_ = -1;          // the same, once its value is in
  VARIANT result_ = Empty();
  // The text of the element being read: one run where it is one, else joined.
  std::u16string_view single_;
  std::u16string text_;
  bool joined_ = false;
  std::string bytes_;  // decoded Base64
};

ole_variant Convert(const ole_variant& text, int* kind) {
  BSTR s = text.c_str();  // raises invalid_substitution for anything but VT_BSTR
  std::u16string_view view;
  if (s) {
    view = std::u16string_view(s, SysStringLen(s));
    view = view.substr(0, view.find(u'\0'));
  }
  ReplyReader reader;
  parse_xml(view, reader);
  return reader.Finish(kind);
}

}  // namespace

ole_variant ole_typeshift::xml2variant(const ole_variant& text) { return Convert(text, nullptr); }

ole_variant ole_typeshift::xml2variant_ex(const ole_variant& text, int& kind) {
  return Convert(text, &kind);
}
