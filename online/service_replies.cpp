/*
 * Turns the variant tree of a service reply into plain forms and keeps a heap copy of the form as
 * the pending reply. A parse operation rejects an empty value, lets the matching Read function
 * fill a form, and passes that form to a virtual make operation whatever the read returned, so a
 * malformed reply still produces an object, with defaults where nothing was read. The Read
 * functions rest on small member helpers that check the shape and type of a value before touching
 * it. Guarded wraps both the reading and the copying, and the pending pointer is the parser's one
 * piece of state until TakePendingReply gives it away.
 */
#include "online/service_replies.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "libs/typeshift/ole_safe_array.h"
#include "online/service_methods.h"
#include "platform/base/text_encoding.h"

namespace {

const VARIANT& V(const ole_variant& v) { return *static_cast<VARIANT const*>(v); }

// The type tag must match exactly, and a null array pointer counts as a mismatch, so
// SafeArrayGetDim is never asked about a missing array.
bool IsArrayOfDims(const ole_variant& v, VARTYPE vt, UINT dims) {
  const VARIANT& var = V(v);
  return var.vt == (VT_ARRAY | vt) && var.parray && SafeArrayGetDim(var.parray) == dims;
}

// Structs are two-dimensional arrays of values; anything else shaped otherwise is not one.
bool AsStruct(const ole_variant& v, COleVariantStruct& out) {
  if (!IsArrayOfDims(v, VT_VARIANT, 2)) return false;
  out = COleVariantStruct(v);
  return true;
}

bool AsList(const ole_variant& v, COleVariantArray& out) {
  if (!IsArrayOfDims(v, VT_VARIANT, 1)) return false;
  out = COleVariantArray(v);
  return true;
}

// Writes out only after the conversion has succeeded, so a mistyped value leaves the caller's
// default in place. The exception is caught here because one wrong member must not end the whole
// read in Guarded.
bool ToInt(const ole_variant& v, std::int32_t& out) {
  long n = 0;
  try {
    v >> n;
  } catch (const ole_variant_exception::invalid_substitution&) {
    return false;
  }
  out = static_cast<std::int32_t>(n);
  return true;
}

// The text up to its first NUL, as the server sent it.
bool ToWideText(const ole_variant& v, std::u16string& out) {
  if (V(v).vt != VT_BSTR) return false;
  BSTR s = V(v).bstrVal;
  // A null BSTR is a valid empty string. When there is no NUL, find gives npos and substr keeps
  // the whole text.
  std::u16string_view text(s ? s : u"", s ? SysStringLen(s) : 0);
  out.assign(text.substr(0, text.find(u'\0')));
  return true;
}

bool ToBytes(const ole_variant& v, std::vector<std::uint8_t>& out) {
  if (!IsArrayOfDims(v, VT_UI1, 1)) return false;
  ole_safe_array bytes(v);
  unsigned long n = bytes.GetOneDimSize();
  out.assign(n, 0);
  // An empty array is a successful read of zero bytes, and there is nothing to lock or copy.
  if (n == 0) return true;
  void* data = nullptr;
  bytes.AccessData(&data);
  std::memcpy(out.data(), data, n);
  bytes.UnaccessData();
  return true;
}

// Only a Lookup result of 1 counts as found. For a missing or mistyped member out keeps its value,
// which lets callers ignore the result for optional members.
bool IntMember(const COleVariantStruct& s, const char* name, std::int32_t& out) {
  ole_variant v;
  return s.Lookup(name, v) == 1 && ToInt(v, out);
}

bool TextMember(const COleVariantStruct& s, const char* name, std::string& out) {
  ole_variant v;
  std::u16string text;
  if (s.Lookup(name, v) != 1 || !ToWideText(v, text)) return false;
  out = platform::Utf16ToSjis(text);
  return true;
}

bool BytesMember(const COleVariantStruct& s, const char* name, std::vector<std::uint8_t>& out) {
  ole_variant v;
  return s.Lookup(name, v) == 1 && ToBytes(v, out);
}

bool ListMember(const COleVariantStruct& s, const char* name, COleVariantArray& out) {
  ole_variant v;
  return s.Lookup(name, v) == 1 && AsList(v, out);
}

// Calls f(element) for each struct element of the list member; other elements are skipped.
template <class F>
void ForEachStruct(const COleVariantStruct& s, const char* name, F f) {
  COleVariantArray list;
  if (!ListMember(s, name, list)) return;
  for (int i = 0, n = list.GetSize(); i < n; ++i) {
    COleVariantStruct entry;
    if (AsStruct(list.GetAt(i), entry)) f(entry);
  }
}

// Pages are separated by "\n^p\n"; the text after the last separator is always a page.
std::vector<std::string> SplitPages(const std::u16string& text) {
  static constexpr std::u16string_view kSeparator = u"\n^p\n";
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(kSeparator, start)) != std::u16string::npos;
       start = at + kSeparator.size())
    pages.push_back(platform::Utf16ToSjis(std::u16string_view(text).substr(start, at - start)));
  pages.push_back(platform::Utf16ToSjis(std::u16string_view(text).substr(start)));
  return pages;
}

