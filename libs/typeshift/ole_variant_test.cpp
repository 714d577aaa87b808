/*
 * Checks what ole_variant does with a VARIANT from the outside: the type each construction or
 * assignment leaves, what extraction refuses, when two values are equal, and who owns the string
 * or array held. V exposes the wrapped VARIANT for reading, so the tests can look at vt and the
 * union fields directly, while OleErrorOf turns a raised OLE error into its status. Each test
 * builds its own values. The date test also changes the process's time zone and puts it back at
 * its end.
 */
#include "libs/typeshift/ole_variant.h"
#include "libs/typeshift/typeshift_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "libs/typeshift/ole_safe_array.h"
#include "platform/testing/environment_guard.h"

namespace {

using typeshift_testing::OleErrorOf;
using typeshift_testing::V;

// The requested type counts only where it suits the argument: a short asked to be VT_I4 stays
// VT_I2, and a long asked to be VT_UI2 becomes VT_I4. For VT_BOOL any nonzero input is stored as
// -1, so 5 and 9 give the same value.
TEST(OleVariant, ConstructorsPickTheType) {
  struct Case {
    ole_variant v;
    VARTYPE vt;
    long long bits;  // the value field as a sign-extended integer of the type's width
  };
  const Case cases[] = {
      {ole_variant(static_cast<short>(5), VT_BOOL), VT_BOOL, -1},
      {ole_variant(static_cast<short>(0), VT_BOOL), VT_BOOL, 0},
      {ole_variant(static_cast<short>(3), VT_I4), VT_I2, 3},
      {ole_variant(static_cast<short>(-4)), VT_I2, -4},
      {ole_variant(0L, VT_BOOL), VT_BOOL, 0},
      {ole_variant(9L, VT_BOOL), VT_BOOL, -1},
      {ole_variant(7L, VT_UI2), VT_I4, 7},
      {ole_variant(-2L, VT_ERROR), VT_ERROR, -2},
      {ole_variant(6L, VT_INT), VT_INT, 6},
      {ole_variant(6L, VT_UINT), VT_UINT, 6},
      {ole_variant(-1L, VT_HRESULT), VT_HRESULT, -1},
      {ole_variant(8L, VT_UI4), VT_UI4, 8},
      {ole_variant(0x100000005L), VT_I4, 5},  // the low 32 bits
      {ole_variant(static_cast<unsigned char>(200)), VT_UI1, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(V(c.v).vt, c.vt);
    // The union field read must have the width of the type, or bytes the value never set would be
    // compared. VT_BOOL shares the 16-bit iVal, bVal is unsigned so 200 stays 200, and the
    // remaining types in the table are 32 bits wide.
    long long got = V(c.v).vt == VT_UI1                            ? V(c.v).bVal
                    : (V(c.v).vt == VT_I2 || V(c.v).vt == VT_BOOL) ? V(c.v).iVal
                                                                   : V(c.v).lVal;
    EXPECT_EQ(got, c.bits) << "type " << c.vt;
  }
  EXPECT_EQ(V(ole_variant(1.5f)).vt, VT_R4);
  EXPECT_EQ(V(ole_variant(1.5)).vt, VT_R8);
  EXPECT_EQ(V(ole_variant()).vt, VT_EMPTY);
}

// A VT_BOOL target keeps its type and normalises the number, so 3 becomes VARIANT_TRUE. A VT_ERROR
// target keeps its type for a long. A target holding a string takes the type of what is assigned.
TEST(OleVariant, AssignmentsKeepOrChangeTheType) {
  ole_variant b(static_cast<short>(0), VT_BOOL);
  b = static_cast<short>(3);
  EXPECT_EQ(V(b).vt, VT_BOOL);
  EXPECT_EQ(V(b).boolVal, VARIANT_TRUE);
  b = 0L;
  EXPECT_EQ(V(b).vt, VT_BOOL);
  EXPECT_EQ(V(b).boolVal, VARIANT_FALSE);

  ole_variant e(-7L, VT_ERROR);
  e = 12L;
  EXPECT_EQ(V(e).vt, VT_ERROR);
  EXPECT_EQ(V(e).lVal, 12);

  ole_variant s("text");
  s = static_cast<short>(2);  // the string is released (the leak checker watches)
  EXPECT_EQ(V(s).vt, VT_I2);
  s = 3L;
  EXPECT_EQ(V(s).vt, VT_I4);
  s = 1.25f;
  EXPECT_EQ(V(s).vt, VT_R4);
  s = static_cast<unsigned char>(1);
  EXPECT_EQ(V(s).vt, VT_UI1);
  // The cast selects the narrow-string overload. A null pointer still makes a VT_BSTR, with a null
  // string inside, and not an empty variant.
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(V(s).vt, VT_BSTR);
  EXPECT_EQ(s.c_str(), nullptr);

  ole_variant copy(s);
  copy = u"wide";
  EXPECT_EQ(std::u16string(copy.c_str()), u"wide");
  // An assignment that released the old string before copying would read freed memory here.
  copy = copy;  // self-assignment keeps the value
  EXPECT_EQ(std::u16string(copy.c_str()), u"wide");
}

// Extraction does not convert between numeric types: even float to double is refused, and VT_INT
// is refused for a long. The exceptions shown are VT_BOOL, which reads into a short or a long, and
// VT_ERROR, which reads into a long.
TEST(OleVariant, ExtractionIsStrict) {
  long l = 99;
  ole_variant(static_cast<short>(1), VT_BOOL) >> l;
  EXPECT_EQ(l, -1);
  short sh = 0;
  ole_variant(static_cast<short>(1), VT_BOOL) >> sh;
  EXPECT_EQ(sh, -1);
  ole_variant(-3L, VT_ERROR) >> l;
  EXPECT_EQ(l, -3);

  double d = 4.0;
  EXPECT_THROW(ole_variant(1.5f) >> d, ole_variant_exception::invalid_substitution);
  EXPECT_EQ(d, 4.0);  // untouched on failure
  float f = 0;
  EXPECT_THROW(ole_variant(1.5) >> f, ole_variant_exception::invalid_substitution);
  unsigned char uc = 0;
  EXPECT_THROW(ole_variant(static_cast<short>(1)) >> uc,
               ole_variant_exception::invalid_substitution);
  EXPECT_THROW(ole_variant(1L) >> sh, ole_variant_exception::invalid_substitution);
  EXPECT_THROW(ole_variant(6L, VT_INT) >> l, ole_variant_exception::invalid_substitution);
  EXPECT_THROW(ole_variant(1L).c_str(), ole_variant_exception::invalid_substitution);
  const char16_t* w = nullptr;
  EXPECT_THROW(ole_variant(1L) >> w, ole_variant_exception::invalid_substitution);

  // This has to be a named object: w points into its string and is valid only while text still
  // holds it.
  ole_variant text(u"abc");
  text >> w;
  EXPECT_EQ(w, text.c_str());  // the value's own string, not a copy
  EXPECT_STREQ(ole_variant_exception::invalid_substitution().what(), "invalid substitution");
  EXPECT_STREQ(ole_variant_exception::ole_exception(E_FAIL).what(), "ole exception");
}

TEST(OleVariant, MultiByteTextAndByteStrings) {
  ole_variant jp("日本語");  // Shift-JIS bytes at run time
  EXPECT_EQ(std::u16string(jp.c_str()), u"日本語");

  // VT_BYTESTRING stores the bytes unconverted, so "abc" takes 3 bytes. As VT_BSTR it becomes
  // three UTF-16 units, 6 bytes, and the two values compare unequal.
  ole_variant raw("abc", VT_BYTESTRING);
  EXPECT_EQ(SysStringByteLen(raw.c_str()), 3u);
  EXPECT_EQ(std::memcmp(raw.c_str(), "abc", 3), 0);
  ole_variant converted("abc", VT_BSTR);
  EXPECT_EQ(SysStringByteLen(converted.c_str()), 6u);
  EXPECT_FALSE(raw == converted);

  ole_variant nulls(static_cast<const char*>(nullptr));
  EXPECT_EQ(V(nulls).vt, VT_BSTR);
  EXPECT_EQ(nulls.c_str(), nullptr);
  ole_variant wideNull(static_cast<const unsigned short*>(nullptr));
  EXPECT_EQ(wideNull.c_str(), nullptr);
  EXPECT_TRUE(nulls == wideNull);  // a null string equals the empty string
  EXPECT_TRUE(nulls == ole_variant(""));

  ole_variant s;
  s.SetString("xy", VT_BYTESTRING);
  EXPECT_EQ(SysStringByteLen(s.c_str()), 2u);
}

// Types must match before values are compared, so a long 1 differs from a short 1. Separate
// VT_INT, VT_UINT or VT_HRESULT values are unequal even with the same number, while VT_UI4
// compares by value.
TEST(OleVariant, Equality) {
  struct Case {
    ole_variant a, b;
    bool equal;
  };
  const Case cases[] = {
      {ole_variant(6L, VT_INT), ole_variant(6L, VT_INT), false},
      {ole_variant(6L, VT_UINT), ole_variant(6L, VT_UINT), false},
      {ole_variant(6L, VT_HRESULT), ole_variant(6L, VT_HRESULT), false},
      {ole_variant(6L, VT_UI4), ole_variant(6L, VT_UI4), true},
      {ole_variant("same"), ole_variant(u"same"), true},
      {ole_variant("same"), ole_variant("Same"), false},
      {ole_variant(1L), ole_variant(static_cast<short>(1)), false},
      {ole_variant(NAN), ole_variant(NAN), false},
      {ole_variant(0.5), ole_variant(0.5), true},
      {ole_variant(0.5f), ole_variant(0.5f), true},
      {ole_variant(static_cast<short>(1), VT_BOOL), ole_variant(7L, VT_BOOL), true},
      {ole_variant(), ole_variant(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << V(c.a).vt;
  // Identity wins over value: two separate NaN objects are unequal above, yet one object equals
  // itself.
  ole_variant nan(NAN);
  EXPECT_TRUE(nan == nan);  // the same object

  VARIANT ptrs[2];
  VariantInit(&ptrs[0]);
  VariantInit(&ptrs[1]);
  ptrs[0].vt = ptrs[1].vt = VT_UNKNOWN;
  ptrs[0].byref = ptrs[1].byref = &ptrs;
  EXPECT_TRUE(ole_variant(ptrs[0]) == ptrs[1]);
}

TEST(OleVariant, ArraysCompareByContents) {
  // Two string arrays with the same texts hold different handles.
  const char* words[] = {"a", "bc"};
  COleVariantArray x(words, 2), y(words, 2);
  EXPECT_TRUE(ole_variant(static_cast<VARIANT const*>(x)) == static_cast<VARIANT const*>(y));
  // Length and first text match those of x, so only a comparison that reads the last string can
  // tell them apart.
  const char* other[] = {"a", "bd"};
  COleVariantArray z(other, 2);
  EXPECT_FALSE(ole_variant(static_cast<VARIANT const*>(x)) == static_cast<VARIANT const*>(z));

  COleVariantArray p, q;
  p.Add("a");
  p.Add(1L);
  q.Add("a");
  q.Add(1L);
  EXPECT_TRUE(ole_variant(static_cast<VARIANT const*>(p)) == static_cast<VARIANT const*>(q));
  // p and q were equal up to here. They now differ in the third element alone, 3 against 2.
  q.Add(2L);
  p.Add(3L);
  EXPECT_FALSE(ole_variant(static_cast<VARIANT const*>(p)) == static_cast<VARIANT const*>(q));
}

// The value must already hold an array. Both bounds are inclusive, hence the + 1, and an empty
// array has its upper bound one below the lower. EXPECT is used because ASSERT cannot appear in a
// function that returns a value.
std::size_t ByteCount(const ole_variant& v) {
  LONG lo, hi;
  EXPECT_EQ(SafeArrayGetLBound(V(v).parray, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(V(v).parray, 1, &hi), S_OK);
  return static_cast<std::size_t>(hi - lo + 1);
}

TEST(OleVariant, SetResizesByteArrays) {
  const unsigned char four[] = {1, 2, 3, 4};
  // The starting sizes make Set grow the array, shrink it and leave its size alone. The 9s would
  // show up in the comparison if old bytes survived.
  for (unsigned int start : {3u, 5u, 4u}) {
    unsigned char initial[5] = {9, 9, 9, 9, 9};
    ole_variant v(initial, start);
    ASSERT_EQ(V(v).vt, VT_ARRAY | VT_UI1);
    v.Set(four, 4u);
    ASSERT_EQ(ByteCount(v), 4u) << start;
    unsigned char out[4] = {};
    EXPECT_EQ(v.GetByteArrayFromVariantArray(out, sizeof out), 4u);
    EXPECT_EQ(std::memcmp(out, four, 4), 0);
  }
  // A held array keeps its lower bound.
  SAFEARRAYBOUND b{2, 5};
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = VT_ARRAY | VT_UI1;
  raw.parray = SafeArrayCreate(VT_UI1, 1, &b);
  ole_variant v;
  // Attach takes over the array and empties raw, so the array has one owner.
  v.Attach(raw);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  // Elements at indexes 5 and 6 become three at 5 to 7, and 7 - 5 + 1 = 3.
  v.Set(ole_variant::pair<unsigned char const*, unsigned long>{four, 3ul});
  LONG lo;
  ASSERT_EQ(SafeArrayGetLBound(V(v).parray, 1, &lo), S_OK);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(ByteCount(v), 3u);

  // Set replaces a value of another type, and zero bytes still give an array, not VT_EMPTY.
  ole_variant other("text");
  other.Set(four, 0u);
  EXPECT_EQ(V(other).vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(ByteCount(other), 0u);

  try {
    // The source holds four bytes, so this length has to be refused before anything is copied.
    other.Set(four, 0x80000000ul);
    ADD_FAILURE() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

// The return value is the size of the held array whether or not it was copied, so a call with a
// null buffer and size 0 asks how much room is needed.
TEST(OleVariant, ByteArrayCopyNeverPassesTheBuffer) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
  ole_variant v(bytes, 6u);
  unsigned char out[8];
  // The fill marks untouched bytes: out[0] must survive the refused copy, and out[6] the six-byte
  // one.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(v.GetByteArrayFromVariantArray(out, 5), 6u);  // too small: nothing written
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(v.GetByteArrayFromVariantArray(nullptr, 0), 6u);
  EXPECT_EQ(v.GetByteArrayFromVariantArray(out, 6), 6u);
  EXPECT_EQ(std::memcmp(out, bytes, 6), 0);
  EXPECT_EQ(out[6], 0xEE);

  EXPECT_THROW(ole_variant(1L).GetByteArrayFromVariantArray(out, 8),
               ole_variant_exception::invalid_substitution);
  // A struct is an array too, so it does not raise as the long does. It reports 0 bytes.
  COleVariantStruct s;
  s.Add("k", 1L);
  EXPECT_EQ(ole_variant(static_cast<VARIANT const*>(s)).GetByteArrayFromVariantArray(out, 8),
            0u);  // two dimensions
}

TEST(OleVariant, DatesAndCalendarTime) {
  platform::testing::EnvironmentGuard environment;
  // The C library reads TZ when tzset runs, so each change of the variable is followed by that
  // call. UTC makes the expected fields independent of the machine's zone.
  environment.Set("TZ", "UTC");
  tzset();
  SYSTEMTIME st{2005, 12, 0, 31, 23, 59, 58, 0};
  ole_variant d(st);
  ASSERT_EQ(V(d).vt, VT_DATE);
  SYSTEMTIME back{};
  d >> back;
  EXPECT_EQ(back.wYear, 2005);
  EXPECT_EQ(back.wDay, 31);
  EXPECT_EQ(back.wSecond, 58);
  tm t{};
  d >> t;
  // tm_year counts from 1900 and tm_mon from 0, so December 2005 reads as 105 and 11. The weekday
  // is worked out from the date: st gave 0, but the result is 6, Saturday.
  EXPECT_EQ(t.tm_year, 105);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 31);
  EXPECT_EQ(t.tm_hour, 23);
  EXPECT_EQ(t.tm_sec, 58);
  EXPECT_EQ(t.tm_wday, 6);

  SYSTEMTIME old{1850, 6, 0, 1, 0, 0, 0, 0};
  ole_variant(old) >> t;  // before 1900: the C clock's moment 0
  EXPECT_EQ(t.tm_year, 70);
  EXPECT_EQ(t.tm_mday, 1);

  // Month 0 does not raise. The value becomes date 0.0, which is also the valid OLE date 30
  // December 1899, so a caller cannot tell the two apart.
  SYSTEMTIME noMonth{2005, 0, 0, 1, 0, 0, 0, 0};
  ole_variant refused(noMonth);
  EXPECT_EQ(V(refused).vt, VT_DATE);
  EXPECT_EQ(V(refused).date, 0.0);

  VARIANT far;
  VariantInit(&far);
  far.vt = VT_DATE;
  // OLE dates count days, so this lies far beyond year 9999 and cannot become a SYSTEMTIME. The
  // next check fails for another reason: a VT_R8 is not a date, though both are stored as doubles.
  far.date = 1e9;
  EXPECT_THROW(ole_variant(far) >> back, ole_variant_exception::invalid_substitution);
  EXPECT_THROW(ole_variant(1.0) >> back, ole_variant_exception::invalid_substitution);
  environment.Restore();
  tzset();
}

TEST(OleVariant, ChangeTypeAndOwnership) {
  ole_variant v(42L);
  v.ChangeType(VT_BSTR);
  EXPECT_EQ(std::u16string(v.c_str()), u"42");
  VARIANT dest;
  VariantInit(&dest);
  // This form writes the converted value to dest, which must be initialised first because its old
  // content may be released.
  v.ChangeType(VT_R8, &dest);
  EXPECT_EQ(dest.vt, VT_R8);
  EXPECT_EQ(dest.dblVal, 42.0);
  // "x1" is not a number, so the types do not match, whereas 1e10 is a number too large for 16
  // bits.
  EXPECT_EQ(OleErrorOf([&] { ole_variant("x1").ChangeType(VT_I4); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(OleErrorOf([&] { ole_variant(1e10).ChangeType(VT_I2); }), DISP_E_OVERFLOW);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x3F;
  EXPECT_EQ(OleErrorOf([&] { ole_variant copy(bad); }), DISP_E_BADVARTYPE);

  // Between Detach and Attach raw alone owns the string, and nothing would free it if it were
  // dropped.
  ole_variant owner("moved");
  VARIANT raw = owner.Detach();
  EXPECT_EQ(V(owner).vt, VT_EMPTY);
  ole_variant taker;
  taker.Attach(raw);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(taker.c_str()), u"moved");
  taker.Clear();
  EXPECT_EQ(V(taker).vt, VT_EMPTY);

  // text is borrowed and serves to compare addresses. Each move must leave its source VT_EMPTY, or
  // two destructors would free the same string.
  ole_variant source("kept");
  BSTR text = source.c_str();
  ole_variant moved(std::move(source));
  EXPECT_EQ(moved.c_str(), text);  // the same string, not a copy
  EXPECT_EQ(V(source).vt, VT_EMPTY);
  ole_variant target("old");  // released by the move below
  target = std::move(moved);
  EXPECT_EQ(target.c_str(), text);
  EXPECT_EQ(V(moved).vt, VT_EMPTY);
}

}  // namespace