// A missing member leaves out untouched, while a present but empty text replaces it with a single
// empty page.
bool PagesMember(const COleVariantStruct& s, const char* name, std::vector<std::string>& out) {
  ole_variant v;
  std::u16string text;
  if (s.Lookup(name, v) != 1 || !ToWideText(v, text)) return false;
  out = SplitPages(text);
  return true;
}

void ReadUpdates(const COleVariantStruct& s, std::vector<UpdateEntry>& out) {
  ForEachStruct(s, "pd", [&](const COleVariantStruct& e) {
    UpdateEntry u;
    // The chain stops at the first missing or mistyped member, and the half-filled entry is
    // dropped with u.
    if (IntMember(e, "pc", u.pc) && IntMember(e, "sc", u.sc) && IntMember(e, "pl", u.pl) &&
        TextMember(e, "ps", u.ps) && IntMember(e, "fr", u.fr))
      out.push_back(std::move(u));
  });
}

// A reply value is untrusted and parsing runs on a worker thread, so nothing may escape: the
// variant library reports failed platform calls by pointer and allocation failures as
// std::bad_alloc. Whatever was read before the failure stays in the form.
template <class F>
bool Guarded(F f) noexcept {
  try {
    return f();
  } catch (CException* e) {
    // Exceptions of this family are thrown by pointer and must be released through Delete, or they
    // would leak.
    e->Delete();
  } catch (...) {
  }
  return false;
}

// Just VT_EMPTY counts; an empty string or an empty list is still a value to be parsed.
bool IsEmpty(const ole_variant& value) { return V(value).vt == VT_EMPTY; }

}  // namespace

ServiceReply::~ServiceReply() = default;

// The first loop looks for an entry with fr non-zero, the second for any script at all.
int NegotiationReply::SelectUpdate(std::string* script) const {
  for (const UpdateEntry& u : updates) {
    if (u.fr == 0) continue;
    // The first required entry settles the matter even when it has no script: later required
    // entries can then be offered only as optional. With (fr 1, "") followed by (fr 1, "B") the
    // result is kOptionalUpdate with "B".
    if (u.ps.empty()) break;
    *script = u.ps;
    return kRequiredUpdate;
  }
  for (const UpdateEntry& u : updates) {
    if (u.ps.empty()) continue;
    *script = u.ps;
    return kOptionalUpdate;
  }
  return kNoUpdate;
}

bool ReadFault(const ole_variant& value, FaultReply& form) {
  return Guarded([&] {
    COleVariantStruct s;
    // Both members are read into locals first, so a fault with a code but no text leaves the form
    // at its defaults instead of half filled.
    std::int32_t code = -1;
    std::string text;
    if (!AsStruct(value, s) || !IntMember(s, "faultCode", code) ||
        !TextMember(s, "faultString", text))
      return false;
    form.code = code;
    form.text = std::move(text);
    return true;
  });
}

bool ReadNegotiationReply(const ole_variant& value, NegotiationReply& form) {
  return Guarded([&] {
    COleVariantStruct s;
    // ok is checked before the rest: without it neither updates nor pages are read. Any non-zero
    // number is stored as 1.
    std::int32_t ok = 0;
    if (!AsStruct(value, s) || !IntMember(s, "ok", ok)) return false;
    form.ok = ok != 0 ? 1 : 0;
    ReadUpdates(s, form.updates);
    PagesMember(s, "mg", form.pages);
    return true;
  });
}

bool ReadAuthenticationReply(const ole_variant& value, AuthenticationReply& form) {
  return Guarded([&] {
    COleVariantStruct s;
    // Being a struct is the only requirement; all four lists are optional, so an empty result can
    // still be a success.
    if (!AsStruct(value, s)) return false;
    ReadUpdates(s, form.updates);
    COleVariantArray wn;
    if (ListMember(s, "wn", wn)) {
      for (int i = 0, n = wn.GetSize(); i < n; ++i) {
        std::int32_t k;
        // Elements that are not integers are skipped, so positions in form.wn may differ from
        // those in the server's list.
        if (ToInt(wn.GetAt(i), k)) form.wn.push_back(k);
      }
    }
    PagesMember(s, "mg", form.pages);
    // The name "ac" is used twice: here for the list of accounts, and inside an entry for the
    // account id.
    ForEachStruct(s, "ac", [&](const COleVariantStruct& e) {
      AccountEntry a;
      if (IntMember(e, "pc", a.pc) && IntMember(e, "ax", a.ax) && TextMember(e, "ac", a.ac) &&
          IntMember(e, "st", a.st))
        form.accounts.push_back(std::move(a));
    });
    return true;
  });
}

bool ReadLoginReply(const ole_variant& value, LoginReply& form) {
  return Guarded([&] {
    std::u16string text;
    // The login reply is a bare string, not a struct with members.
    if (!ToWideText(value, text)) return false;
    form.text = platform::Utf16ToSjis(text);
    return true;
  });
}

bool ReadMethodReply(const ole_variant& value, MethodReply& form) {
  return Guarded([&] {
    COleVariantStruct s;
    if (!AsStruct(value, s) || !IntMember(s, "rt", form.rt)) return false;
    // fn and dt are optional, so their results are ignored; only rt decides success.
    IntMember(s, "fn", form.fn);
    BytesMember(s, "dt", form.data);
    return true;
  });
}

bool ReadSummaryReply(const ole_variant& value, SummaryReply& form) {
  // The method fields come first, and without rt the summary list is not looked at.
  if (!ReadMethodReply(value, form)) return false;
  return Guarded([&] {
    COleVariantStruct s;
    if (!AsStruct(value, s)) return false;
    ForEachStruct(s, "sm", [&](const COleVariantStruct& e) {
      SummaryEntry entry;
      // dt is required in a summary entry, although the reply's own dt is optional.
      if (IntMember(e, "sl", entry.sl) && BytesMember(e, "dt", entry.dt))
        form.summary.push_back(std::move(entry));
    });
    return true;
  });
}

// Frees a reply that was made but never taken.
ServiceReplyParser::~ServiceReplyParser() { delete pending_; }

int ServiceReplyParser::ParseFault(const ole_variant& value) {
  if (IsEmpty(value)) return 0;
  FaultReply form;
  // The result is ignored on purpose of the contract: a value that cannot be read as a fault still
  // gives a reply, with code -1 and empty text.
  ReadFault(value, form);
  return MakeFaultReply(form);
}

int ServiceReplyParser::ParseNegotiationReply(const ole_variant& value) {
  if (IsEmpty(value)) return 0;
  NegotiationReply form;
  ReadNegotiationReply(value, form);
  return MakeNegotiationReply(form);
}

int ServiceReplyParser::ParseAuthenticationReply(const ole_variant& value) {
  if (IsEmpty(value)) return 0;
  AuthenticationReply form;
  ReadAuthenticationReply(value, form);
  return MakeAuthenticationReply(form);
}

int ServiceReplyParser::ParseLoginReply(const ole_variant& value) {
  if (IsEmpty(value)) return 0;
  LoginReply form;
  ReadLoginReply(value, form);
  return MakeLoginReply(form);
}

int ServiceReplyParser::ParseMethodReply(int state, int kind, const ole_variant& value) {
  if (IsEmpty(value)) return 0;
  if (StateForKind(kind) == kCallStateSummary) {
    // The kind picks the summary form, but the call state must agree; otherwise the value is not
    // read and the pending reply stays as it was.
    if (state != kCallStateSummary) return 0;
    SummaryReply form;
    ReadSummaryReply(value, form);
    return MakeSummaryReply(form);
  }
  MethodReply form;
  ReadMethodReply(value, form);
  return MakeMethodReply(form);
}

// Clearing the pointer passes ownership on, so neither the destructor nor a later reply deletes
// the object again.
ServiceReply* ServiceReplyParser::TakePendingReply() { return std::exchange(pending_, nullptr); }

// Takes ownership of reply, which must come from new and must not be the object already pending,
// since that one is deleted first.
void ServiceReplyParser::SetPendingReply(ServiceReply* reply) {
  delete pending_;
  pending_ = reply;
}

// Each make operation copies the form; a failed allocation makes nothing rather than letting
// the exception leave the worker thread.
int ServiceReplyParser::MakeFaultReply(const FaultReply& form) {
  Guarded([&] {
    SetPendingReply(new FaultReply(form));
    return true;
  });
  // The result is 1 even when the copy could not be allocated; in that case the previous pending
  // reply is kept.
  return 1;
}

int ServiceReplyParser::MakeNegotiationReply(const NegotiationReply& form) {
  Guarded([&] {
    SetPendingReply(new NegotiationReply(form));
    return true;
  });
  return 1;
}

int ServiceReplyParser::MakeAuthenticationReply(const AuthenticationReply& form) {
  Guarded([&] {
    auto* reply = new AuthenticationReply(form);
    // The limit is applied to the copy, so the form keeps the server's number: 7 becomes 2 here,
    // while 0, 1 and negative values pass unchanged.
    for (AccountEntry& a : reply->accounts)
      if (a.st > 2) a.st = 2;
    SetPendingReply(reply);
    return true;
  });
  return 1;
}

int ServiceReplyParser::MakeLoginReply(const LoginReply& form) {
  Guarded([&] {
    SetPendingReply(new LoginReply(form));
    return true;
  });
  return 1;
}

int ServiceReplyParser::MakeMethodReply(const MethodReply& form) {
  Guarded([&] {
    SetPendingReply(new MethodReply(form));
    return true;
  });
  return 1;
}

int ServiceReplyParser::MakeSummaryReply(const SummaryReply& form) {
  Guarded([&] {
    SetPendingReply(new SummaryReply(form));
    return true;
  });
  return 1;
}
